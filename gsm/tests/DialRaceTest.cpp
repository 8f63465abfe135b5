// A phone whose far side answers a dial at once: the "OK" comes right behind the echo of "ATD"
// (and the call list then shows the call active). Old fault: the call state was set only after the
// dialling thread had read the echo, so the reader sometimes saw that "OK" first and queued it; one
// exchange then gave "connected" in one run and "set-up" for good in the next.

#include "gsm/tests/GSMDeviceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

using gsm::testing::GSMDeviceFixture;
using gsm::testing::kCodeState;
using gsm::testing::Posted;

namespace {

class DialRaceTest : public GSMDeviceFixture {
protected:
    bool OpenOnSetUp() const override { return false; }

    void SetUp() override {
        GSMDeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        statePath = std::string(::testing::TempDir()) + "/kv-dialrace-" + std::to_string(getpid()) +
                    ".state";
        std::ofstream(statePath) << "dial_outcome = answer\n";
        StartPhone("generic", {"--state", statePath});
        ASSERT_TRUE(Open());
    }

    void TearDown() override {
        GSMDeviceFixture::TearDown();
        if (!statePath.empty())
            std::remove(statePath.c_str());
    }

    std::string statePath;
};

TEST_F(DialRaceTest, AnAnswerRightBehindTheDialGivesOneResultEveryTime) {
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(device->execute_call(L"+46701234567", CALLTYPE_VOICE, false)) << round;
        Posted post;
        ASSERT_TRUE(WaitForPost(kCodeState, post)) << round;
        EXPECT_EQ(post.value, STATE_SETUP) << round;
        ASSERT_TRUE(QueryTakenDial()) << round;
        ASSERT_TRUE(WaitForState(STATE_CONNECTED)) << round;
        EXPECT_EQ(device->GetState(), STATE_CONNECTED) << round;
        EXPECT_EQ(device->GetCallDirection(), DIRECTION_OUTGOING) << round;
        ASSERT_TRUE(device->execute_hangup()) << round;
        ASSERT_TRUE(WaitForState(STATE_IDLE)) << round;
        DrainPosts();
    }
}

} // namespace
