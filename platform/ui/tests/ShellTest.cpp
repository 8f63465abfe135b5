// The shell's parts: the input panel (raised and lowered as on the handheld, menus and boxes
// above it), the navigation bar's Done button, full-screen dialogs, screenshots and the
// clipboard.

#include "UiTestSupport.h"

#include "platform/gdi/TextLog.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/UiInternal.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::shell_test {

using platform::ui::PumpMessages;

namespace {

constexpr COLORREF blue = RGB(0, 0, 200);

class ShellTest : public UiTest {};

TEST_F(ShellTest, TheInputPanelShrinksTheVisibleDesktopAndCoversTheWindows) {
    HWND hwnd = Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    PumpMessages();
    SIPINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_FALSE(info.fdwFlags & SIPF_ON);
    EXPECT_EQ(info.rcVisibleDesktop.top, 26);
    EXPECT_EQ(info.rcVisibleDesktop.bottom, 294);
    EXPECT_EQ(Pixel(120, 250), Rgb(blue));
    TheJournal().Take();

    ASSERT_TRUE(SHSipPreference(hwnd, SIP_UP));
    PumpMessages();
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_TRUE(info.fdwFlags & SIPF_ON);
    EXPECT_EQ(info.rcVisibleDesktop.bottom, 214);
    EXPECT_EQ(info.rcSipRect.top, 214);
    EXPECT_EQ(TheJournal().Count(hwnd, WM_SETTINGCHANGE), 1);
    EXPECT_NE(Pixel(120, 250), Rgb(blue)) << "the panel is drawn over the window";
    InvalidateRect(hwnd, nullptr, TRUE);
    PumpMessages();
    EXPECT_NE(Pixel(120, 250), Rgb(blue)) << "and the window cannot paint over it";

    ASSERT_TRUE(SHSipPreference(hwnd, SIP_FORCEDOWN));
    PumpMessages();
    EXPECT_EQ(Pixel(120, 250), Rgb(blue)) << "lowered, the window repaints what it covered";
}

// A text field says so as the edit control does.
LRESULT FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE)
        return DLGC_WANTCHARS | DLGC_HASSETSEL;
    return PainterProc(hwnd, message, wParam, lParam);
}

HWND MakeField(HWND parent, int y) {
    static const bool registered = [] {
        WNDCLASS field{};
        field.lpfnWndProc = FieldProc;
        field.lpszClassName = L"TestField";
        return RegisterClass(&field) != 0;
    }();
    (void)registered;
    return MakePainter(RGB(255, 255, 255), 10, y, 100, 20, parent, WS_VISIBLE, L"TestField");
}

bool SipUp() {
    SIPINFO info{};
    info.cbSize = sizeof info;
    return SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) && (info.fdwFlags & SIPF_ON);
}

// The Call Divert page's way: a field takes the focus and its page asks for the panel. It goes
// down when the focus moves to something that takes no text, when the page is hidden or
// closes, or when its own button is tapped; never while the focus moves from field to field.
TEST_F(ShellTest, TheInputPanelLowersWhenTextEntryEndsThePageClosesOrItsButtonIsTapped) {
    struct Case {
        const char* name;
        void (*after)(HWND page, HWND otherField, HWND button);
    };
    static const Case cases[] = {
        {"focus to a button", [](HWND, HWND, HWND button) { SetFocus(button); }},
        {"page hidden", [](HWND page, HWND, HWND) { ShowWindow(page, SW_HIDE); }},
        {"page closed", [](HWND page, HWND, HWND) { DestroyWindow(page); }},
        {"its button",
         [](HWND, HWND, HWND) {
             const SIZE screen = platform::ui::ScreenSize();
             platform::ui::InjectTap(screen.cx - 20, screen.cy - 26 - 80 + 10);
         }},
    };
    HWND strip = Keep(MakePainter(blue, 0, 214, 240, 80, nullptr, WS_VISIBLE));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND frame = MakePainter(RGB(250, 250, 250), 0, 26, 240, 180, nullptr, WS_VISIBLE);
        HWND page = MakePainter(RGB(250, 250, 250), 0, 0, 240, 180, frame, WS_VISIBLE);
        HWND field = MakeField(page, 10);
        HWND otherField = MakeField(page, 40);
        HWND button = MakePainter(RGB(0, 0, 0), 10, 80, 60, 20, page, WS_VISIBLE);
        SetFocus(field);
        ASSERT_TRUE(SHSipPreference(page, SIP_UP));
        SetFocus(otherField);
        PumpMessages();
        EXPECT_TRUE(SipUp()) << "moving between fields keeps it up";
        EXPECT_NE(Pixel(120, 250), Rgb(blue));
        c.after(page, otherField, button);
        PumpMessages();
        EXPECT_FALSE(SipUp());
        EXPECT_EQ(Pixel(120, 250), Rgb(blue)) << "the window under the panel shows again";
        DestroyWindow(frame);
        PumpMessages();
    }
    (void)strip;
}

