// The shell's parts: the input panel, the navigation bar's Done button, full-screen dialogs,
// screenshots and the clipboard.

#include "UiTestSupport.h"

#include "platform/ui/Clipboard.h"
#include "platform/ui/Shell.h"

#include <cstring>
#include <filesystem>

using namespace uitest;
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

} // namespace
