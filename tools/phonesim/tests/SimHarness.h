#pragma once

// Runs the real phonesim program and talks to it as a serial client on its pseudo-terminal,
// and as a test driver on its control socket.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace phonesim::testing {

// Generous guard against a hang; the tests never assert on time.
constexpr int kAnswerGuardMs = 10000;

inline std::string MakeTempDir() {
    char pattern[] = "/tmp/phonesim-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

inline std::string WriteFile(const std::string& dir, const std::string& name,
                             const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

class Sim {
public:
    explicit Sim(std::vector<std::string> args = {}, bool openTerminal = true) {
        m_dir = MakeTempDir();
        m_socket = m_dir + "/ctl.sock";
        std::vector<std::string> argv{std::string(PHONESIM_BIN_DIR) + "/phonesim", "--pty-file",
                                      m_dir + "/pty", "--socket", m_socket, "--log", m_dir + "/log",
                                      // Rings come on request, so exact answers stay exact;
                                      // a test's own "--ring-interval" comes later and wins.
                                      "--ring-interval", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> raw;
            for (auto& a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        m_stdout = out[0];
        std::string first = ReadLineFrom(m_stdout);
        m_ptyPath = first;
        ReadLineFrom(m_stdout); // the socket
        if (openTerminal && !m_ptyPath.empty())
            OpenTerminal();
    }

    ~Sim() {
        CloseTerminal();
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_stdout >= 0)
            close(m_stdout);
        std::string cleanup = "rm -rf '" + m_dir + "'";
        [[maybe_unused]] int rc = std::system(cleanup.c_str());
    }

    bool Started() const { return !m_ptyPath.empty(); }
    const std::string& PtyPath() const { return m_ptyPath; }
    const std::string& Dir() const { return m_dir; }
    const std::string& Socket() const { return m_socket; }
    pid_t Pid() const { return m_pid; }

    void OpenTerminal() {
        m_fd = open(m_ptyPath.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        tcgetattr(m_fd, &mode);
        cfmakeraw(&mode);
        tcsetattr(m_fd, TCSANOW, &mode);
    }

    void CloseTerminal() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    void Write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Reads until the text holds `needle` (or the guard runs out); returns all read.
    std::string ReadUntil(const std::string& needle, int guardMs = kAnswerGuardMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (m_buffer.find(needle) == std::string::npos) {
            if (!Fill(deadline))
                break;
        }
        return Take(needle);
    }

    // An unsolicited code starting with prefix and the lines that belong to it.
    std::string ReadCode(const std::string& prefix, int extraLines = 0) {
        std::string out = ReadUntil(prefix);
        for (int i = 0; i <= extraLines; ++i)
            out += ReadUntil("\r\n");
        return out;
    }

    // One command line as a terminal sends it; everything up to and including the final
    // result.
    std::string At(const std::string& line) {
        Write(line + "\r");
        return ReadFinal();
    }

    std::string ReadFinal(int guardMs = kAnswerGuardMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (true) {
            size_t end = FinalEnd();
            if (end != std::string::npos) {
                std::string out = m_buffer.substr(0, end);
                m_buffer.erase(0, end);
                return out;
            }
            if (!Fill(deadline)) {
                std::string out = m_buffer;
                m_buffer.clear();
                return out + "<no final result>";
            }
        }
    }

    // What arrives within a short while, for checking that nothing (more) comes.
    std::string Drain(int ms = 200) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Fill(deadline)) {
        }
        std::string out = m_buffer;
        m_buffer.clear();
        return out;
    }

    // A control command straight on the socket; the reply without its final "OK".
    std::string Ctl(const std::string& command) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return "ERROR no connection";
        }
        std::string line = command + "\n";
        [[maybe_unused]] auto w = ::write(fd, line.data(), line.size());
        std::string reply;
        char buffer[4096];
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kAnswerGuardMs) <= 0)
                break;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
            if (reply == "OK\n" || reply.ends_with("\nOK\n") || reply.rfind("ERROR", 0) == 0 ||
                reply.find("\nERROR") != std::string::npos)
                if (reply.back() == '\n')
                    break;
        }
        close(fd);
        if (reply == "OK\n")
            return "";
        if (reply.ends_with("\nOK\n"))
            return reply.substr(0, reply.size() - 4);
        return reply.substr(0, reply.empty() ? 0 : reply.size() - 1);
    }

    // The exit status once the program ends by itself; -1 when it does not within the guard.
    int WaitExit(int guardMs = kAnswerGuardMs) {
        for (int waited = 0; waited < guardMs; waited += 10) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    std::string Log() const {
        std::ifstream in(m_dir + "/log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static std::string ReadLineFrom(int fd) {
        std::string line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, kAnswerGuardMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    bool Fill(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || m_fd < 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_buffer.append(buffer, static_cast<size_t>(n));
        return true;
    }

    std::string Take(const std::string& needle) {
        size_t at = m_buffer.find(needle);
        size_t end = at == std::string::npos ? m_buffer.size() : at + needle.size();
        std::string out = m_buffer.substr(0, end);
        m_buffer.erase(0, end);
        return out;
    }

    size_t FinalEnd() const {
        static const char* finals[] = {"\r\nOK\r\n",   "\r\nERROR\r\n",     "\r\nNO CARRIER\r\n",
                                       "\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "\r\n> "};
        size_t best = std::string::npos;
        for (const char* f : finals) {
            size_t at = m_buffer.find(f);
            if (at != std::string::npos)
                best = std::min(best, at + std::strlen(f));
        }
        for (const char* prefix : {"+CME ERROR:", "+CMS ERROR:", "CONNECT"}) {
            size_t at = m_buffer.find(prefix);
            if (at != std::string::npos) {
                size_t end = m_buffer.find("\r\n", at);
                if (end != std::string::npos)
                    best = std::min(best, end + 2);
            }
        }
        return best;
    }

    std::string m_dir;
    std::string m_socket;
    std::string m_ptyPath;
    std::string m_buffer;
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_fd = -1;
    bool m_exited = false;
};

// The lines of an answer between the echo and the final result, without framing.
inline std::vector<std::string> Lines(const std::string& answer) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find("\r\n", start);
        std::string line = answer.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

} // namespace phonesim::testing
