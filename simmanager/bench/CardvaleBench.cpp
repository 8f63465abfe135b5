// Cardvale's measured paths against the phone simulator: the program's start to its first
// painted frame with no port configured; connecting and reading 250 SIM and 500 phone entries,
// beside the same conversation written and read directly on the simulator's terminal (the
// difference is Cardvale's own time); sorting and refilling the 750 entries; a column-header
// sort with its repaint.

#include "simmanager/MainFrame.h"
#include "simmanager/SimApp.h"
#include "simmanager/SimResources.h"
#include "simmanager/tests/CardvaleProgram.h"

#include "framework/AppManager.h"

#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/win/ActiveDrivers.h"
#include "tools/testkit/Handheld.h"
#include "tools/testkit/Terminal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGuardMs = 60000;

// The program laid out in `root`, with the documents folder it writes to. Its settings leave
// tracing off, so that tracing does not enter the figures.
void LayOut(const fs::path& root) {
    cardvaletest::LayOutProgram(root);
    fs::create_directories(root / "My Documents");
}

template <typename Condition> bool WaitPumping(Condition condition) {
    const auto end = Clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        platform::ui::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The phone books: 250 SIM and 500 phone entries.
std::string BookState() {
    std::ostringstream state;
    state << "profile = t68\n";
    for (int i = 1; i <= 250; ++i)
        state << "entry SM " << i << " +4670" << 1000000 + i << " 145 \"Sim person " << i << "\"\n";
    for (int i = 1; i <= 500; ++i)
        state << "entry ME " << i << " +4673" << 1000000 + i << " 145 \"Phone person " << i
              << "\"\n";
    return state.str();
}

// A dialog Cardvale opens when a connect fails (its port dialog) is cancelled, so a run on a
// loaded machine reports an error instead of waiting for a user who is not there.
void CancelOpenDialog(HWND, UINT, UINT_PTR, DWORD) {
    CWnd* active = CWnd::GetActiveWindow();
    auto* dialog =
        active ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(active->m_hWnd)) : nullptr;
    if (dialog != nullptr)
        dialog->EndDialog(IDCANCEL);
}

// Cardvale's frame in this process, connected to the simulator on "COM1:" with its books read.
class CardvaleBed {
public:
    CardvaleBed() : handheld("") {
        const std::string state =
            testkit::WriteFile(handheld.Root().string(), "books.txt", BookState());
        if (!handheld.StartPhone("t68", {"--state", state}) || !platform::PublishSerialPorts() ||
            platform::LoadRegistryText(cardvaletest::SettingsText(L"COM1:", false)) !=
                ERROR_SUCCESS)
            return;
        LayOut(handheld.Root());
        platform::ui::SetMessageBoxAutoAnswer([](LPCTSTR, LPCTSTR, UINT type) {
            return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
        });
        CSimApp::SetUpContext();
        dialogGuard = ::SetTimer(nullptr, 0, 50, &CancelOpenDialog);
        frame = new CMainFrame;
        if (!frame->LoadFrame(cardvale::IDR_MAINFRAME, WS_VISIBLE | 0x8000))
            return;
        frame->ShowWindow(SW_SHOW);
        ready = WaitPumping([&] { return frame->View().ConnectLoops() > 0; }) &&
                frame->View().Entries().size() == 750;
    }
    ~CardvaleBed() {
        if (frame && frame->m_hWnd)
            frame->DestroyWindow();
        if (dialogGuard != 0)
            ::KillTimer(nullptr, dialogGuard);
        platform::ui::SetMessageBoxAutoAnswer(0);
        CAppManager::GetAppManager()->SetMessageHandler(nullptr);
    }

    bool Ready() const { return ready; }
    CPhonebookView& View() { return frame->View(); }
    testkit::PhoneSimulator& Sim() { return handheld.Sim(); }

private:
    testkit::Handheld handheld;
    CMainFrame* frame = nullptr;
    UINT_PTR dialogGuard = 0;
    bool ready = false;
};

