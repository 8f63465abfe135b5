#pragma once

// The suite as its user meets it, for journey tests: a fresh device root into which the
// installer's package is installed as `make run` installs it (tools/prepare-device.sh), booted
// as the handheld boots (kvboot: the device manager, then the start-up folder: the port switch
// program and the data monitor), the phone simulator on the phone's port, and the installed
// phone program with the shipped plug-ins, a process of its own, headless. The test has what a
// user has: taps, keys and typed text on a program's screen, the screen's texts, and the phone
// simulator's control channel.
//
//   testkit::Suite suite;
//   ASSERT_TRUE(suite.Start()) << suite.Failure();
//   auto& phone = suite.Phone();
//   ASSERT_TRUE(phone.WaitFor(L"Ready"));
//   phone.Tap(L"Menu");
//   suite.Sim().Ctl("call +4670123456");
//
// Each program records the texts it draws and serves a control socket (KV_TEST_CONTROL, see
// platform/ui/TestControl.cpp); nothing here calls into a program.

#include "tools/testkit/PhoneSimulator.h"

#include "platform/base/Geometry.h"
#include "platform/base/Types.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h" // the virtual keys a journey presses

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// How long a journey waits for the screen to show something: a guard against a hang, generous
// for a loaded machine and a sanitised build (at load 40 on six processors a program's start
// took over 20 s); nothing asserts on time, and a passing wait ends as soon as it sees.
constexpr int kScreenGuardMs = 45000;

// The phone strip's two lines, below the keypad and the views, in screen pixels.
constexpr RECT kPhoneStrip{0, 222, 175, 258};
// Each service's view is a window of control id kServiceViewFirst plus the service's index
// (the phone's view, index 0, holds the keypad and the strip).
constexpr int kServiceViewFirst = 0xE901;

struct ScreenText {
    std::wstring text;
    RECT box{}; // screen pixels
};

// A control as the screen shows it: a window (its class and text), a part a window draws itself
// and reports (kind "part": a tool-bar button, a page arrow, a close box) or a part of the top
// bar (kind "shell": the bar itself, "TopBar", and "Start", "ConnectionIcon", "NotifyIcon",
// "Done").
struct ScreenControl {
    int id = 0;
    std::wstring kind;
    std::wstring name;
    RECT box{}; // screen pixels
};

// One program's screen, driven and read through its control socket.
class ProgramScreen {
public:
    explicit ProgramScreen(std::string socketPath) : socketPath(std::move(socketPath)) {}

    // Stylus and keys; false when the program did not take the request (it is not running).
    bool Tap(int x, int y);
    bool TapAndHold(int x, int y);
    bool Key(UINT virtualKey);
    bool KeyDown(UINT virtualKey);
    bool KeyUp(UINT virtualKey);
    // Characters as the input panel sends them, to the focused field.
    bool Type(const std::wstring& text);

    // Waits until `text` shows, then taps its centre (the newest run of it, as that is on top).
    bool Tap(const std::wstring& text, int guardMs = kScreenGuardMs);
    bool TapAndHold(const std::wstring& text, int guardMs = kScreenGuardMs);

    // A run equal to `text`, else one containing it.
    std::optional<RECT> Find(const std::wstring& text);
    bool WaitFor(const std::wstring& text, int guardMs = kScreenGuardMs);
    bool WaitUntilGone(const std::wstring& text, int guardMs = kScreenGuardMs);
    // Every run the screen shows, oldest first.
    std::vector<ScreenText> Texts();
    // The runs whose centre lies in `area`, top to bottom, then left to right.
    std::vector<std::wstring> TextsIn(const RECT& area);
    // Waits until the runs in `area` are `expected`, in TextsIn's order.
    bool WaitForTextsIn(const RECT& area, const std::vector<std::wstring>& expected,
                        int guardMs = kScreenGuardMs);
    // Everything on the screen as one line each, for a failure message.
    std::string Describe();

    // Controls whose middle shows, topmost first.
    std::vector<ScreenControl> Controls();
    // The topmost control with this id (and of this kind, when one is given).
    std::optional<RECT> FindControl(int id, const std::wstring& kind = {});
    // The topmost part (or window) of this name: FindControl(L"ConnectionIcon").
    std::optional<RECT> FindControl(const std::wstring& name);
    bool WaitForControl(int id, int guardMs = kScreenGuardMs);
    bool WaitForControl(const std::wstring& name, int guardMs = kScreenGuardMs);
    // Waits until the control shows, then taps its middle.
    bool TapControl(int id, int guardMs = kScreenGuardMs);
    bool TapControl(const std::wstring& name, int guardMs = kScreenGuardMs);
    // Every control as one line each, for a failure message.
    std::string DescribeControls();