// With the panel up, a pop-up menu opened from the bottom and a message box lie in the part
// of the screen it leaves free, so every item can be tapped.
TEST_F(ShellTest, MenusAndBoxesOpenedWithThePanelUpLieAboveIt) {
    HWND owner = Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    ASSERT_TRUE(SHSipPreference(owner, SIP_UP));
    PumpMessages();
    const int panelTop = platform::ui::FreeArea().bottom;
    ASSERT_EQ(panelTop, 320 - 26 - 80);
    HMENU menu = CreatePopupMenu();
    for (UINT id = 1; id <= 6; ++id)
        AppendMenu(menu, MF_STRING, id, L"Item");
    static RECT last{};
    platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
        ASSERT_TRUE(GetMenuItemRect(nullptr, shown, 5, &last));
        platform::ui::InjectTap((last.left + last.right) / 2, (last.top + last.bottom) / 2);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RETURNCMD, 0, 294, 0, owner, nullptr), 6);
    platform::ui::SetPopupMenuShownHook(nullptr);
    DestroyMenu(menu);
    EXPECT_LE(last.bottom, panelTop);

    static RECT boxRect{};
    platform::ui::SetMessageBoxShownHook([](HWND box) {
        GetWindowRect(box, &boxRect);
        RECT button{};
        ASSERT_TRUE(platform::ui::GetMessageBoxButtonRect(box, IDOK, &button));
        platform::ui::InjectTap((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    });
    EXPECT_EQ(MessageBox(owner, L"A question long enough to make the box tall\n\nwith more lines",
                         L"Box", MB_OK),
              IDOK);
    platform::ui::SetMessageBoxShownHook(nullptr);
    EXPECT_LE(boxRect.bottom, panelTop) << boxRect.top;
    EXPECT_GT(boxRect.bottom, boxRect.top);
    SHSipPreference(owner, SIP_FORCEDOWN);
}

std::vector<std::wstring> MenuTexts(HMENU menu) {
    std::vector<std::wstring> all;
    for (int index = 0; index < GetMenuItemCount(menu); ++index) {
        wchar_t text[64] = {};
        GetMenuString(menu, static_cast<UINT>(index), text, 64, MF_BYPOSITION);
        all.emplace_back(text);
    }
    return all;
}

void WriteShortcut(const std::filesystem::path& file, const std::string& body) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body.size() << "#" << body;
}

// The task bar's Start menu lists the shortcuts of the Start menu folder, its Programs folder
// and the control panel's applets, and starts what is tapped.
TEST_F(ShellTest, TheStartMenuListsTheHandheldsShortcutsAndStartsTheOneTapped) {
    const auto windows = root.path() / "Windows";
    const auto started = root.path() / "started";
    std::filesystem::create_directories(windows);
    std::filesystem::copy_file("/usr/bin/touch", windows / "touch");
    WriteShortcut(windows / "Start Menu" / "Marker.lnk",
                  "\"\\Windows\\touch\" " + started.string());
    WriteShortcut(windows / "Start Menu" / "Programs" / "Tallyroot.lnk", "\\Windows\\none.exe");
    std::ofstream(windows / "tandrel.cpl") << "applet";
    Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    PumpMessages();

    static std::vector<std::wstring> listed;
    static std::vector<std::wstring> programs;
    static std::vector<std::wstring> settings;
    platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
        listed = MenuTexts(shown);
        const int count = GetMenuItemCount(shown);
        programs = MenuTexts(GetSubMenu(shown, count - 2));
        settings = MenuTexts(GetSubMenu(shown, count - 1));
        RECT item{};
        ASSERT_TRUE(GetMenuItemRect(nullptr, shown, 0, &item));
        platform::ui::InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
    platform::ui::InjectTap(15, 13); // "Start", at the bar's left
    for (int round = 0; round < 3000 && !std::filesystem::exists(started); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::ui::SetPopupMenuShownHook(nullptr);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"Marker", L"", L"Programs", L"Settings"}));
    EXPECT_EQ(programs, std::vector<std::wstring>{L"Tallyroot"});
    EXPECT_EQ(settings, std::vector<std::wstring>{L"tandrel"});
    EXPECT_TRUE(std::filesystem::exists(started)) << "the tapped shortcut's program ran";
}

