#pragma once

// The simulator's process side: the pseudo-terminal the terminal program opens, the control
// socket, scripts with waits and expectations, and the time-stamped conversation log.

#include "tools/phonesim/Phone.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace phonesim {

struct ServerOptions {
    std::string ptyFile;    // the pseudo-terminal's path is written here when ready
    std::string socketPath; // control channel
    std::string logPath;    // "-" for standard error
    std::string scriptPath;
    bool exitOnHangup = false; // end when the terminal closes its side after using it
};

class Server {
public:
    Server(Phone& phone, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Open(std::string& error);
    const std::string& PtyPath() const { return m_ptyPath; }
    const std::string& SocketPath() const { return m_options.socketPath; }
    // Runs until the line is closed or a stop is asked; the exit status.
    int Run();
    // Safe from a signal handler.
    static void RequestStop();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::string data;
    };
    struct Client {
        int fd = -1;
        std::string input;
    };
    struct Script {
        std::vector<std::string> lines;
        size_t next = 0;
        Clock::time_point wakeAt{};
        std::string expected;
        Clock::time_point deadline{};
        bool running = false;
    };

    void Log(const std::string& text);
    void CollectOutput();
    void WriteDue();
    void ReadTerminal(bool& hangup);
    void AcceptClient();
    bool ServeClient(Client& client);
    bool LoadScript(const std::string& path, std::string& error);
    void StepScript();
    void StepRing();
    // The ring line, published where the terminal's comm layer looks for a pseudo-terminal's
    // modem lines (a file named by the terminal's device numbers).
    void OpenLinesFile();
    void StepRingLine();
    void PublishLines(bool ringOn);
    void CheckExpectation(const std::vector<std::string>& received);
    int TimeoutMs() const;
    // Milliseconds since the server started: the phone's clock.
    long long NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started)
            .count();
    }

    Phone& m_phone;
    Clock::time_point m_started = Clock::now();
    ServerOptions m_options;
    int m_master = -1;
    int m_slave = -1; // held so that the line survives the terminal closing and reopening it
    int m_listen = -1;
    std::string m_ptyPath;
    std::vector<Client> m_clients;
    std::deque<Pending> m_pending;
    std::string m_toWrite;
    Script m_script;
    unsigned m_ringsSeen = 0;
    unsigned m_ringLineRings = 0;
    Clock::time_point m_ringLineUntil{};
    bool m_ringLine = false;
    std::uint32_t m_ringRises = 0;
    int m_linesFile = -1;
    std::string m_linesPath;
    Clock::time_point m_nextRing{};
    bool m_scriptFailed = false;
    bool m_terminalSeen = false;
    std::FILE* m_log = nullptr;
    bool m_ownLog = false;
};

} // namespace phonesim
