// A session over the phone simulator, timed as the phone plug-in drives it: logon of a generic
// phone to on-line, an outgoing call's "ATD" reaching the line, and a 3-part SMS, where the
// engine's own time is the whole send less the same exchanges written and read directly on the
// simulator's terminal.

#include "gsm/EmsMessage.h"
#include "gsm/tests/SessionFixture.h"

#include "platform/win/Thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using gsm::testing::PhoneSim;
using gsm::testing::PumpUntil;
using gsm::testing::RecordingService;

constexpr UINT kDoneMessage = 0x8123; // WM_APP range: the worker is done

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The plug-in's surroundings of a session: a device root, the simulator on COM1:, the
// registry context, the GSM preferences of a generic phone (no dialect sleeps), the service
// manager with a recording service and the session registry.
class SessionBed {
public:
    SessionBed() : sim("generic") {
        if (!sim.Started() || !platform::SetSerialPortDevice(L"COM1:", sim.PtyPath()))
            return;
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
        preferences.m_strComPort = L"COM1:";
        preferences.m_dwAutoHangupTime = 0;
        preferences.m_dwDeviceType = 23;
        savedPref = gsmpref;
        gsmpref = &preferences;
        services = std::make_unique<CServiceManager>();
        recorder = new RecordingService;
        services->AddService(recorder, nullptr);
        sessions = std::make_unique<CSessionManager>();
        ready = true;
    }

    ~SessionBed() {
        if (!ready)
            return;
        if (session != nullptr)
            session->Logoff();
        PumpUntil([] { return false; }, 20);
        sessions.reset();
        services.reset();
        gsmpref = savedPref;
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }

    // Logon on a worker thread while this thread handles the session's messages; true when
    // the session is on-line.
    bool LogOn() {
        session = new CGSMOnSession(false);
        sessions->AddSession(session);
        std::atomic<bool> done{false};
        bool result = false;
        std::thread logon([&] {
            result = session->Logon(nullptr);
            done = true;
        });
        PumpUntil([&] { return done.load(); }, 60000);
        logon.join();
        return result && PumpUntil([&] { return session->IsOnline(); });
    }

    platform::testing::TempDeviceRoot root;
    PhoneSim sim;
    GSMPreferences preferences;
    std::unique_ptr<CServiceManager> services;
    RecordingService* recorder = nullptr; // the service manager's
    std::unique_ptr<CSessionManager> sessions;
    CGSMOnSession* session = nullptr; // the registry's
    bool ready = false;

private:
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
    GSMPreferences* savedPref = nullptr;
};

void LogonToOnline(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        SessionBed bed;
        if (!bed.ready) {
            state.SkipWithError("phone simulator did not start");
            return;
        }
        const auto start = Clock::now();
        const bool online = bed.LogOn();
        const double elapsed = MsSince(start);
        if (!online) {
            state.SkipWithError("logon failed");
            return;
        }
        samples.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    state.counters["median_ms"] = Median(samples);
}
BENCHMARK(LogonToOnline)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// From Call to the simulator reading "ATD", by the simulator's log, which it writes as it reads.
void CallToAtdOnTheLine(benchmark::State& state) {
    SessionBed bed;
    if (!bed.ready || !bed.LogOn()) {
        state.SkipWithError("no on-line session");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const size_t before = bed.sim.Log().size();
        const auto start = Clock::now();
        if (!bed.session->Call(L"", L"+46701234567")) {
            state.SkipWithError("call refused");
            return;
        }
        while (bed.sim.Log().find("<- ATD", before) == std::string::npos) {
            if (MsSince(start) > gsm::testing::kSimGuardMs) {
                state.SkipWithError("no ATD");
                return;
            }
        }
        const double elapsed = MsSince(start);
        samples.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
        bed.session->Hangup();
        PumpUntil([&] { return bed.session->IsDisconnected(); });
    }
    state.counters["median_ms"] = Median(samples);
}
BENCHMARK(CallToAtdOnTheLine)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The "+CMGS" commands and their PDUs as the engine wrote them, from the simulator's log.
std::vector<std::pair<std::string, std::string>> SentParts(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> parts;
    std::istringstream lines(log);
    std::string line;
    bool wantPdu = false;
    while (std::getline(lines, line)) {
        const size_t at = line.find("<- ");
        if (at == std::string::npos)
            continue;
        const std::string text = line.substr(at + 3);
        if (text.rfind("AT+CMGS=", 0) == 0) {
            parts.emplace_back(text, std::string());
            wantPdu = true;
        } else if (wantPdu) {
            // The simulator writes the terminating Ctrl-Z as a word after the PDU.
            parts.back().second = text.substr(0, text.find(' '));
            wantPdu = false;
        }
    }
    return parts;
}