// The command lines the simulator read in its log since `from`.
std::vector<std::string> CommandsSince(const std::string& log, std::size_t from) {
    std::vector<std::string> commands;
    std::istringstream lines(log.substr(from));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" <- ");
        if (at == std::string::npos)
            continue;
        std::string command = line.substr(at + 4);
        for (const char* escaped : {"\\r", "\\n"})
            for (auto pos = command.find(escaped); pos != std::string::npos;
                 pos = command.find(escaped))
                command.erase(pos, 2);
        if (!command.empty())
            commands.push_back(command);
    }
    return commands;
}

void ConnectAndReadTheBooks(benchmark::State& state) {
    CardvaleBed bed;
    if (!bed.Ready()) {
        state.SkipWithError("Cardvale did not connect to the simulator");
        return;
    }
    for (auto _ : state) {
        if (!bed.View().Connect() || bed.View().Entries().size() != 750) {
            state.SkipWithError("the books were not read");
            break;
        }
    }
    bed.View().CloseDevice();
}
BENCHMARK(ConnectAndReadTheBooks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same conversation as one connect and read, written and read directly on the terminal.
void TheSameConversationOnTheTerminal(benchmark::State& state) {
    CardvaleBed bed;
    if (!bed.Ready()) {
        state.SkipWithError("Cardvale did not connect to the simulator");
        return;
    }
    const std::size_t from = bed.Sim().Log().size();
    bed.View().Connect();
    bed.View().CloseDevice();
    const std::vector<std::string> commands = CommandsSince(bed.Sim().Log(), from);
    testkit::Terminal terminal(bed.Sim().PtyPath());
    if (commands.empty() || !terminal.IsOpen()) {
        state.SkipWithError("no conversation to replay");
        return;
    }
    for (auto _ : state)
        for (const std::string& command : commands)
            benchmark::DoNotOptimize(terminal.At(command));
    state.counters["commands"] = static_cast<double>(commands.size());
}
BENCHMARK(TheSameConversationOnTheTerminal)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void SortAndRefillSevenHundredFiftyEntries(benchmark::State& state) {
    CardvaleBed bed;
    if (!bed.Ready()) {
        state.SkipWithError("Cardvale did not connect to the simulator");
        return;
    }
    bool byName = false;
    for (auto _ : state) {
        byName = !byName;
        bed.View().Sort(true, byName);
        bed.View().ShowEntries(true, true);
    }
}
BENCHMARK(SortAndRefillSevenHundredFiftyEntries)->Unit(benchmark::kMillisecond);

void ColumnHeaderSortAndRepaint(benchmark::State& state) {
    CardvaleBed bed;
    if (!bed.Ready()) {
        state.SkipWithError("Cardvale did not connect to the simulator");
        return;
    }
    for (auto _ : state) {
        bed.View().HeaderClick(0);
        bed.View().List().UpdateWindow();
    }
}
BENCHMARK(ColumnHeaderSortAndRepaint)->Unit(benchmark::kMillisecond);

// A timed run of the program: from its start to the first screen it painted, no port set.
void StartToFirstPaintedFrame(benchmark::State& state) {
    testkit::Handheld handheld("");
    if (platform::LoadRegistryText(cardvaletest::SettingsText(L"", false)) != ERROR_SUCCESS) {
        state.SkipWithError("no settings");
        return;
    }
    LayOut(handheld.Root());
    const fs::path shots = handheld.Root() / "shots";
    fs::create_directories(shots);
    setenv("KV_HEADLESS", "1", 1);
    setenv("KV_SCREENSHOT_DIR", shots.c_str(), 1);
    for (auto _ : state) {
        fs::remove(shots / "screen.png");
        PROCESS_INFORMATION info{};
        const auto start = Clock::now();
        if (!CreateProcess(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe", nullptr, nullptr,
                           nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
            state.SkipWithError("Cardvale did not start");
            break;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(kGuardMs);
        while (!fs::exists(shots / "screen.png") && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        TerminateProcess(info.hProcess, 0);
        platform::WaitForProcessExit(info.hProcess, kGuardMs);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    unsetenv("KV_SCREENSHOT_DIR");
}
BENCHMARK(StartToFirstPaintedFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
