// Calls as a user meets them: the phone program and every shipped plug-in installed and booted,
// used through the screen and the handheld's buttons only.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace {

TEST(CallJourney, AnIncomingCallFromAContactShowsHerNameAndTheButtonsAnswerAndEndIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    suite.Sim().Ctl("call +46701000001"); // Anna Berg's mobile, in the sample contacts
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Incoming Call", L"Berg, Anna"}))
        << screen.Describe();

    screen.Key(VK_TTALK);
    // The strip's own line: the monitor's strip shows "Connected: 00:00:00" all along.
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATA"));

    screen.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();
    EXPECT_EQ(suite.Sim().Ctl("get calls"), "");
}

// The box view's list of calls, above the phone's strip.
constexpr int kBoxListId = 1301;

// A row's time ("9:41", "09:41", "4:14 PM"): every call row shows one, whatever else it shows.
bool IsRowTime(std::wstring text) {
    if (text.ends_with(L" AM") || text.ends_with(L" PM"))
        text.resize(text.size() - 3);
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != colon && !std::iswdigit(text[i]))
            return false;
    return true;
}

// Waits until the phone was asked its state after what the log holds now: every notice the
// phone caused until then has reached the programs.
bool PolledAgain(testkit::Suite& suite) {
    const size_t since = suite.Sim().Log().size();
    return journeys::PollUntil(
        [&] { return suite.Sim().Log().find("<- AT+CPAS", since) != std::string::npos; });
}

void OpenCallLog(testkit::ProgramScreen& screen) {
    ASSERT_TRUE(screen.Tap(L"Menu")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Box Manager")) << screen.Describe();
}

// Old fault: the hang-up's OK, read while the dial was in set-up, raised a second call without
// a number, and the call log kept two rows for the one call.
TEST(CallJourney, AnOutgoingCallEndedBeforeTheAnswerLeavesOneCallLogRow) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(screen.Type(L"0702222222"));
    ASSERT_TRUE(screen.WaitFor(L"0702222222")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("dialling 0702222222"));
    ASSERT_TRUE(screen.Key(VK_TEND));
    ASSERT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    ASSERT_TRUE(PolledAgain(suite));

    OpenCallLog(screen);
    ASSERT_TRUE(screen.WaitFor(L"0702222222")) << screen.Describe();
    const auto callRows = screen.FindControl(kBoxListId);
    ASSERT_TRUE(callRows) << screen.DescribeControls();
    int rows = 0;
    for (const std::wstring& text : screen.TextsIn(*callRows))
        rows += IsRowTime(text);
    EXPECT_EQ(rows, 1) << screen.Describe();
}

} // namespace