// Waits on the bare terminal until `what` has arrived; false after the guard.
bool ReadUntil(int fd, const std::string& what, std::string& received) {
    char buffer[512];
    while (received.find(what) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, gsm::testing::kSimGuardMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// The same parts sent straight on the terminal, in milliseconds; negative on failure.
double RawSend(const std::string& pty,
               const std::vector<std::pair<std::string, std::string>>& parts) {
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
    const auto start = Clock::now();
    bool ok = true;
    for (const auto& [command, pdu] : parts) {
        std::string received;
        const std::string line = command + "\r";
        const std::string body = pdu + "\x1a";
        ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
             ReadUntil(fd, "> ", received) &&
             ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) &&
             ReadUntil(fd, "OK\r\n", received);
        if (!ok)
            break;
    }
    const double elapsed = MsSince(start);
    close(fd);
    return ok ? elapsed : -1;
}

void ThreePartSmsEngineTime(benchmark::State& state) {
    std::vector<double> engine;
    std::vector<std::pair<std::string, std::string>> parts;
    {
        SessionBed bed;
        if (!bed.ready || !bed.LogOn()) {
            state.SkipWithError("no on-line session");
            return;
        }
        CEmsMessage message;
        message.m_address = L"+46701234567";
        message.m_text = CString(L'x', 400); // three concatenated parts
        for (auto _ : state) {
            const size_t before = bed.sim.Log().size();
            bool sent = false;
            // A blocking message loop, as the user-interface thread runs one: it handles the
            // sent events the moment they arrive.
            const DWORD uiThread = GetCurrentThreadId();
            const auto start = Clock::now();
            std::thread worker([&] {
                sent = bed.session->SendEms(message);
                PostThreadMessage(uiThread, kDoneMessage, 0, 0);
            });
            MSG msg{};
            while (GetMessage(&msg, nullptr, 0, 0)) {
                if (msg.hwnd == nullptr && msg.message == kDoneMessage)
                    break;
                DispatchMessage(&msg);
            }
            worker.join();
            const double total = MsSince(start);
            parts = SentParts(bed.sim.Log().substr(before));
            if (!sent || parts.size() != 3) {
                state.SkipWithError("the message was not sent in three parts");
                return;
            }
            engine.push_back(total);
            state.SetIterationTime(total / 1e3);
        }
    }
    // The same exchanges on the bare terminal of a fresh simulator, with no engine reading it.
    platform::testing::TempDeviceRoot root;
    PhoneSim sim("generic");
    std::vector<double> raw;
    for (size_t i = 0; i < engine.size(); ++i) {
        const double bare = sim.Started() ? RawSend(sim.PtyPath(), parts) : -1;
        if (bare < 0) {
            state.SkipWithError("bare send failed");
            return;
        }
        raw.push_back(bare);
    }
    state.counters["total_median_ms"] = Median(engine);
    state.counters["bare_median_ms"] = Median(raw);
    state.counters["engine_median_ms"] = Median(engine) - Median(raw);
}
BENCHMARK(ThreePartSmsEngineTime)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