    bool Save(const std::string& path);
    // True once the program answers.
    bool Answers();

    // Waits until `shows` holds for what the screen shows; looks again when the screen changed,
    // not on a timer (a program's own screen, which cannot say so, is looked at often).
    bool WaitUntil(const std::function<bool()>& shows, int guardMs = kScreenGuardMs);

private:
    std::optional<std::string> Ask(const std::string& request);
    bool Do(const std::string& request);
    // The screen's generation once it is no longer `seen` (at once without one); nothing
    // when the screen cannot tell.
    std::optional<std::uint64_t> Generation(std::optional<std::uint64_t> seen);

    std::string socketPath;
    bool waitsForChanges = true; // false once the screen said it cannot
};

struct SuiteOptions {
    std::string profile = "generic";             // the phone simulator's profile
    std::vector<std::string> simulatorArguments; // e.g. {"--state", file}
    // Done to the installed device root before it boots (a damaged file the boot finds).
    std::function<void(const std::filesystem::path& root)> beforeBoot;
};

// Copies the freshly installed device (installed once per build of the package) into `root`,
// for a test that starts the device's programs itself; false with `failure` saying why.
bool CopyInstalledDevice(const std::filesystem::path& root, std::string* failure);

class Suite {
public:
    explicit Suite(SuiteOptions options = {});
    ~Suite();
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    // Installs, boots and starts the phone program; false with Failure() saying what failed.
    bool Start();
    // The phone program closed as Ctrl-C closes it, then started again on the same device.
    bool Restart();
    bool ClosePhoneProgram();
    bool StartPhoneProgram();

    // The phone program shows its start-up tip until the user unticks "Show tips on startup";
    // each start waits for it and closes it with the action button, unless told it is off.
    void ExpectStartupTip(bool shown) { startupTip = shown; }

    ProgramScreen& Phone() { return Program("kvgsm"); }
    // The device root's one screen, every program's windows on it in z-order: taps go to the
    // program whose window is under them, keys to the program in front.
    ProgramScreen& Screen() { return Program("screen"); }
    // Another program's screen by its program file's name ("cardvale", "flowgauge", "ctlpnl"),
    // once it runs; WaitForProgram waits until it answers.
    ProgramScreen& Program(const std::string& name);
    bool WaitForProgram(const std::string& name, int guardMs = kScreenGuardMs);

    // The data monitor's strip lies over the top of every program, as on the handheld; a
    // journey that needs what lies below it closes the strip as a user does, by its close box.
    bool HideMonitorStrip();

    PhoneSimulator& Sim() { return *sim; }
    // A second phone plugged into another of the handheld's serial ports ("COM2:"), which the
    // device lists under `friendlyName`; it lives as long as the suite. Null, with Failure()
    // saying why, when it could not be plugged in.
    PhoneSimulator* PlugInPhone(const std::wstring& port, const std::wstring& friendlyName);
    const std::filesystem::path& Root() const { return root.path(); }
    const std::string& Failure() const { return failure; }
    // The handheld paths the programs of the device root looked for and did not find so far.
    std::vector<std::wstring> MissingFiles() const;
    // The sound files the device's programs started playing, oldest first.
    std::vector<std::wstring> PlayedSounds() const;
    // What the phone program wrote to its standard error, for a failure message.
    std::string PhoneProgramOutput() const;
    // Whether the phone program runs, else how it ended (its status, the signal that ended it),
    // for a failure message.
    std::string PhoneProgramState();
    // The programs of the device root that run now, by name, for a failure message.
    std::string ProgramsRunning() const;
    // Who owns the one screen (holds its owner.lock) and what each program of it answers on its
    // own screen socket, for a failure message. A failed start adds it to Failure(); a journey
    // that fails gets it printed at the suite's end, and its device root and the programs' logs
    // are kept (the folder is printed).
    std::string ScreenReport();
    // What the programs the boot started (the device manager, the start-up folder's) wrote.
    std::string BootedProgramsOutput() const;

private:
    bool Fail(const std::string& why);
    // The environment of the programs the suite boots and starts.
    std::vector<std::string> DeviceEnvironment() const;

    SuiteOptions options;
    platform::testing::TempDeviceRoot root;
    std::string controlFolder;
    std::unique_ptr<PhoneSimulator> sim;
    std::vector<std::unique_ptr<PhoneSimulator>> otherPhones;
    std::vector<int> booted; // pids kvboot started
    int phoneProgram = -1;
    bool startupTip = true;
    std::map<std::string, std::unique_ptr<ProgramScreen>> screens;
    std::string failure;
};

} // namespace testkit
