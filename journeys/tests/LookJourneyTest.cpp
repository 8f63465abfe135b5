// What the screens look like: texts whole where the handheld places them, glyphs for every
// script, one way of writing a moment, the title bar kept; read from the recorded texts, and
// from the pixels where the texts cannot tell.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/BoxFolders.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/Suite.h"

#include "platform/base/Time.h"
#include "platform/ui/Input.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using journeys::TapToolButton;
using journeys::View;

constexpr QRgb kMagenta = 0xFF00FF;
// The address book's letter tabs (nine windows, ids counting up), the profile box beside the
// volume, and the composer's recipients.
constexpr int kFirstLetterTab = 300;
constexpr int kLetterTabs = 9;
constexpr int kProfileBox = 130;
constexpr int kRecipientsField = 19201;

QImage Screenshot(testkit::Suite& suite, const std::string& name) {
    const std::string shot = suite.Root().string() + "/" + name + ".png";
    if (!suite.Screen().Save(shot))
        return {};
    return QImage(QString::fromStdString(shot));
}

std::optional<testkit::ScreenText> RunEqualTo(testkit::ProgramScreen& screen,
                                              const std::wstring& text) {
    for (const testkit::ScreenText& run : screen.Texts())
        if (run.text == text)
            return run;
    return std::nullopt;
}

// Every time of day as the user's locale writes it without seconds.
std::set<std::wstring> LocaleTimesOfDay() {
    std::set<std::wstring> times;
    for (WORD hour = 0; hour < 24; ++hour)
        for (WORD minute = 0; minute < 60; ++minute) {
            SYSTEMTIME at{};
            at.wYear = 2000;
            at.wMonth = 1;
            at.wDay = 1;
            at.wHour = hour;
            at.wMinute = minute;
            wchar_t text[64] = {};
            GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &at, nullptr, text, 64);
            times.insert(text);
        }
    return times;
}

std::wstring TodayAsShortDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[64] = {};
    GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, text, 64);
    return text;
}

// The time a list row shows, once one does.
std::optional<std::wstring> ShownTime(testkit::ProgramScreen& screen) {
    const std::set<std::wstring> times = LocaleTimesOfDay();
    std::optional<std::wstring> shown;
    screen.WaitUntil([&] {
        for (const testkit::ScreenText& run : screen.Texts())
            if (times.count(run.text) != 0) {
                shown = run.text;
                return true;
            }
        return false;
    });
    return shown;
}

class LookJourney : public testkit::ScreenJourney {
protected:
    // The box view (from another view) on a folder chosen from its folder list.
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(TapToolButton(Screen(), View::Boxes));
        ChooseFolder(folder);
    }
    void ChooseFolder(const std::wstring& folder) {
        ASSERT_TRUE(testkit::ChooseBoxFolder(Screen(), folder)) << Screen().DescribeControls();
    }
    // The top bar's row, from its Start button to its connection icon.
    std::optional<RECT> TopBar() {
        const auto start = Screen().FindControl(L"Start");
        const auto icon = Screen().FindControl(L"ConnectionIcon");
        if (!start || !icon)
            return std::nullopt;
        return RECT{start->left, start->top, icon->right, start->bottom};
    }
};

TEST_F(LookJourney, TheToolBarsPicturesShowTheBarThroughTheirBackground) {
    ASSERT_TRUE(Screen().WaitForControl(journeys::ToolButtonName(View::Keypad)));
    const auto button = Screen().FindControl(journeys::ToolButtonName(View::Keypad));
    ASSERT_TRUE(button) << Screen().DescribeControls();
    const QImage screen = Screenshot(suite, "look");
    ASSERT_FALSE(screen.isNull());
    int keyed = 0;
    // The tool bar's row, across the screen.
    for (int y = button->top; y < button->bottom && y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            keyed += (screen.pixel(x, y) & 0xFFFFFF) == kMagenta;
    EXPECT_EQ(keyed, 0);
}

// The profile's name shows whole in its narrow box, and "*#06#" shows the whole IMEI inside
// the phone strip.
TEST_F(LookJourney, TheProfileAndTheImeiShowWhole) {
    ASSERT_TRUE(Screen().WaitForControl(kProfileBox)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().WaitForTextsIn(*Screen().FindControl(kProfileBox), {L"Normal"}))
        << Screen().Describe();

    ASSERT_TRUE(Screen().Tap(L"Menu"));
    ASSERT_TRUE(Screen().Tap(L"Dialpad"));
    ASSERT_TRUE(Screen().WaitUntilGone(L"Address Book")) << Screen().Describe();
    for (const wchar_t* key : {L"*", L"#", L"0", L"6", L"#"})
        ASSERT_TRUE(Screen().Tap(key)) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"IMEI 351234567890123")) << Screen().Describe();
    const auto imei = RunEqualTo(Screen(), L"IMEI 351234567890123");
    ASSERT_TRUE(imei) << Screen().Describe();
    EXPECT_LE(imei->box.right, testkit::kPhoneStrip.right) << Screen().Describe();
}

