// The SIM manager beside the phone program, as a user meets it: started first, it holds the
// phone's line on the extra channel; the phone program started next names it on its strip and
// logs on as soon as the SIM manager is closed. With a phone slow to answer, its progress popup
// blinks while the SIM manager waits on the phone.

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/ProgramProcess.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

// True while the screen shows one of the progress popup's steps of a connection.
bool PopupShows(testkit::ProgramScreen& screen) {
    for (const testkit::ScreenText& run : screen.Texts())
        for (const wchar_t* step :
             {L"Connecting to phone.", L"Phone device found.", L"Reading phone numbers"})
            if (run.text.rfind(step, 0) == 0)
                return true;
    return false;
}

// Waits until the popup has gone through a whole blink: shown, hidden, shown again.
bool PopupBlinks(testkit::ProgramScreen& screen) {
    int phase = 0;
    return screen.WaitUntil([&] {
        const bool shown = PopupShows(screen);
        if ((phase == 0 && shown) || (phase == 1 && !shown) || (phase == 2 && shown))
            ++phase;
        return phase == 3;
    });
}

TEST(SimManagerJourney, ASimManagerStartedFirstIsNamedAndThePhoneLogsOnWhenItCloses) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();

    // The installed SIM manager connects on the extra channel and reads both phone books.
    testkit::ProgramProcess program(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();

    ASSERT_TRUE(suite.StartPhoneProgram()) << suite.Failure();
    EXPECT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Used by Cardvale", L"Not ready"}))
        << screen.Describe();

    // File > Exit in the SIM manager gives the line back. Its window lies under the phone
    // program's, and the handheld has no task switcher to bring it up: tapped on its own screen.
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    auto& cardvale = suite.Program("cardvale");
    ASSERT_TRUE(cardvale.Tap(L"File")) << cardvale.Describe();
    ASSERT_TRUE(cardvale.Tap(L"Exit")) << cardvale.Describe();
    EXPECT_TRUE(program.Exited(testkit::kScreenGuardMs));
    EXPECT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    suite.Sim().Ctl("call +46701000001");
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    suite.Sim().Ctl("hangup");
}

} // namespace

namespace {

TEST(SimManagerJourney, ItsProgressPopupBlinksWhileItWaitsOnASlowPhone) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();

    // Every answer of the phone comes 1.5 s late: the SIM manager's connection and reading
    // keep its window's thread in one AT transaction after another.
    suite.Sim().Ctl("fault slow 1500");
    testkit::ProgramProcess program(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(PopupBlinks(screen)) << screen.Describe();

    // The phone answers at once again: the reading ends with both phone books read.
    suite.Sim().Ctl("fault clear");
    EXPECT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();
}

} // namespace
