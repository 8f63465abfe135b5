// Timed runs of the session's outgoing call and 3-part SMS against the simulator. They print
// their figures and assert nothing about time; run them with --gtest_also_run_disabled_tests.

#include "gsm/EmsMessage.h"
#include "gsm/GSMSession.h"
#include "gsm/tests/SessionFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <sys/time.h>
#include <thread>

#include "platform/win/Thread.h"

using gsm::testing::PumpUntil;
using gsm::testing::SessionFixture;

namespace {

constexpr UINT kDoneMessage = 0x8123; // WM_APP range: the worker is done

// Milliseconds since local midnight, as the simulator stamps its log lines.
double LocalMsNow() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000.0 +
           now.tv_usec / 1000.0;
}

// The stamps of the log lines that contain `text`, in milliseconds since midnight.
std::vector<double> StampsOf(const std::string& log, const std::string& text) {
    std::vector<double> stamps;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 12 || line.find(text) == std::string::npos)
            continue;
        int h = 0;
        int m = 0;
        int s = 0;
        int ms = 0;
        if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) == 4)
            stamps.push_back(((h * 60 + m) * 60 + s) * 1000.0 + ms);
    }
    return stamps;
}

} // namespace

class SessionOpsTimingTest : public SessionFixture {};

TEST_F(SessionOpsTimingTest, DISABLED_OutgoingCallReachesTheLine) {
    CGSMOnSession* session = LoggedOn();
    constexpr int kRounds = 20;
    std::vector<double> delays;
    for (int i = 0; i < kRounds; ++i) {
        const double before = LocalMsNow();
        ASSERT_TRUE(session->Call(L"", L"+46701234567"));
        ASSERT_TRUE(Sim().WaitForLog("ATD"));
        const auto stamps = StampsOf(Sim().Log(), "<- ATD");
        ASSERT_EQ(stamps.size(), static_cast<size_t>(i + 1));
        delays.push_back(stamps.back() - before);
        ASSERT_TRUE(session->Hangup());
        PumpUntil([&] { return session->IsDisconnected(); });
    }
    std::sort(delays.begin(), delays.end());
    std::printf("Call to ATD on the line: median %.1f ms, worst %.1f ms (log stamps in ms)\n",
                delays[delays.size() / 2], delays.back());
}

TEST_F(SessionOpsTimingTest, DISABLED_ThreePartSmsEngineTime) {
    CGSMOnSession* session = LoggedOn();
    CEmsMessage message;
    message.m_address = L"+46701234567";
    message.m_text = CString(L'x', 400); // three concatenated parts
    constexpr int kRounds = 10;
    std::vector<double> engine;
    for (int i = 0; i < kRounds; ++i) {
        const size_t before = Sim().Log().size();
        bool sent = false;
        // A blocking message loop, as the user-interface thread runs one: it handles the sent
        // events the moment they arrive.
        const DWORD uiThread = GetCurrentThreadId();
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            sent = session->SendEms(message);
            PostThreadMessage(uiThread, kDoneMessage, 0, 0);
        });
        MSG msg{};
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.hwnd == nullptr && msg.message == kDoneMessage)
                break;
            DispatchMessage(&msg);
        }
        worker.join();
        const double total =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_TRUE(sent);
        const std::string log = Sim().Log().substr(before);
        // The simulator's own time: from each command it read to the answer it wrote.
        const auto commands = StampsOf(log, "<- AT+CMGS");
        const auto oks = StampsOf(log, "-> +CMGS:");
        double simulator = 0;
        for (size_t p = 0; p < commands.size() && p < oks.size(); ++p)
            simulator += oks[p] - commands[p];
        engine.push_back(total - simulator);
    }
    std::sort(engine.begin(), engine.end());
    std::printf("3-part SMS: engine time beyond the simulator's answers median %.1f ms, worst "
                "%.1f ms\n",
                engine[engine.size() / 2], engine.back());
}
