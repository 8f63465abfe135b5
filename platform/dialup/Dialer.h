#pragma once

// The handheld's dial-up networking: it dials the default connection that the GSM control
// panel applet set up (its phone-book entry: the number, "*99#" for packet data, and the dial
// modifier in the modem configuration) on the entry's modem port, keeps the link while it is
// up, hangs it up, and reports its state. The link carries what the network sends and answers
// the network's requests for data (each '^' byte is sent back), standing in for the traffic of
// the handheld's programs.

#include "platform/base/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::dialup {

// The modem port when the entry's device is not found among the modems.
inline constexpr const wchar_t* kDefaultModemPort = L"MUX1:";

struct Connection {
    std::wstring name;     // the phone-book entry
    std::wstring number;   // dialled as "ATD<number>"
    std::wstring modifier; // sent first as "AT<modifier>" when not empty
    std::wstring port;     // the modem's port ("MUX1:")
};

// The connection the applet marked as the default (its "Enabled" 1 under the connection
// provider's "Connections"), read with its phone-book entry; nullopt when there is none or its
// entry is missing.
std::optional<Connection> FindDefaultConnection();

enum class LinkState { Idle, Dialling, Connected };

class CDialer {
public:
    // Told of every change of state, on the dialler's own thread; `detail` says why a dial
    // ended (empty after a hang-up).
    using Listener = std::function<void(LinkState state, const std::wstring& detail)>;

    explicit CDialer(Listener listener);
    ~CDialer(); // hangs up
    CDialer(const CDialer&) = delete;
    CDialer& operator=(const CDialer&) = delete;

    // Starts dialling; false while a dial or link is under way.
    bool Dial(const Connection& connection);
    // Ends the dial or the link; returns once the port is closed.
    void HangUp();
    LinkState State() const { return m_state; }
    std::uint64_t Received() const { return m_received; }
    std::uint64_t Sent() const { return m_sent; }

private:
    void Run(Connection connection);
    void Report(LinkState state, const std::wstring& detail);
    // Sends a command line and reads until one of the final results; the result found, or
    // empty when the port failed, the guard ran out or a hang-up was asked for.
    std::string Command(HANDLE port, const std::string& line, int guardMs);
    void Carry(HANDLE port);

    Listener m_listener;
    std::thread m_thread;
    std::atomic<LinkState> m_state{LinkState::Idle};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_carried{false}; // the link ended: its line watch ends too
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
    std::mutex m_lock; // guards starting and joining the thread
};

} // namespace platform::dialup