// What a stand-in for the dial-up window answers when the connection icon asks.
UINT linkState = platform::ui::kDialUpIdle;

LRESULT DialUpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::ui::kDialUpStateMessage)
        return linkState;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The connection icon at the bar's right asks the dial-up window for the link's state and
// offers what that state allows; without a dial-up window the link is down.
TEST_F(ShellTest, TheConnectionIconsMenuFollowsTheLinksState) {
    WNDCLASS dialUpClass{};
    dialUpClass.lpfnWndProc = DialUpProc;
    dialUpClass.lpszClassName = platform::ui::kDialUpWindowClass;
    RegisterClass(&dialUpClass);
    struct Case {
        bool windowRuns;
        UINT state;
        std::vector<std::wstring> menu;
    };
    const Case cases[] = {
        {false, 0, {L"Data: Disconnected", L"Connect", L"", L"Connections..."}},
        {true,
         platform::ui::kDialUpIdle,
         {L"Data: Disconnected", L"Connect", L"", L"Connections..."}},
        {true,
         platform::ui::kDialUpDialling,
         {L"Data: Dialling...", L"Cancel", L"", L"Connections..."}},
        {true,
         platform::ui::kDialUpConnected,
         {L"Data: Connected", L"Disconnect", L"", L"Connections..."}},
    };
    Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    for (const Case& c : cases) {
        linkState = c.state;
        HWND dialUp = c.windowRuns
                          ? CreateWindowEx(0, platform::ui::kDialUpWindowClass, L"", WS_POPUP, 0, 0,
                                           0, 0, nullptr, nullptr, nullptr, nullptr)
                          : nullptr;
        PumpMessages();
        static std::vector<std::wstring> listed;
        static std::atomic<bool> shown;
        listed.clear();
        shown = false;
        platform::ui::SetPopupMenuShownHook([](HWND, HMENU menu) {
            listed = MenuTexts(menu);
            shown = true;
            platform::ui::InjectTap(20, 200); // beside the menu: it closes, choosing nothing
        });
        platform::ui::InjectTap(230, 13);
        // The menu's thread asks this thread's window, which answers while messages are pumped.
        for (int round = 0; round < 3000 && !shown; ++round) {
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        platform::ui::SetPopupMenuShownHook(nullptr);
        EXPECT_EQ(listed, c.menu) << "state " << c.state << (c.windowRuns ? "" : ", no window");
        if (dialUp)
            DestroyWindow(dialUp);
        // The menu closes before the next one may open.
        for (int round = 0; round < 300 && FindWindow(L"KvConnectionMenu", nullptr); ++round) {
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

TEST_F(ShellTest, TheDoneButtonSendsIdOkAndFullScreenDialogsFillTheWorkArea) {
    HWND dialog = Keep(MakePainter(blue, 30, 60, 100, 100, nullptr, WS_VISIBLE | WS_CAPTION));
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
    ASSERT_TRUE(SHInitDialog(&init));
    PumpMessages();
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 26);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.bottom, 294);
    EXPECT_FALSE(GetWindowLong(dialog, GWL_STYLE) & WS_CAPTION);
    TheJournal().Take();
    platform::ui::InjectTap(230, 13);
    PumpMessages();
    const auto heard = TheJournal().Take();
    const auto ok = std::find_if(heard.begin(), heard.end(),
                                 [](const Heard& entry) { return entry.message == WM_COMMAND; });
    ASSERT_NE(ok, heard.end());
    EXPECT_EQ(ok->hwnd, dialog);
    EXPECT_EQ(LOWORD(ok->wParam), IDOK);
}

// The title ends before the icons any program of the screen shows over the bar; a title too
// long for the room left is drawn whole in a smaller face rather than run under them.
TEST_F(ShellTest, TheTitleEndsBeforeTheIconsOverTheBar) {
    platform::gdi::RecordDrawnText(true);
    HWND hwnd = Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    SetWindowText(hwnd, L"Kestrune GSM");
    SetForegroundWindow(hwnd);
    PumpMessages();
    const auto title = [] {
        std::optional<RECT> box;
        for (const auto& run : platform::ui::ScreenTexts())
            if (run.text == L"Kestrune GSM" && run.box.bottom <= 26)
                box = run.box;
        return box;
    };
    const auto alone = title();
    ASSERT_TRUE(alone);
    struct Case {
        const char* icons;
        std::vector<std::pair<int, int>> spans;
        int end; // the title ends at or before this x
    };
    const Case cases[] = {
        {"one icon in the title's way", {{117, 141}}, 117},
        {"two, the nearer one counts", {{160, 180}, {130, 150}}, 130},
        {"one over the Start button only", {{2, 20}}, 240},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.icons);
        platform::ui::detail::TopBarIconsShown(each.spans);
        PumpMessages();
        const auto shown = title();
        ASSERT_TRUE(shown);
        EXPECT_LE(shown->right, each.end);
        EXPECT_EQ(shown->left, alone->left);
    }
    // With the icon gone, the title is drawn in the bar's own face again.
    platform::ui::detail::TopBarIconsShown({});
    PumpMessages();
    const auto again = title();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->right, alone->right);
}

