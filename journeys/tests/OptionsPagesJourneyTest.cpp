// Pages of Options... as a user pages to them: the System Info page's report of the phone and
// the suite, and the Toolbar page choosing which views have a button on the tool bar and in
// which order.

#include "ToolBar.h"

#include "tools/testkit/Suite.h"

#include "platform/base/TextCodec.h"
#include "platform/ui/Input.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using journeys::TapToolButton;
using journeys::View;

// The settings' title strip: the page's title, and the drawn arrow at its right that pages on.
constexpr RECT kPageTitle{24, 26, 216, 48};
constexpr int kNextPageX = 228;
constexpr int kNextPageY = 37;
// The report's multi-line field on the System Info page.
constexpr RECT kReport{0, 76, 218, 220};

bool OpenOptions(testkit::ProgramScreen& phone) {
    return phone.Tap(L"Menu") && phone.Tap(L"Options...") && phone.WaitFor(L"Settings");
}

std::wstring PageTitle(testkit::ProgramScreen& phone) {
    const auto titles = phone.TextsIn(kPageTitle);
    return titles.empty() ? std::wstring() : titles.front();
}

// Pages on with the title strip's arrow until the page titled `title` shows. A title is read
// once drawn: while the strip repaints it has none. A tap on the arrow right after the Call
// Divert page appeared is sometimes not taken (the page turns with no second tap when the
// first comes later): the arrow is tapped again when the page stays, as a user would.
bool ShowPage(testkit::ProgramScreen& phone, const std::wstring& title) {
    std::wstring shown;
    const auto titleOtherThan = [&](const std::wstring& before, int guardMs) {
        return journeys::PollUntil(
            [&] {
                shown = PageTitle(phone);
                return !shown.empty() && shown != before;
            },
            guardMs);
    };
    if (!titleOtherThan(std::wstring(), testkit::kScreenGuardMs))
        return false;
    for (int page = 0; page < 16 && shown != title; ++page) {
        const std::wstring before = shown;
        bool turned = false;
        for (int tap = 0; tap < 3 && !turned; ++tap)
            turned = phone.Tap(kNextPageX, kNextPageY) && titleOtherThan(before, 4000);
        if (!turned)
            return false;
    }
    return shown == title;
}

// Pixels of the composed screen in the tool pictures' key colour, which a picture drawn as the
// tool bar draws it never shows; -1 when the screen cannot be read.
int KeyColouredPixels(testkit::Suite& suite, const std::string& name) {
    constexpr QRgb kToolPictureKey = 0xFF00FF;
    const std::string shot = (suite.Root() / (name + ".png")).string();
    if (!suite.Screen().Save(shot))
        return -1;
    const QImage image(QString::fromStdString(shot));
    if (image.isNull())
        return -1;
    int keyed = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            keyed += (image.pixel(x, y) & 0xFFFFFF) == kToolPictureKey;
    return keyed;
}

// The line shown right below `heading` in the report (blank lines are no runs).
std::wstring Below(const std::vector<std::wstring>& lines, const std::wstring& heading) {
    auto found = std::find(lines.begin(), lines.end(), heading);
    return found != lines.end() && found + 1 != lines.end() ? *(found + 1) : L"<none>";
}

class OptionsPagesJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
        ASSERT_TRUE(OpenOptions(Phone())) << Phone().Describe();
    }
    testkit::ProgramScreen& Phone() { return suite.Phone(); }

    testkit::Suite suite;
};

