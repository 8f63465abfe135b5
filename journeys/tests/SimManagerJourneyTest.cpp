// The SIM manager beside the phone program, as a user meets it: started first, it holds the
// phone's line on the extra channel; the phone program started next names it on its strip and
// logs on as soon as the SIM manager is closed.

#include "tools/testkit/ProgramProcess.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(SimManagerJourney, ASimManagerStartedFirstIsNamedAndThePhoneLogsOnWhenItCloses) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_TRUE(suite.Phone().WaitFor(L"Ready")) << suite.Phone().Describe();
    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();

    // The installed SIM manager connects on the extra channel and reads both phone books.
    testkit::ProgramProcess program(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    auto& cardvale = suite.Program("cardvale");
    ASSERT_TRUE(cardvale.WaitFor(L"Phone: 0/200")) << cardvale.Describe();

    ASSERT_TRUE(suite.StartPhoneProgram()) << suite.Failure();
    auto& phone = suite.Phone();
    EXPECT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Used by Cardvale", L"Not ready"}))
        << phone.Describe();

    // File > Exit in the SIM manager gives the line back.
    ASSERT_TRUE(cardvale.Tap(L"File")) << cardvale.Describe();
    ASSERT_TRUE(cardvale.Tap(L"Exit")) << cardvale.Describe();
    EXPECT_TRUE(program.Exited(testkit::kScreenGuardMs));
    EXPECT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    suite.Sim().Ctl("call +46701000001");
    EXPECT_TRUE(phone.WaitFor(L"Incoming Call")) << phone.Describe();
    suite.Sim().Ctl("hangup");
}

} // namespace