TEST_F(ShellTest, ScreenshotIsAReadablePngOfTheScreen) {
    Keep(MakePainter(blue, 0, 26, 120, 120, nullptr, WS_VISIBLE));
    PumpMessages();
    const auto path = root.path() / "shot.png";
    ASSERT_TRUE(platform::ui::SaveScreenshot(path.string().c_str()));
    QImage read(QString::fromStdString(path.string()));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(240, 320));
    EXPECT_EQ(read.pixel(10, 40) | 0xFF000000u, Rgb(blue));
    EXPECT_FALSE(platform::ui::SaveScreenshot("/nonexistent-folder/x.png"));
}

// The screenshot folder is refreshed each time painting settles; a hidden window waiting with
// an update region must not keep it from settling.
TEST_F(ShellTest, ScreenshotFolderFollowsPaintingWhileAHiddenWindowWaits) {
    const auto folder = root.path() / "shots";
    std::filesystem::create_directories(folder);
    setenv("KV_SCREENSHOT_DIR", folder.c_str(), 1);
    HWND hidden = Keep(MakePainter(blue, 0, 26, 60, 60));
    InvalidateRect(hidden, nullptr, TRUE);
    Keep(MakePainter(blue, 100, 100, 40, 40, nullptr, WS_VISIBLE));
    PumpMessages();
    unsetenv("KV_SCREENSHOT_DIR");
    QImage shot(QString::fromStdString((folder / "screen.png").string()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(110, 110) | 0xFF000000u, Rgb(blue));
}

TEST_F(ShellTest, ClipboardKeepsTextAndRegisteredFormats) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    const wchar_t text[] = L"hello";
    HLOCAL block = LocalAlloc(LMEM_FIXED, sizeof text);
    std::memcpy(block, text, sizeof text);
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    const UINT custom = RegisterClipboardFormat(L"Kestrune Contact");
    EXPECT_GE(custom, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(L"kestrune contact"), custom);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "read only while open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto* read = static_cast<const wchar_t*>(GetClipboardData(CF_UNICODETEXT));
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, L"hello");
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
}

// A program's notification icon added and taken away while the test control lists the controls
// on its own thread. Old fault: the icon took the shell's lock, then the windows'; the listing
// takes them the other way round, and the phone program froze for good under load.
TEST_F(ShellTest, NotificationIconsAndTheControlListingDoNotWaitOnEachOther) {
    HWND hwnd = Keep(MakePainter(blue, 0, 26, 240, 268, nullptr, WS_VISIBLE));
    PumpMessages();
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::thread lister([&] {
        while (!done)
            platform::ui::detail::ServeControlRequest("controls");
    });
    std::atomic<int> rounds{0};
    std::thread icons([&] {
        NOTIFYICONDATA data{};
        data.cbSize = sizeof data;
        data.hWnd = hwnd;
        data.uID = 7;
        for (; rounds < kRounds; ++rounds) {
            Shell_NotifyIcon(NIM_ADD, &data);
            Shell_NotifyIcon(NIM_DELETE, &data);
        }
    });
    // A guard against a hang only: the rounds take well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rounds < kRounds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rounds < kRounds) {
        ADD_FAILURE() << "the icon and the listing wait on each other";
        std::_Exit(1);
    }
    done = true;
    icons.join();
    lister.join();
}

} // namespace

} // namespace uitest::shell_test
