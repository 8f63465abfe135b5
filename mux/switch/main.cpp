// Lanebraid: the port switch program. No window; it serves the multiplexer until told to end
// (SIGTERM or SIGINT).

#include "mux/switch/PortSwitch.h"

#include "common/TraceFileSink.h"
#include "framework/AppManager.h"
#include "framework/Trace.h"
#include "platform/base/Registry.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const wchar_t* kTraceFileName = L"LanebraidLog.txt";
constexpr const wchar_t* kTraceKey = L"Software\\Quorvane\\Lanebraid\\Trace";

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(stopPipe[1], &byte, 1);
}

} // namespace

int main() {
    auto* context = CAppManager::GetAppManager();
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = L"Software\\Quorvane\\Lanebraid";
    context->m_strAppName = L"Lanebraid";
    context->m_strCaption = L"Lanebraid";

    auto* sink = new CTraceFileSink(kTraceFileName, L"debug.txt");
    sink->SetTimeStamp(true);
    sink->SetFirstLineBox(false);
    GetTraceManager()->SetRegPath(HKEY_LOCAL_MACHINE, kTraceKey);
    GetTraceManager()->SetSink(sink);

    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);

    mux::PortSwitch portSwitch;
    portSwitch.Start();

    // The message loop only keeps the main thread alive; a signal ends it through a quit.
    const DWORD mainThread = GetCurrentThreadId();
    MSG message{};
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here
    std::thread([mainThread] {
        char byte = 0;
        while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        PostThreadMessage(mainThread, WM_QUIT, 0, 0);
    }).detach();
    while (GetMessage(&message, nullptr, 0, 0) > 0)
        DispatchMessage(&message);
    portSwitch.Shutdown();
    return 0;
}
