// What the screens look like: texts whole where the handheld places them, glyphs for every
// script, one way of writing a moment, the title bar kept; read from the recorded texts, and
// from the pixels where the texts cannot tell.

#include "journeys/tests/ToolBar.h"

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
// The tool bar under the views, with the services' pictures.
constexpr int kToolbarTop = 300;
// The title bar along the top of the screen.
constexpr RECT kTitleBar{0, 0, 240, 26};
// The profile box beside the volume.
constexpr RECT kProfileBox{118, 270, 178, 296};
// The box view's folder list, and its drop-down.
constexpr POINT kFolderHeader{100, 36};
// The address book's letter tabs: nine of 27 pixels, the last up to the screen's edge.
constexpr int kTabWidth = 27;
constexpr int kScreenWidth = 240;

QImage Screenshot(testkit::Suite& suite, const std::string& name) {
    const std::string shot = suite.Root().string() + "/" + name + ".png";
    if (!suite.Phone().Save(shot))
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
    journeys::PollUntil([&] {
        for (const testkit::ScreenText& run : screen.Texts())
            if (times.count(run.text) != 0) {
                shown = run.text;
                return true;
            }
        return false;
    });
    return shown;
}

class LookJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    }
    testkit::ProgramScreen& Phone() { return suite.Phone(); }

    // The box view (from another view) on a folder chosen from its folder list.
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(TapToolButton(Phone(), View::Boxes));
        ChooseFolder(folder);
    }
    void ChooseFolder(const std::wstring& folder) {
        ASSERT_TRUE(Phone().Tap(kFolderHeader.x, kFolderHeader.y));
        ASSERT_TRUE(Phone().Tap(folder)) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitUntilGone(L"Calls w. note")) << Phone().Describe();
    }

    testkit::Suite suite;
};

TEST_F(LookJourney, TheToolBarsPicturesShowTheBarThroughTheirBackground) {
    const QImage screen = Screenshot(suite, "look");
    ASSERT_FALSE(screen.isNull());
    int keyed = 0;
    for (int y = kToolbarTop; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            keyed += (screen.pixel(x, y) & 0xFFFFFF) == kMagenta;
    EXPECT_EQ(keyed, 0);
}

// The profile's name shows whole in its narrow box, and "*#06#" shows the whole IMEI inside
// the phone strip.
TEST_F(LookJourney, TheProfileAndTheImeiShowWhole) {
    ASSERT_TRUE(Phone().WaitForTextsIn(kProfileBox, {L"Normal"})) << Phone().Describe();

    ASSERT_TRUE(Phone().Tap(L"Menu"));
    ASSERT_TRUE(Phone().Tap(L"Dialpad"));
    ASSERT_TRUE(Phone().WaitUntilGone(L"Address Book")) << Phone().Describe();
    for (const wchar_t* key : {L"*", L"#", L"0", L"6", L"#"})
        ASSERT_TRUE(Phone().Tap(key)) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"IMEI 351234567890123")) << Phone().Describe();
    const auto imei = RunEqualTo(Phone(), L"IMEI 351234567890123");
    ASSERT_TRUE(imei) << Phone().Describe();
    EXPECT_LE(imei->box.right, testkit::kPhoneStrip.right) << Phone().Describe();
}

// Each letter tab's text stands inside its own tab, with room to spare on both sides.
TEST_F(LookJourney, EveryLetterTabsTextLiesInsideItsTab) {
    ASSERT_TRUE(TapToolButton(Phone(), View::AddressBook));
    ASSERT_TRUE(Phone().WaitFor(L"Berg, Anna")) << Phone().Describe();
    const wchar_t* const tabs[] = {L"#ab", L"cde", L"fgh", L"ijk", L"lmn",
                                   L"opq", L"rst", L"uvw", L"xyz"};
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(Phone().WaitFor(tabs[i])) << Phone().Describe();
        const auto tab = RunEqualTo(Phone(), tabs[i]);
        ASSERT_TRUE(tab) << Phone().Describe();
        const int left = i * kTabWidth;
        const int right = std::min(left + kTabWidth, kScreenWidth);
        EXPECT_GT(tab->box.left, left) << "tab " << i << "\n" << Phone().Describe();
        EXPECT_LT(tab->box.right, right) << "tab " << i << "\n" << Phone().Describe();
    }
}