// Each letter tab's text stands inside its own tab, with room to spare on both sides.
TEST_F(LookJourney, EveryLetterTabsTextLiesInsideItsTab) {
    ASSERT_TRUE(TapToolButton(Screen(), View::AddressBook));
    ASSERT_TRUE(Screen().WaitFor(L"Berg, Anna")) << Screen().Describe();
    const wchar_t* const tabs[] = {L"#ab", L"cde", L"fgh", L"ijk", L"lmn",
                                   L"opq", L"rst", L"uvw", L"xyz"};
    for (int i = 0; i < kLetterTabs; ++i) {
        ASSERT_TRUE(Screen().WaitFor(tabs[i])) << Screen().Describe();
        const auto tab = RunEqualTo(Screen(), tabs[i]);
        ASSERT_TRUE(tab) << Screen().Describe();
        const auto window = Screen().FindControl(kFirstLetterTab + i);
        ASSERT_TRUE(window) << "tab " << i << "\n" << Screen().DescribeControls();
        EXPECT_GT(tab->box.left, window->left) << "tab " << i << "\n" << Screen().Describe();
        EXPECT_LT(tab->box.right, window->right) << "tab " << i << "\n" << Screen().Describe();
    }
}

// A Chinese message shows its own glyphs in the list row, not one empty box per character:
// the four characters' cells differ from each other.
TEST_F(LookJourney, AChineseMessageShowsItsGlyphsInTheListRow) {
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550198 你好世界"), "");
    ASSERT_TRUE(Screen().WaitFor(L"SMS received from")) << Screen().Describe();
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().WaitFor(L"你好世界")) << Screen().Describe();
    const auto row = RunEqualTo(Screen(), L"你好世界");
    ASSERT_TRUE(row) << Screen().Describe();
    const int cell = (row->box.right - row->box.left) / 4;
    ASSERT_GT(cell, 4);
    // The row's text is known when it is drawn; its pixels reach the one screen a moment later.
    std::vector<std::vector<bool>> glyphs(4);
    const bool inked = suite.Screen().WaitUntil([&] {
        const QImage screen = Screenshot(suite, "chinese");
        if (screen.isNull())
            return false;
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            glyphs[i].clear();
            for (int y = row->box.top; y < row->box.bottom; ++y)
                for (int x = row->box.left + i * cell; x < row->box.left + (i + 1) * cell; ++x) {
                    glyphs[i].push_back(qGray(screen.pixel(x, y)) < 100);
                    any = any || glyphs[i].back();
                }
        }
        return any;
    });
    ASSERT_TRUE(inked) << "the row shows no ink";
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(glyphs[i], glyphs[j]) << "characters " << i << " and " << j;
}

// The title bar keeps the program's name once the folder list has dropped down and closed.
TEST_F(LookJourney, TheTitleStaysAfterTheFolderListCloses) {
    const auto bar = TopBar();
    ASSERT_TRUE(bar) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().WaitForTextsIn(*bar, {L"Start", L"Kestrune GSM"})) << Screen().Describe();
    OpenFolder(L"Received SMS");
    EXPECT_TRUE(Screen().WaitForTextsIn(*bar, {L"Start", L"Kestrune GSM"})) << Screen().Describe();
}

// A message and a call write their moments alike: the list rows the time without seconds, the
// detail views the short date and that time, all as the user's locale writes them.
TEST_F(LookJourney, ListsAndDetailViewsWriteAMomentAlike) {
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550199 Hello"), "");
    ASSERT_TRUE(Screen().WaitFor(L"SMS received from")) << Screen().Describe();
    ASSERT_EQ(suite.Sim().Ctl("call +4670111222"), "");
    ASSERT_TRUE(Screen().WaitFor(L"Incoming Call")) << Screen().Describe();
    ASSERT_EQ(suite.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(Screen().WaitUntilGone(L"Incoming Call")) << Screen().Describe();

    // The row's time, then the detail view opened from the row.
    auto rowAndDetailAgree = [&](const std::wstring& row) {
        ASSERT_TRUE(Screen().WaitFor(row)) << Screen().Describe();
        const auto time = ShownTime(Screen());
        ASSERT_TRUE(time) << Screen().Describe();
        ASSERT_TRUE(Screen().Tap(row));
        EXPECT_TRUE(Screen().WaitFor(TodayAsShortDate() + L" " + *time)) << Screen().Describe();
    };
    OpenFolder(L"Received SMS");
    rowAndDetailAgree(L"Hello");
    Screen().Key(VK_RETURN);
    ASSERT_TRUE(Screen().WaitFor(L"+46705550199")) << Screen().Describe();
    ChooseFolder(L"Missed Calls");
    rowAndDetailAgree(L"+4670111222");
}

// A recipient typed into the composer shows in the same font as one picked from the contacts.
TEST_F(LookJourney, TypedAndPickedRecipientsShowInOneFont) {
    ASSERT_TRUE(TapToolButton(Screen(), View::Writer));
    ASSERT_TRUE(Screen().WaitFor(L"To:")) << Screen().Describe();
    ASSERT_TRUE(Screen().TapControl(kRecipientsField)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Type(L"+46701112233"));
    ASSERT_TRUE(Screen().WaitFor(L"+46701112233")) << Screen().Describe();
    const auto typed = RunEqualTo(Screen(), L"+46701112233");
    ASSERT_TRUE(typed) << Screen().Describe();

    ASSERT_TRUE(Screen().Tap(L"To:"));
    ASSERT_TRUE(Screen().Tap(L"Berg, Anna")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"ok"));
    const std::wstring both = L"+46701112233; +46 70 100 00 01";
    ASSERT_TRUE(Screen().WaitFor(both)) << Screen().Describe();
    const auto picked = RunEqualTo(Screen(), both);
    ASSERT_TRUE(picked) << Screen().Describe();
    EXPECT_EQ(picked->box.bottom - picked->box.top, typed->box.bottom - typed->box.top);
    EXPECT_EQ(picked->box.left, typed->box.left);
}

} // namespace
