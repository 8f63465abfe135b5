// A phone whose SIM message memory is full drops every new message: the user reads it on the
// phone strip of the installed phone program.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// "Hi" from +46701234567, already read.
constexpr const char* kPdu = "00040B916407214365F700009910112100004002C834";
constexpr int kSimSlots = 20; // the simulator's SIM

TEST(MessageMemoryJourney, AFullSimShowsOnThePhoneStrip) {
    const std::string state =
        ::testing::TempDir() + "/kv-fullsim-" + std::to_string(getpid()) + ".state";
    {
        std::ofstream file(state);
        for (int index = 1; index <= kSimSlots; ++index)
            file << "sms SM " << index << " 1 " << kPdu << "\n";
    }
    testkit::Suite suite({.profile = "generic", .simulatorArguments = {"--state", state}});
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    EXPECT_TRUE(screen.WaitFor(L"Message memory full")) << screen.Describe();
    screen.Save(::testing::TempDir() + "/kv-fullsim.png");
    std::remove(state.c_str());
}

} // namespace