// A Chinese message shows its own glyphs in the list row, not one empty box per character:
// the four characters' cells differ from each other.
TEST_F(LookJourney, AChineseMessageShowsItsGlyphsInTheListRow) {
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550198 你好世界"), "");
    ASSERT_TRUE(Phone().WaitFor(L"SMS received from")) << Phone().Describe();
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().WaitFor(L"你好世界")) << Phone().Describe();
    const auto row = RunEqualTo(Phone(), L"你好世界");
    ASSERT_TRUE(row) << Phone().Describe();
    const QImage screen = Screenshot(suite, "chinese");
    ASSERT_FALSE(screen.isNull());
    const int cell = (row->box.right - row->box.left) / 4;
    ASSERT_GT(cell, 4);
    std::vector<std::vector<bool>> glyphs(4);
    for (int i = 0; i < 4; ++i)
        for (int y = row->box.top; y < row->box.bottom; ++y)
            for (int x = row->box.left + i * cell; x < row->box.left + (i + 1) * cell; ++x)
                glyphs[i].push_back(qGray(screen.pixel(x, y)) < 100);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(glyphs[i], glyphs[j]) << "characters " << i << " and " << j;
}

// The title bar keeps the program's name once the folder list has dropped down and closed.
TEST_F(LookJourney, TheTitleStaysAfterTheFolderListCloses) {
    ASSERT_TRUE(Phone().WaitForTextsIn(kTitleBar, {L"Start", L"Kestrune GSM"}))
        << Phone().Describe();
    OpenFolder(L"Received SMS");
    EXPECT_TRUE(Phone().WaitForTextsIn(kTitleBar, {L"Start", L"Kestrune GSM"}))
        << Phone().Describe();
}

// A message and a call write their moments alike: the list rows the time without seconds, the
// detail views the short date and that time, all as the user's locale writes them.
TEST_F(LookJourney, ListsAndDetailViewsWriteAMomentAlike) {
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550199 Hello"), "");
    ASSERT_TRUE(Phone().WaitFor(L"SMS received from")) << Phone().Describe();
    ASSERT_EQ(suite.Sim().Ctl("call +4670111222"), "");
    ASSERT_TRUE(Phone().WaitFor(L"Incoming Call")) << Phone().Describe();
    ASSERT_EQ(suite.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(Phone().WaitUntilGone(L"Incoming Call")) << Phone().Describe();

    // The row's time, then the detail view opened from the row.
    auto rowAndDetailAgree = [&](const std::wstring& row) {
        ASSERT_TRUE(Phone().WaitFor(row)) << Phone().Describe();
        const auto time = ShownTime(Phone());
        ASSERT_TRUE(time) << Phone().Describe();
        ASSERT_TRUE(Phone().Tap(row));
        EXPECT_TRUE(Phone().WaitFor(TodayAsShortDate() + L" " + *time)) << Phone().Describe();
    };
    OpenFolder(L"Received SMS");
    rowAndDetailAgree(L"Hello");
    Phone().Key(VK_RETURN);
    ASSERT_TRUE(Phone().WaitFor(L"+46705550199")) << Phone().Describe();
    ChooseFolder(L"Missed Calls");
    rowAndDetailAgree(L"+4670111222");
}

// A recipient typed into the composer shows in the same font as one picked from the contacts.
TEST_F(LookJourney, TypedAndPickedRecipientsShowInOneFont) {
    ASSERT_TRUE(TapToolButton(Phone(), View::Writer));
    ASSERT_TRUE(Phone().WaitFor(L"To:")) << Phone().Describe();
    const auto to = RunEqualTo(Phone(), L"To:");
    ASSERT_TRUE(to) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(to->box.right + 60, (to->box.top + to->box.bottom) / 2));
    ASSERT_TRUE(Phone().Type(L"+46701112233"));
    ASSERT_TRUE(Phone().WaitFor(L"+46701112233")) << Phone().Describe();
    const auto typed = RunEqualTo(Phone(), L"+46701112233");
    ASSERT_TRUE(typed) << Phone().Describe();

    ASSERT_TRUE(Phone().Tap(L"To:"));
    ASSERT_TRUE(Phone().Tap(L"Berg, Anna")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"ok"));
    const std::wstring both = L"+46701112233; +46 70 100 00 01";
    ASSERT_TRUE(Phone().WaitFor(both)) << Phone().Describe();
    const auto picked = RunEqualTo(Phone(), both);
    ASSERT_TRUE(picked) << Phone().Describe();
    EXPECT_EQ(picked->box.bottom - picked->box.top, typed->box.bottom - typed->box.top);
    EXPECT_EQ(picked->box.left, typed->box.left);
}

} // namespace
