#pragma once

// The host program kvgsm started in this process, headless, with the plug-ins a test chooses:
// the current device root laid out as the factory does, the "Services" list replaced by the
// chosen libraries in load order, the application object's start-up as the program runs it,
// message boxes answered and recorded instead of shown. The screen is read and written as PNG,
// and taps, keys and typed text reach the windows as the display's input does.
//
//   testkit::Handheld handheld;                       // device root, simulator on COM1:
//   testkit::HostInProcess host;
//   ASSERT_TRUE(host.Start({L"Dialmere.dll", L"Namestow.dll"}));
//   host.Tap(120, 300);
//   host.Key(VK_TTALK);
//   host.SaveScreen("/tmp/screen.png");
//
// Link kvtestkit_host; KV_HEADLESS is set to 1 for the whole process before Qt starts.

#include "tools/testkit/PhoneSimulator.h"

#include "platform/base/String.h"
#include "platform/win/Window.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

class CGSMApp;
class CWnd;

namespace testkit {

class HostInProcess {
public:
    struct Box {
        std::wstring text;
        std::wstring caption;
        UINT type;
    };

    HostInProcess();
    ~HostInProcess(); // closes the frame and ends the application object as the program does
    HostInProcess(const HostInProcess&) = delete;
    HostInProcess& operator=(const HostInProcess&) = delete;

    // Registry text (the ".reg" form of platform::LoadRegistryText) added before Start.
    bool Seed(const std::wstring& text, std::string* error = nullptr);
    // Lays the device root out, lists `plugins` ("Dialmere.dll" ...) as the services in this
    // order and starts the host; false when the layout or InitApplication/InitInstance failed.
    bool Start(const std::vector<std::wstring>& plugins);

    CGSMApp* App() const { return app; }
    CWnd* Frame() const;

    // The answer every message box gets (IDOK unless changed); the boxes asked so far.
    void AnswerBoxesWith(int answer) { boxAnswer = answer; }
    const std::vector<Box>& Boxes() const { return boxes; }

    // Handles everything waiting for this thread; PumpUntil repeats until `done` holds or the
    // guard runs out, and answers whether it holds.
    void Pump();
    bool PumpUntil(const std::function<bool()>& done, int guardMs = kGuardMs);

    QImage Screen() const;
    bool SaveScreen(const std::string& path) const;
    // Screen pixels; each is followed by a pump, so the windows have handled it on return.
    void Tap(int x, int y);
    void TapAndHold(int x, int y);
    void Key(UINT virtualKey);
    void Text(const std::wstring& text);

private:
    CGSMApp* app = nullptr;
    std::vector<Box> boxes;
    int boxAnswer = 1; // IDOK
};

} // namespace testkit
