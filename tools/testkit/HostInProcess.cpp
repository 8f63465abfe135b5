/*
 * Runs the host application on the test's own thread, with no message loop of its own. Start
 * prepares the registry, then creates and initialises the application object; from there messages
 * are handled only when a method pumps, which each input method does after injecting. Message
 * boxes go to a handler that records them and returns a preset answer. The destructor undoes this
 * in order: frame, queued messages, application object, box handler.
 */
#include "tools/testkit/HostInProcess.h"

#include "host/DeviceLayout.h"
#include "host/GSMApp.h"

#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/win/Message.h"
#include "platform/win/WinThread.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testkit {

namespace {

constexpr const wchar_t* kServicesKey = L"Software\\Quorvane\\Kestrune GSM\\Services";

std::filesystem::path FactoryFolder() {
    return KV_TESTKIT_FACTORY_DIR;
}

} // namespace

HostInProcess::HostInProcess() {
    setenv("KV_HEADLESS", "1", 1);
    platform::SetProgramFolder(BinFolder());
    // The handler captures this object, so it must not outlast it; the destructor removes it.
    platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT type) {
        boxes.push_back({text ? text : L"", caption ? caption : L"", type});
        return boxAnswer;
    });
}

HostInProcess::~HostInProcess() {
    if (app) {
        // The frame can be null here, as when Start failed before one was made.
        if (CWnd* frame = app->m_pMainWnd)
            frame->DestroyWindow();
        app->m_pMainWnd = nullptr;
        // The destroyed frame posts the quit that would end the program's loop; nothing here
        // runs that loop, so the quit is taken out as it would be: left in the queue, it would
        // stop every later pump of this thread at once.
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        app->ExitInstance();
        // The thread pointer is cleared before the delete, so it never refers to a freed object.
        platform::SetCurrentWinThread(nullptr);
        delete app;
    }
    // Removed last, so boxes raised during the shutdown above are still answered.
    platform::ui::SetMessageBoxAutoAnswer(0);
}

bool HostInProcess::Seed(const std::wstring& text, std::string* error) {
    platform::RegistryTextError failure;
    if (platform::LoadRegistryText(text, &failure) == ERROR_SUCCESS)
        return true;
    // On failure the text reads like "3: message", with the line number first; on success it stays
    // untouched.
    if (error)
        *error = std::to_string(failure.line) + ": " + platform::ToUtf8(failure.message);
    return false;
}

bool HostInProcess::Start(const std::vector<std::wstring>& plugins) {
    const std::filesystem::path bin = BinFolder();
    if (!host::LayOutDeviceRoot({bin, FactoryFolder() / "kvgsm.reg", FactoryFolder() / "KV.Lan"}))
        return false;
    // Seeding adds values to a key, so the old list is deleted after the layout and before the new
    // one is written.
    RegDeleteKey(HKEY_LOCAL_MACHINE, kServicesKey);
    std::wstring services = L"[HKEY_LOCAL_MACHINE\\" + std::wstring(kServicesKey) + L"]\n";
    // Value names step by ten in load order: the first plug-in becomes "10", the second "20".
    for (size_t index = 0; index < plugins.size(); ++index)
        services += L"\"" + std::to_wstring((index + 1) * 10) + L"\"=sz:" + plugins[index] + L"\n";
    if (!Seed(services))
        return false;
    // Stored before initialisation, so the destructor also cleans up after a failed start.
    app = new CGSMApp;
    app->m_hInstance = GetModuleHandle(nullptr);
    AfxSetResourceHandle(app->m_hInstance);
    platform::SetCurrentWinThread(app);
    if (!app->InitApplication() || !app->InitInstance())
        return false;
    Pump();
    return true;
}

CWnd* HostInProcess::Frame() const {
    return app ? app->m_pMainWnd : nullptr;
}

void HostInProcess::Pump() {
    platform::ui::PumpMessages();
}

bool HostInProcess::PumpUntil(const std::function<bool()>& done, int guardMs) {
    // The guard is tested only after a pump and a check, so even 0 ms gives `done` one chance.
    // Each wait lasts at most 10 ms, so a condition that changes without a message is noticed too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (true) {
        Pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Other threads post to this one; wait for their messages, not for a time.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

QImage HostInProcess::Screen() const {
    return platform::ui::GrabScreen();
}

bool HostInProcess::SaveScreen(const std::string& path) const {
    return platform::ui::SaveScreenshot(path.c_str());
}

void HostInProcess::Tap(int x, int y) {
    platform::ui::InjectTap(x, y);
    Pump();
}

void HostInProcess::TapAndHold(int x, int y) {
    platform::ui::InjectTapAndHold(x, y);
    Pump();
}

void HostInProcess::Key(UINT virtualKey) {
    // Press and release are both injected before the single pump.
    platform::ui::InjectKey(virtualKey, true);
    platform::ui::InjectKey(virtualKey, false);
    Pump();
}

void HostInProcess::Text(const std::wstring& text) {
    platform::ui::InjectText(text);
    Pump();
}

} // namespace testkit