TEST_F(OptionsPagesJourney, SystemInfoReportsTheProductThePhoneAndEveryService) {
    ASSERT_TRUE(ShowPage(Phone(), L"System Info")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Display")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"System Information")) << Phone().Describe();
    // Each line as it is drawn: the values are read once the field shows them all.
    const auto under = [&](const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
        journeys::PollUntil([&] {
            const auto lines = Phone().TextsIn(kReport);
            return std::all_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
                return Below(lines, pair.first) == pair.second;
            });
        });
        const auto lines = Phone().TextsIn(kReport);
        for (const auto& [heading, value] : pairs)
            EXPECT_EQ(Below(lines, heading), value) << Phone().Describe();
    };
    under({{L"- Product -", L"Kestrune GSM"}, {L"- Version -", L"3.2"}});

    // The rest lies below the field's end: the cursor keys move through it.
    ASSERT_TRUE(Phone().Tap(L"3.2")) << Phone().Describe();
    const auto scrollTo = [&](const std::function<bool(const std::wstring&)>& wanted) {
        for (int line = 0; line < 120; ++line) {
            const auto lines = Phone().TextsIn(kReport);
            if (std::any_of(lines.begin(), lines.end(), wanted))
                return true;
            if (!Phone().Key(VK_DOWN))
                return false;
        }
        return false;
    };
    ASSERT_TRUE(scrollTo([](const std::wstring& line) { return line == L"1.00"; }))
        << Phone().Describe();
    // The phone simulator's answers, each under its heading.
    under({{L"- IMEI -", L"351234567890123"},
           {L"- Manufacturer -", L"Kestrune"},
           {L"- Model -", L"KV-100 GSM"},
           {L"- Revision -", L"1.00"}});

    // Every plug-in of the shipped registry names itself and its build.
    for (const std::wstring service :
         {L"Dialpad: ", L"Address Book: ", L"Box Manager: ", L"Message Writer: "})
        EXPECT_TRUE(scrollTo([&](const std::wstring& line) { return line.starts_with(service); }))
            << platform::ToUtf8(service) << "\n"
            << Phone().Describe();
}

// The Toolbar page lists the views with a button, ticked when the button shows, in the
// buttons' order.
TEST_F(OptionsPagesJourney, TheToolbarPageOrdersAndDropsButtonsAndTheChoiceIsKept) {
    constexpr RECT kServices{0, 50, 155, 165};
    const std::vector<std::wstring> shipped = {L"Dialpad", L"Address Book", L"Box Manager",
                                               L"Message Writer"};
    const std::vector<std::wstring> chosen = {L"Box Manager", L"Dialpad", L"Address Book",
                                              L"Message Writer"};
    ASSERT_TRUE(ShowPage(Phone(), L"Toolbar")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitForTextsIn(kServices, shipped)) << Phone().Describe();
    // The preview shows the buttons' pictures over its strip, as the tool bar does.
    EXPECT_EQ(KeyColouredPixels(suite, "toolbar-page"), 0) << suite.Root() / "toolbar-page.png";
    // The box manager's button moves to the front.
    ASSERT_TRUE(Phone().Tap(L"Box Manager")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Up")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitForTextsIn(
        kServices, {L"Dialpad", L"Box Manager", L"Address Book", L"Message Writer"}))
        << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Up")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitForTextsIn(kServices, chosen)) << Phone().Describe();
    // The dialpad loses its button: the tick box left of its name.
    const std::optional<RECT> dialpad = Phone().Find(L"Dialpad");
    ASSERT_TRUE(dialpad) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(dialpad->left - 13, (dialpad->top + dialpad->bottom) / 2));
    ASSERT_TRUE(Phone().Tap(L"OK")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitUntilGone(L"Settings")) << Phone().Describe();

    // The tool bar now starts with the box manager, then the address book.
    const auto buttonsShow = [&] {
        return TapToolButton(Phone(), View::Keypad) && Phone().WaitFor(L"Voicebox") &&
               TapToolButton(Phone(), View::AddressBook) && Phone().WaitFor(L"Berg, Anna");
    };
    EXPECT_TRUE(buttonsShow()) << Phone().Describe();

    // And so after the next start, where the page shows the choice again.
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    EXPECT_TRUE(buttonsShow()) << Phone().Describe();
    ASSERT_TRUE(OpenOptions(Phone())) << Phone().Describe();
    ASSERT_TRUE(ShowPage(Phone(), L"Toolbar")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitForTextsIn(kServices, chosen)) << Phone().Describe();
}

} // namespace
