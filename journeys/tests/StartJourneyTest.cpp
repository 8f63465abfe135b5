// The suite's start as a user sees it in the terminal: nothing but what the run command prints.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StartJourney, AStartPrintsNoWarnings) {
    // As from a service or a bare terminal session, which has no runtime folder.
    unsetenv("XDG_RUNTIME_DIR");
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The monitor's status page, with its colour, is drawn by now.
    ASSERT_TRUE(screen.WaitFor(L"Sent: 0 bytes")) << screen.Describe();
    for (const std::string& output : {suite.PhoneProgramOutput(), suite.BootedProgramsOutput()})
        EXPECT_EQ(output, "");
}

} // namespace
