/*
 * Finds the default data connection in the registry and the phone book, and dials it with AT
 * commands on a worker thread. Dial starts the thread, and Run takes the call through there: it
 * opens the port, sends the commands, carries the link and closes the port. HangUp raises m_stop
 * and joins; Command and Carry test that flag between reads, which the port's timeouts keep short.
 * The state and the byte counters are atomics, so other threads can read them during a call.
 */
#include "platform/dialup/Dialer.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/telephony/Ras.h"
#include "platform/telephony/Tapi.h"
#include "platform/win/Comm.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>
#include <vector>

namespace platform::dialup {
namespace {

constexpr int kCommandGuardMs = 5000;
constexpr int kDialGuardMs = 60000;
constexpr DWORD kReadChunk = 4096;

// A read-only registry key, closed at the end of its scope. One that cannot be opened acts as an
// empty key: Number gives nullopt, Text an empty string and Subkeys an empty list, so callers need
// no check of their own.
class Key {
public:
    Key(HKEY root, const std::wstring& path) {
        if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return m_key != nullptr; }

    std::optional<DWORD> Number(const wchar_t* name) const {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (!m_key ||
            RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        return value;
    }
    std::wstring Text(const wchar_t* name) const {
        // One unit longer than the size offered below, so the text stays terminated even when a
        // stored value fills that size without a terminator.
        wchar_t text[MAX_PATH + 1] = {};
        DWORD size = MAX_PATH * 2;
        DWORD type = 0;
        if (!m_key ||
            RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        return text;
    }
    std::vector<std::wstring> Subkeys() const {
        std::vector<std::wstring> names;
        for (DWORD index = 0; m_key; ++index) {
            wchar_t name[MAX_PATH + 1] = {};
            DWORD length = MAX_PATH;
            if (RegEnumKeyEx(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

private:
    HKEY m_key = nullptr;
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The port of the modem named `device`: the modems under "Drivers\BuiltIn" and "ExtModems"
// carry their name ("FriendlyName") and port ("Port").
std::wstring ModemPort(const std::wstring& device) {
    // Names are compared without regard to case, and a modem with no port is passed over.
    for (const wchar_t* folder : {L"Drivers\\BuiltIn", L"ExtModems"}) {
        const Key modems(HKEY_LOCAL_MACHINE, folder);
        for (const std::wstring& modem : modems.Subkeys()) {
            const Key key(HKEY_LOCAL_MACHINE, std::wstring(folder) + L"\\" + modem);
            const std::wstring port = key.Text(L"Port");
            if (!port.empty() && Lower(key.Text(L"FriendlyName")) == Lower(device))
                return port;
        }
    }
    return kDefaultModemPort;
}

// Reads 16-bit units, low byte first, up to a zero unit or the end of the data. The bytes 2B 00 43
// 00 00 00 at the offset give "+C"; data that ends before the offset gives an empty modifier.
std::wstring DialModifier(const std::vector<BYTE>& config) {
    std::wstring modifier;
    for (std::size_t at = ModemConfig::kDialModifierOffset; at + 1 < config.size(); at += 2) {
        const wchar_t unit = static_cast<wchar_t>(config[at] | (config[at + 1] << 8));
        if (unit == 0)
            break;
        modifier.push_back(unit);
    }
    return modifier;
}

} // namespace

// Returns the first enabled connection whose phone-book entry can be read and has a number; one
// that falls short is skipped and the search goes on.
std::optional<Connection> FindDefaultConnection() {
    const std::wstring connections =
        std::wstring(kConnectionProvidersKey) + L"\\" + kConnectionProviderId + L"\\Connections";
    const Key list(HKEY_LOCAL_MACHINE, connections);
    for (const std::wstring& name : list.Subkeys()) {
        const Key entry(HKEY_LOCAL_MACHINE, connections + L"\\" + name);
        if (entry.Number(L"Enabled").value_or(0) == 0)
            continue;
        RASENTRY ras{};
        ras.dwSize = sizeof ras;
        DWORD size = sizeof ras;
        std::vector<BYTE> config(ModemConfig::kSize);
        DWORD configSize = static_cast<DWORD>(config.size());
        if (RasGetEntryProperties(nullptr, name.c_str(), &ras, &size, config.data(), &configSize) !=
            0)
            continue;
        // Cut to the size reported, so DialModifier stops with the stored data; the min keeps a
        // larger report from growing the vector.
        config.resize(std::min<std::size_t>(configSize, config.size()));
        Connection connection;
        connection.name = name;
        connection.number = ras.szLocalPhoneNumber;
        connection.modifier = DialModifier(config);
        connection.port = ModemPort(ras.szDeviceName);
        if (connection.number.empty())
            continue;
        return connection;
    }
    return std::nullopt;
}

CDialer::CDialer(Listener listener) : m_listener(std::move(listener)) {}

CDialer::~CDialer() {
    HangUp();
}

bool CDialer::Dial(const Connection& connection) {
    std::scoped_lock guard(m_lock);
    if (m_state != LinkState::Idle)
        return false;
    // An ended call leaves its thread joinable, and assigning to a joinable std::thread would
    // terminate the program.
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
    m_carried = false;
    m_received = m_sent = 0;
    // Set before the thread starts; set after, it could overwrite the Idle of a dial that failed
    // at once.
    m_state = LinkState::Dialling;
    m_thread = std::thread([this, connection] { Run(connection); });
    return true;
}

// Raising m_stop under the lock keeps a Dial on another thread from clearing it before the join.
// Run does not take m_lock, so it can finish while the lock is held here. The listener must not
// call HangUp or Dial: it runs on the thread that would be joined.
void CDialer::HangUp() {
    std::scoped_lock guard(m_lock);
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CDialer::Report(LinkState state, const std::wstring& detail) {
    m_state = state;
    if (m_listener)
        m_listener(state, detail);
}

std::string CDialer::Command(HANDLE port, const std::string& line, int guardMs) {
    DWORD written = 0;
    if (!WriteFile(port, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return {};
    static const char* const kFinals[] = {
        "\r\nOK\r\n",   "\r\nCONNECT",       "\r\nERROR\r\n",       "\r\nNO CARRIER\r\n",
        "\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "\r\nNO DIALTONE\r\n", "+CME ERROR"};
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return {};
        seen.append(buffer, got);
        // The search covers all that has come so far, as a result may be split over reads or
        // follow an echo: "AT\r\r\nOK\r\n" still matches "\r\nOK\r\n". The entry of kFinals is
        // returned, not the text received, so "\r\nCONNECT 9600\r\n" gives "\r\nCONNECT" and
        // callers can compare with ==.
        for (const char* final : kFinals) {
            const auto at = seen.find(final);
            // "CONNECT" is whole with its line's end.
            if (at != std::string::npos && seen.find("\r\n", at + 2) != std::string::npos)
                return final;
        }
    }
    return {};
}

void CDialer::Run(Connection connection) {
    HANDLE port = CreateFile(connection.port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        Report(LinkState::Idle, L"The modem port " + connection.port + L" could not be opened.");
        return;
    }
    // Reads return what has come within a fifth of a second, so that a hang-up is seen soon.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::wstring failure;
    if (Command(port, "AT\r", kCommandGuardMs) != "\r\nOK\r\n") {
        failure = L"The modem does not answer.";
    } else if (!connection.modifier.empty() &&
               Command(port, "AT" + ToUtf8(connection.modifier) + "\r", kCommandGuardMs) !=
                   "\r\nOK\r\n") {
        failure = L"The modem refused the connection's settings.";
    } else {
        const std::string result =
            Command(port, "ATD" + ToUtf8(connection.number) + "\r", kDialGuardMs);
        if (result == "\r\nCONNECT") {
            // The port switch tells the phone of a call ringing meanwhile only while the data
            // channel waits for the line's events, as the handheld's link does all along.
            SetCommMask(port, EV_RING);
            std::atomic<bool> watching{true};
            // The thread uses the port and refers to the local flag, so it has to be joined before
            // this block ends and the port is closed.
            std::thread lineWatch([this, port, &watching] {
                DWORD events = 0;
                while (!m_stop && !m_carried && WaitCommEvent(port, &events, nullptr)) {
                }
                watching = false;
            });
            Report(LinkState::Connected, {});
            Carry(port);
            // Raised before the mask is cleared: the watch, once released, must find it set or it
            // would wait again.
            m_carried = true;
            // Releases the pending wait; again if the watch was between two waits.
            while (watching) {
                SetCommMask(port, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            lineWatch.join();
        } else if (!m_stop) {
            // The line ends are dropped for display, so "\r\nNO CARRIER\r\n" becomes "The call
            // failed: NO CARRIER."
            std::wstring code = FromUtf8(result);
            std::erase_if(code, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
            failure =
                code.empty() ? L"No answer from the network." : L"The call failed: " + code + L".";
        }
    }
    // Closing the port ends the call: the port switch hangs up the data channel.
    CloseHandle(port);
    // Idle is reported after the port is closed, so a Dial that follows can open it again. A link
    // that was up ends with an empty detail, since `failure` is set only when the call did not
    // connect.
    Report(LinkState::Idle, m_stop ? std::wstring() : failure);
}

void CDialer::Carry(HANDLE port) {
    std::string tail; // the end of the last read, where "NO CARRIER" may begin
    while (!m_stop) {
        char buffer[kReadChunk];
        DWORD got = 0;
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return;
        if (got == 0)
            continue;
        m_received += got;
        const std::string chunk = tail + std::string(buffer, got);
        if (chunk.find("\r\nNO CARRIER\r\n") != std::string::npos)
            return;
        // The result looked for is 14 bytes long, so a read can end with at most 13 bytes of an
        // unfinished one; keeping 16 is enough to find it whole next time.
        tail = chunk.substr(chunk.size() > 16 ? chunk.size() - 16 : 0);
        // Counted in the new bytes only, as the tail was dealt with on an earlier read. A read of
        // "a^b^" is answered with "^^".
        const auto requests = std::count(buffer, buffer + got, '^');
        if (requests > 0) {
            const std::string answer(static_cast<std::size_t>(requests), '^');
            DWORD written = 0;
            if (!WriteFile(port, answer.data(), static_cast<DWORD>(answer.size()), &written,
                           nullptr))
                return;
            m_sent += written;
        }
    }
}

} // namespace platform::dialup
