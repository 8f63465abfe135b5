#pragma once

// The phone simulator on a real pseudo-terminal for engine tests: a fresh device root, a
// phonesim process of the chosen profile, "COM1:" mapped to its terminal, and its control
// channel. Tests derive from PhoneSimFixture (or hold a PhoneSim themselves).
//
//   class MyTest : public gsm::testing::PhoneSimFixture {};
//   TEST_F(MyTest, Rings) { ASSERT_TRUE(Sim().Ctl("call +4670123").empty()); ... }
//   RestartPhone("t68");   // another profile, same device root, COM1: mapped again

#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Comm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PHONESIM_BIN_DIR
#error "PHONESIM_BIN_DIR must name the build's bin folder (gsm/CMakeLists.txt sets it)"
#endif

namespace gsm::testing {

// Guard against a hang only; no test asserts on time.
constexpr int kSimGuardMs = 10000;

class PhoneSim {
public:
    // Starts `phonesim --profile <profile>` with its files in a temporary folder; extra
    // arguments (e.g. "--state", file) are appended.
    explicit PhoneSim(const std::string& profile = "generic",
                      const std::vector<std::string>& extraArgs = {}) {
        char pattern[] = "/tmp/kv-phonesim-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            dir = made;
        else
            return;
        socketPath = dir + "/ctl.sock";
        std::vector<std::string> args{std::string(PHONESIM_BIN_DIR) + "/phonesim",
                                      "--profile",
                                      profile,
                                      "--pty-file",
                                      dir + "/pty",
                                      "--socket",
                                      socketPath,
                                      "--log",
                                      dir + "/log"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> raw;
            for (auto& a : args)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        ptyPath = ReadLine(out[0]);
        ReadLine(out[0]); // the control socket's path
        close(out[0]);
    }

    ~PhoneSim() {
        Stop();
        if (!dir.empty()) {
            std::string cleanup = "rm -rf '" + dir + "'";
            [[maybe_unused]] int rc = std::system(cleanup.c_str());
        }
    }

    PhoneSim(const PhoneSim&) = delete;
    PhoneSim& operator=(const PhoneSim&) = delete;

    bool Started() const { return !ptyPath.empty(); }
    const std::string& PtyPath() const { return ptyPath; }
    pid_t Pid() const { return pid; }

    // One control command (see `phonesim-ctl ... help`); the reply without its final "OK", or
    // a text starting with "ERROR".
    std::string Ctl(const std::string& command) const {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                close(fd);
            return "ERROR no connection";
        }
        std::string line = command + "\n";
        [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
        std::string reply;
        char buffer[4096];
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kSimGuardMs) <= 0)
                break;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
            if (reply.back() != '\n')
                continue;
            std::string body = reply.substr(0, reply.size() - 1);
            size_t start = body.rfind('\n');
            std::string last = start == std::string::npos ? body : body.substr(start + 1);
            if (last == "OK" || last.rfind("ERROR", 0) == 0)
                break;
        }
        close(fd);
        if (reply == "OK\n")
            return "";
        if (reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\nOK\n") == 0)
            return reply.substr(0, reply.size() - 4);
        return reply.empty() ? "ERROR no reply" : reply.substr(0, reply.size() - 1);
    }

    // The simulator's time-stamped conversation log.
    std::string Log() const {
        std::ifstream in(dir + "/log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Waits (up to the guard) until the log holds `text`; true when it does.
    bool WaitForLog(const std::string& text, int guardMs = kSimGuardMs) const {
        for (int waited = 0; waited < guardMs; waited += 10) {
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Kills the simulator at once: its end of the terminal closes, as when a phone's cable is
    // pulled.
    void Kill() { End(SIGKILL); }
    // Asks the simulator to end and waits for it.
    void Stop() { End(SIGTERM); }

private:
    void End(int signal) {
        if (pid <= 0)
            return;
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    static std::string ReadLine(int fd) {
        std::string line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, kSimGuardMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    std::string dir;
    std::string socketPath;
    std::string ptyPath;
    pid_t pid = -1;
};

// A fresh device root with the simulator's terminal mapped to "COM1:".
class PhoneSimFixture : public ::testing::Test {
protected:
    // The profile SetUp starts; override for a whole test suite of another phone.
    virtual std::string Profile() const { return "generic"; }

    void SetUp() override { StartPhone(Profile()); }

    // Ends the running simulator (if any) and starts one of `profile` on COM1:.
    void StartPhone(const std::string& profile, const std::vector<std::string>& extraArgs = {}) {
        sim.reset();
        sim = std::make_unique<PhoneSim>(profile, extraArgs);
        ASSERT_TRUE(sim->Started()) << "phonesim did not start with profile " << profile;
        ASSERT_TRUE(platform::SetSerialPortDevice(kPortName, sim->PtyPath()));
    }
    void RestartPhone(const std::string& profile) { StartPhone(profile); }

    PhoneSim& Sim() { return *sim; }
    const std::filesystem::path& DeviceRoot() const { return root.path(); }

    static constexpr const wchar_t* kPortName = L"COM1:";

private:
    platform::testing::TempDeviceRoot root;
    std::unique_ptr<PhoneSim> sim;
};

} // namespace gsm::testing
