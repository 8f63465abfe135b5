// Pages of Options... as a user pages to them: the System Info page's report of the phone and
// the suite, and the Toolbar page choosing which views have a button on the tool bar and in
// which order.

#include "ToolBar.h"

#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/SettingsPages.h"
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
using journeys::ToolButtonName;
using journeys::View;

// The System Info page's report, a multi-line field, and the Toolbar page's list of views.
constexpr int kReportField = 1135;
constexpr int kServicesList = 1203;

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

// The settings' title strip, with its page arrows, lies under the monitor's strip, which the
// shared start closes.
class OptionsPagesJourney : public testkit::ScreenJourney {
protected:
    void SetUp() override {
        ScreenJourney::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testkit::OpenSettings(Screen())) << Screen().Describe();
    }
    // The area of a control of the page shown, once it shows.
    RECT ControlArea(int id) {
        Screen().WaitForControl(id);
        return Screen().FindControl(id).value_or(RECT{});
    }
};

TEST_F(OptionsPagesJourney, SystemInfoReportsTheProductThePhoneAndEveryService) {
    ASSERT_TRUE(testkit::ShowSettingsPage(Screen(), L"System Info")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Display")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"System Information")) << Screen().Describe();
    const RECT report = ControlArea(kReportField);
    // Each line as it is drawn: the values are read once the field shows them all.
    const auto under = [&](const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
        Screen().WaitUntil([&] {
            const auto lines = Screen().TextsIn(report);
            return std::all_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
                return Below(lines, pair.first) == pair.second;
            });
        });
        const auto lines = Screen().TextsIn(report);
        for (const auto& [heading, value] : pairs)
            EXPECT_EQ(Below(lines, heading), value) << Screen().Describe();
    };
    under({{L"- Product -", L"Kestrune GSM"}, {L"- Version -", L"3.2"}});

    // The rest lies below the field's end: the cursor keys move through it.
    ASSERT_TRUE(Screen().Tap(L"3.2")) << Screen().Describe();
    // A key is taken a moment after it is pressed, so the field may scroll a line past where
    // the lines wanted first showed.
    const auto scrollTo = [&](const std::function<bool(const std::vector<std::wstring>&)>& wanted) {
        for (int line = 0; line < 120; ++line) {
            if (wanted(Screen().TextsIn(report)))
                return true;
            if (!Screen().Key(VK_DOWN))
                return false;
        }
        return false;
    };
    // The phone simulator's answers, each under its heading, the two lines seen together. A
    // second look could find a late key scrolled the value to the field's edge.
    for (const auto& pair :
         std::vector<std::pair<std::wstring, std::wstring>>{{L"- IMEI -", L"351234567890123"},
                                                            {L"- Manufacturer -", L"Kestrune"},
                                                            {L"- Model -", L"KV-100 GSM"},
                                                            {L"- Revision -", L"1.00"}}) {
        ASSERT_TRUE(scrollTo([&](const std::vector<std::wstring>& lines) {
            return Below(lines, pair.first) == pair.second;
        })) << platform::ToUtf8(pair.first)
            << "\n"
            << Screen().Describe();
    }

    // Every plug-in of the shipped registry names itself and its build.
    for (const std::wstring service :
         {L"Dialpad: ", L"Address Book: ", L"Box Manager: ", L"Message Writer: "})
        EXPECT_TRUE(scrollTo([&](const std::vector<std::wstring>& lines) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::wstring& line) { return line.starts_with(service); });
        })) << platform::ToUtf8(service)
            << "\n"
            << Screen().Describe();
}

// The Toolbar page lists the views with a button, ticked when the button shows, in the
// buttons' order.
TEST_F(OptionsPagesJourney, TheToolbarPageOrdersAndDropsButtonsAndTheChoiceIsKept) {
    const std::vector<std::wstring> shipped = {L"Dialpad", L"Address Book", L"Box Manager",
                                               L"Message Writer"};
    const std::vector<std::wstring> chosen = {L"Box Manager", L"Dialpad", L"Address Book",
                                              L"Message Writer"};
    ASSERT_TRUE(testkit::ShowSettingsPage(Screen(), L"Toolbar")) << Screen().Describe();
    const RECT services = ControlArea(kServicesList);
    ASSERT_TRUE(Screen().WaitForTextsIn(services, shipped)) << Screen().DescribeControls();
    // The preview shows the buttons' pictures over its strip, as the tool bar does.
    EXPECT_EQ(KeyColouredPixels(suite, "toolbar-page"), 0) << suite.Root() / "toolbar-page.png";
    // The box manager's button moves to the front.
    ASSERT_TRUE(Screen().Tap(L"Box Manager")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Up")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitForTextsIn(
        services, {L"Dialpad", L"Box Manager", L"Address Book", L"Message Writer"}))
        << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Up")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitForTextsIn(services, chosen)) << Screen().Describe();
    // The dialpad loses its button: the tick box between the list's edge and its name.
    const std::optional<RECT> dialpad = Screen().Find(L"Dialpad");
    ASSERT_TRUE(dialpad) << Screen().Describe();
    ASSERT_TRUE(
        Screen().Tap((services.left + dialpad->left) / 2, (dialpad->top + dialpad->bottom) / 2));
    ASSERT_TRUE(Screen().Tap(L"OK")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitUntilGone(L"Settings")) << Screen().Describe();

    // The tool bar now starts with the box manager, then the address book; the dialpad has
    // no button.
    const auto buttonsShow = [&] {
        const auto inOrder = [&] {
            const auto boxes = Screen().FindControl(ToolButtonName(View::Boxes));
            const auto contacts = Screen().FindControl(ToolButtonName(View::AddressBook));
            return boxes && contacts && boxes->left < contacts->left &&
                   !Screen().FindControl(ToolButtonName(View::Keypad));
        };
        // The bar is laid out again once the settings have closed.
        return Screen().WaitUntil(inOrder) && TapToolButton(Screen(), View::Boxes) &&
               Screen().WaitFor(L"Voicebox") && TapToolButton(Screen(), View::AddressBook) &&
               Screen().WaitFor(L"Berg, Anna");
    };
    EXPECT_TRUE(buttonsShow()) << Screen().DescribeControls();

    // And so after the next start, where the page shows the choice again.
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
    EXPECT_TRUE(buttonsShow()) << Screen().DescribeControls();
    ASSERT_TRUE(testkit::OpenSettingsPage(Screen(), L"Toolbar")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitForTextsIn(ControlArea(kServicesList), chosen)) << Screen().Describe();
}

} // namespace
