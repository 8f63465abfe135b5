// A session over the phone simulator, timed as the phone plug-in drives it: logon of a generic
// phone to on-line, an outgoing call's "ATD" reaching the line, and a 3-part SMS, where the
// engine's own time is the whole send less the same exchanges written and read directly on the
// simulator's terminal.

#include "gsm/EmsMessage.h"
#include "gsm/tests/SessionFixture.h"

#include "platform/win/Thread.h"
#include "tools/testkit/Handheld.h"
#include "tools/testkit/Terminal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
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
    SessionBed() : handheld("generic"), sim(handheld.Sim()) {
        if (!handheld.Ready())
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

    testkit::Handheld handheld;
    testkit::PhoneSimulator& sim;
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
            if (MsSince(start) > testkit::kGuardMs) {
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

// The same parts sent straight on the terminal, in milliseconds; negative on failure.
double RawSend(const std::string& pty,
               const std::vector<std::pair<std::string, std::string>>& parts) {
    testkit::Terminal terminal;
    if (!terminal.Open(pty))
        return -1;
    const auto start = Clock::now();
    bool ok = true;
    for (const auto& [command, pdu] : parts) {
        ok = terminal.Write(command + "\r") && terminal.Expect("> ") &&
             terminal.Write(pdu + "\x1a") && terminal.Expect("OK\r\n");
        if (!ok)
            break;
    }
    const double elapsed = MsSince(start);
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
    testkit::Handheld handheld("generic");
    std::vector<double> raw;
    for (size_t i = 0; i < engine.size(); ++i) {
        const double bare = handheld.Ready() ? RawSend(handheld.Sim().PtyPath(), parts) : -1;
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
