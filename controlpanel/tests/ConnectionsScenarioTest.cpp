// The Connections page as a user drives it: taps on the list, the wizard's pages and the
// Advanced dialog, typed text, and the tap-and-hold menu, all through the screen's input while
// the applet's sheet runs its own modal loops. A timer steps through the scenario.

#include "controlpanel/Connection.h"
#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/ListCtrl.h"
#include "platform/cpl/Cpl.h"
#include "platform/telephony/Ras.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

// Measured from Scenario::started, so the 30 seconds are one budget for the whole scenario and not
// a limit for a single step.
constexpr DWORD kGuardMs = 30000; // against a hang only

// Returns null for a hidden window as well as for a missing one, so a step can treat both as "not
// yet" and wait for the next tick.
HWND VisibleTopLevel(const wchar_t* title) {
    HWND window = FindWindow(nullptr, title);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// A visible descendant with the id (and class, when given).
HWND VisibleChild(HWND parent, UINT id, const wchar_t* windowClass = nullptr) {
    struct Search {
        UINT id;
        const wchar_t* windowClass;
        HWND found = nullptr;
    } search{id, windowClass};
    // The callback must be a plain function pointer, so the lambda captures nothing and gets the
    // search through its parameter. Descendants at any depth are visited, which finds controls on
    // a page inside the wizard; returning FALSE ends the walk at the first match.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            wchar_t name[64] = {};
            GetClassName(child, name, 64);
            if (static_cast<UINT>(GetDlgCtrlID(child)) == s.id && IsWindowVisible(child) &&
                (s.windowClass == nullptr || std::wstring(name) == s.windowClass)) {
                s.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Taps the middle of a rectangle in screen coordinates. With left 10 and right 50 the tap lands at
// x = 30.
void TapAt(const RECT& rect) {
    platform::ui::InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

void TapWindow(HWND window) {
    // GetWindowRect answers in screen coordinates already, so no mapping is needed as in ItemRect.
    RECT rect{};
    GetWindowRect(window, &rect);
    TapAt(rect);
}

std::wstring TextOf(HWND window) {
    // Zero-filled, so the result is an empty text if nothing is copied; a longer text is cut to
    // 255 characters.
    wchar_t text[256] = {};
    GetWindowText(window, text, 256);
    return text;
}

int ItemCount(HWND list) {
    return static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ItemText(HWND list, int item) {
    wchar_t text[128] = {};
    LVITEM request{};
    request.iItem = item;
    // The list copies the text into this buffer, which has to live until SendMessage returns.
    // cchTextMax counts the terminator, so at most 127 characters arrive.
    request.pszText = text;
    request.cchTextMax = 128;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(item),
                reinterpret_cast<LPARAM>(&request));
    return text;
}

RECT ItemRect(HWND list, int item) {
    RECT rect{};
    // The message reads the wanted part of the item from left before it overwrites the rectangle
    // with the result.
    rect.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect));
    // The list answers in its own client coordinates while taps need screen coordinates. The
    // rectangle is mapped as two points, left-top and right-bottom.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RASENTRY ReadEntry(const wchar_t* name, CString& modifier) {
    RASENTRY entry{};
    DWORD size = sizeof entry;
    std::vector<BYTE> config(2048, 0);
    DWORD configSize = static_cast<DWORD>(config.size());
    // A failed read leaves the caller's modifier alone and reports nothing here. It shows up
    // later, when the scenario's results are compared.
    if (RasGetEntryProperties(nullptr, name, &entry, &size, config.data(), &configSize) == 0)
        modifier = CConnection::ReadDialModifier(config.data(), configSize);
    return entry;
}

// The scenario's steps; each acts once its window is there and answers true when done.
struct Scenario {
    // A name for the failure message and the action. An action that answers false is called again
    // on the next tick, so it must check that its window is ready before it taps, types or takes a
    // picture.
    std::vector<std::pair<const char*, std::function<bool()>>> steps;
    // Index of the step to run. It equals steps.size() when the scenario is done, and also after
    // the guard gave up; failure tells the two apart.
    std::size_t next = 0;
    DWORD started = 0;
    bool stepping = false; // a step that pumps messages must not run the timer's next step
    std::string failure;
};
// A timer callback has no parameter for data of the caller, so the scenario is reached through
// this pointer. It points to a local of the test and must be null again before that local is gone.
Scenario* running = nullptr;

void CALLBACK Step(HWND, UINT, UINT_PTR, DWORD) {
    Scenario* scenario = running;
    if (scenario == nullptr || scenario->stepping || scenario->next >= scenario->steps.size())
        return;
    // The unsigned difference stays right even if the tick counter wraps around between the two
    // readings.
    if (GetTickCount() - scenario->started > kGuardMs) {
        scenario->failure = std::string("stuck before: ") + scenario->steps[scenario->next].first;
        // Ends the scenario, so later ticks return at the top and the messages below are posted
        // once.
        scenario->next = scenario->steps.size();
        // Close whatever is open, innermost first, so the applet's loops end.
        for (const wchar_t* title : {L"Advanced", L"New Connection", L"Settings"})
            if (HWND window = FindWindow(nullptr, title))
                PostMessage(window, WM_COMMAND, IDCANCEL, 0);
        // The wizard also gets the notification that its own Cancel button would send. Posting
        // lets this callback return before any window starts to close.
        if (HWND wizard = FindWindow(nullptr, L"New Connection"))
            PostMessage(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_CANCEL, BN_CLICKED), 0);
        return;
    }
    scenario->stepping = true;
    // At most one step runs in a tick. The index moves on after success alone, so a step whose
    // window isn't there yet is retried.
    if (scenario->steps[scenario->next].second())
        ++scenario->next;
    scenario->stepping = false;
}

class ConnectionsScenarioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        platform::SetProgramFolder(KV_MUX_BIN_DIR);
        std::filesystem::create_directories(root.path() / "My Documents");
        ASSERT_TRUE(platform::SeedHandheldSettings());
        CRegistry modem;
        ASSERT_EQ(modem.CreateKey(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        modem.SetStrValue(L"FriendlyName", kDataModem);
        modem.SetStrValue(L"Port", L"MUX1:");
        CRegistry show;
        ASSERT_EQ(show.CreateKey(HKEY_LOCAL_MACHINE, kPortSwitchKey, KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        // Without this value the sheet has a single page and no connection list, and the first
        // step would wait until the guard ends the run.
        show.SetNumValue(L"ShowConnections", 1);
        // Loaded last, when the settings, the modem and the switch are already in the registry.
        module = LoadLibrary(L"\\Windows\\tandrel.cpl");
        ASSERT_NE(module, nullptr) << platform::LastModuleError();
        applet = reinterpret_cast<APPLET_PROC>(GetProcAddress(module, "CPlApplet"));
        ASSERT_NE(applet, nullptr);
    }
    void TearDown() override {
        running = nullptr;
        // The hook refers to locals of the test body, which no longer exist here, so it has to go
        // before another menu can be shown.
        platform::ui::SetPopupMenuShownHook(nullptr);
        if (module)
            FreeLibrary(module);
    }

    void Shot(const char* name) {
        // Lets pending paint messages through, so the picture shows the current state. This can
        // also deliver a timer tick inside a step, which is what the stepping flag is for.
        platform::ui::PumpMessages();
        const std::string path = (root.path() / name).string();
        platform::ui::SaveScreenshot(path.c_str());
    }

    platform::testing::TempDeviceRoot root;
    HMODULE module = nullptr;
    APPLET_PROC applet = nullptr;
};

TEST_F(ConnectionsScenarioTest, ANewConnectionThroughTheWizardThenEditedAndDeletedByTaps) {
    ASSERT_EQ(applet(nullptr, CPL_INIT, 0, 0), 1);
    // Set by the first step and used by the later ones. The sheet, and the list with it, stays
    // open until the last step closes it.
    HWND list = nullptr;
    std::wstring proposedFirst, proposedSecond, editedName, editedApn;
    std::vector<std::wstring> afterCreate, afterDelete;
    RASENTRY written{};
    CString modifier;
    bool menuTapped = false;
    // Called when the tap-and-hold menu appears, outside the numbered steps. The flag is set only
    // if the item's rectangle was found, so the last step can't succeed without a tap on the menu.
    platform::ui::SetPopupMenuShownHook([&](HWND, HMENU menu) {
        RECT item{};
        if (GetMenuItemRect(nullptr, menu, 1, &item)) { // "Delete"
            menuTapped = true;
            TapAt(item);
        }
    });
    auto wizard = [] { return VisibleTopLevel(L"New Connection"); };
    auto items = [&] {
        std::vector<std::wstring> texts;
        for (int i = 0; i < ItemCount(list); ++i)
            texts.push_back(ItemText(list, i));
        return texts;
    };

    // The steps capture the test's locals by reference. That holds because the applet call below
    // returns before this function does.
    Scenario scenario;
    scenario.steps = {
        {"the sheet on the Connections page",
         [&] {
             HWND sheet = VisibleTopLevel(L"Settings");
             // The sheet may be up before its page is, so both are awaited. The class is given to
             // accept nothing but a list view with this id.
             if (sheet == nullptr ||
                 (list = VisibleChild(sheet, IDC_CONNECTION_LIST, WC_LISTVIEW)) == nullptr)
                 return false;
             Shot("connections-empty.png");
             TapAt(ItemRect(list, 0)); // "New..."
             return true;
         }},
        {"the wizard's name page",
         [&] {
             HWND w = wizard();
             HWND name = w ? VisibleChild(w, IDC_NAME_EDIT) : nullptr;
             if (name == nullptr)
                 return false;
             proposedFirst = TextOf(name);
             // The radio button is a child of the page and not of the wizard's frame, so the page
             // is asked, found as the parent of the name edit.
             EXPECT_EQ(IsDlgButtonChecked(GetParent(name), IDC_RADIO_SECOND), BST_CHECKED)
                 << "GPRS is proposed";
             Shot("wizard-name.png");
             TapWindow(GetDlgItem(w, IDC_WIZARD_NEXT));
             return true;
         }},
        {"the access point page",
         [&] {
             HWND w = wizard();
             HWND apn = w ? VisibleChild(w, IDC_APN_EDIT) : nullptr;
             if (apn == nullptr)
                 return false;
             // Tap and typing are separate steps: the tap is only queued here, and the focus moves
             // once the sheet's loop has handled it.
             TapWindow(apn);
             return true;
         }},
        {"typing the access point name",
         [&] {
             HWND w = wizard();
             HWND apn = w ? VisibleChild(w, IDC_APN_EDIT) : nullptr;
             if (apn == nullptr || GetFocus() != apn)
                 return false;
             platform::ui::InjectText(L"internet");
             return true;
         }},
        {"the typed access point name",
         [&] {
             HWND w = wizard();
             HWND apn = w ? VisibleChild(w, IDC_APN_EDIT) : nullptr;
             // The characters arrive through the message loop as well. Waiting for the whole text
             // keeps the Next tap from leaving the page half typed.
             if (apn == nullptr || TextOf(apn) != L"internet")
                 return false;
             TapWindow(GetDlgItem(w, IDC_WIZARD_NEXT));
             return true;
         }},
        {"the TCP/IP page",
         [&] {
             HWND w = wizard();
             if (w == nullptr || VisibleChild(w, IDC_IP_EDIT) == nullptr)
                 return false;
             TapWindow(GetDlgItem(w, IDC_WIZARD_NEXT));
             return true;
         }},
        {"the DNS page",
         [&] {
             HWND w = wizard();
             HWND advanced = w ? VisibleChild(w, IDC_ADVANCED_BUTTON) : nullptr;
             if (advanced == nullptr)
                 return false;
             // The last page keeps the same button under the same id and changes just its caption.
             EXPECT_EQ(TextOf(GetDlgItem(w, IDC_WIZARD_NEXT)), L"Finish");
             TapWindow(advanced);
             return true;
         }},
        {"the Advanced dialog",
         [&] {
             HWND dialog = VisibleTopLevel(L"Advanced");
             // The dialog uses the id IDC_APN_EDIT again, this time for the additional commands.
             // The search therefore starts at the dialog and not at the wizard.
             HWND commands = dialog ? VisibleChild(dialog, IDC_APN_EDIT) : nullptr;
             if (commands == nullptr)
                 return false;
             TapWindow(commands);
             return true;
         }},
        {"typing the commands",
         [&] {
             HWND dialog = VisibleTopLevel(L"Advanced");
             HWND commands = dialog ? VisibleChild(dialog, IDC_APN_EDIT) : nullptr;
             // Characters go to the focus as it is when they are typed: after the tap.
             if (commands == nullptr || GetFocus() != commands)
                 return false;
             platform::ui::InjectText(L"+CGQREQ=1");
             return true;
         }},
        {"the typed commands",
         [&] {
             HWND dialog = VisibleTopLevel(L"Advanced");
             HWND commands = dialog ? VisibleChild(dialog, IDC_APN_EDIT) : nullptr;
             if (commands == nullptr || TextOf(commands) != L"+CGQREQ=1")
                 return false;
             Shot("wizard-advanced.png");
             // The input panel came up with the edit and covers the dialog's buttons: the
             // user puts it away first.
             SHSipPreference(dialog, SIP_FORCEDOWN);
             TapWindow(GetDlgItem(dialog, IDOK));
             return true;
         }},
        {"Finish",
         [&] {
             HWND w = wizard();
             // The dialog must be gone first, since the wizard can't take the tap while a modal
             // dialog is open above it.
             if (w == nullptr || VisibleTopLevel(L"Advanced") != nullptr)
                 return false;
             TapWindow(GetDlgItem(w, IDC_WIZARD_NEXT));
             return true;
         }},
        {"the new connection in the list",
         [&] {
             // Two rows, because "New..." stays as row 0 and the connection follows it.
             if (wizard() != nullptr || ItemCount(list) != 2)
                 return false;
             afterCreate = items();
             // Read now, since a later step deletes the connection; the values are checked after
             // the sheet has closed.
             written = ReadEntry(L"Mobile 1", modifier);
             Shot("connections-one.png");
             TapAt(ItemRect(list, 1)); // edit it
             return true;
         }},
        {"the wizard editing the connection",
         [&] {
             HWND w = wizard();
             HWND name = w ? VisibleChild(w, IDC_NAME_EDIT) : nullptr;
             if (name == nullptr)
                 return false;
             editedName = TextOf(name);
             TapWindow(GetDlgItem(w, IDC_WIZARD_NEXT));
             return true;
         }},
        {"the stored access point name",
         [&] {
             HWND w = wizard();
             HWND apn = w ? VisibleChild(w, IDC_APN_EDIT) : nullptr;
             if (apn == nullptr)
                 return false;
             editedApn = TextOf(apn);
             // Leaving by Cancel keeps this visit to reading: it shows what was stored and saves
             // nothing.
             TapWindow(GetDlgItem(w, IDC_WIZARD_CANCEL));
             return true;
         }},
        {"a second new connection",
         [&] {
             if (wizard() != nullptr)
                 return false;
             TapAt(ItemRect(list, 0));
             return true;
         }},
        {"the next free name",
         [&] {
             HWND w = wizard();
             HWND name = w ? VisibleChild(w, IDC_NAME_EDIT) : nullptr;
             if (name == nullptr)
                 return false;
             // "Mobile 1" is taken at this point, so the proposal must move on to "Mobile 2". The
             // wizard is cancelled, which leaves one connection for the delete step.
             proposedSecond = TextOf(name);
             TapWindow(GetDlgItem(w, IDC_WIZARD_CANCEL));
             return true;
         }},
        {"the tap-and-hold menu",
         [&] {
             if (wizard() != nullptr)
                 return false;
             const RECT row = ItemRect(list, 1);
             platform::ui::InjectTapAndHold((row.left + row.right) / 2, (row.top + row.bottom) / 2);
             return true;
         }},
        {"the connection deleted",
         [&] {
             if (!menuTapped || ItemCount(list) != 1)
                 return false;
             afterDelete = items();
             // Posted, so the step can finish before the sheet closes and the applet's call
             // returns to the test.
             PostMessage(VisibleTopLevel(L"Settings"), WM_COMMAND, IDCANCEL, 0);
             return true;
         }},
    };
    scenario.started = GetTickCount();
    running = &scenario;
    // A timer without a window belongs to the thread and ticks while the sheet's modal loop
    // fetches messages. Its id is chosen by the system, so the returned value is the one to kill.
    const UINT_PTR timer = SetTimer(nullptr, 0, 40, &Step);
    // Blocks until the sheet is closed, so the whole scenario runs inside this call. Start page 1
    // is the Connections page.
    EXPECT_EQ(applet(nullptr, CPL_DBLCLK, 1, 0), 0);
    KillTimer(nullptr, timer);
    running = nullptr;
    // Checked before the step count, because it names the step that got stuck. The count then
    // catches a sheet that closed too early.
    ASSERT_EQ(scenario.failure, "");
    ASSERT_EQ(scenario.next, scenario.steps.size());

    EXPECT_EQ(proposedFirst, L"Mobile 1");
    EXPECT_EQ(afterCreate, (std::vector<std::wstring>{L"New...", L"* Mobile 1"}));
    // What the user typed is what the phone book holds.
    EXPECT_EQ(written.dwfOptions, 0x20010u | 0x8u | 0x200u);
    EXPECT_STREQ(written.szLocalPhoneNumber, L"*99#");
    EXPECT_STREQ(written.szDeviceName, L"Tandrel Data");
    EXPECT_EQ(modifier, L"+CGDCONT=1,\"IP\",\"internet\";+CGQREQ=1");
    EXPECT_EQ(editedName, L"Mobile 1");
    EXPECT_EQ(editedApn, L"internet");
    EXPECT_EQ(proposedSecond, L"Mobile 2");
    EXPECT_EQ(afterDelete, (std::vector<std::wstring>{L"New..."}));
}

} // namespace
