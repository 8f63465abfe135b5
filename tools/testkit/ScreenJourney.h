#pragma once

// The start most journeys share: the suite installed and started, the phone logged on
// ("Ready"), and the data monitor's strip closed by its close box, as a user closes it to reach
// what lies below it (folder selectors, recipients, letter tabs, the lists' top rows).

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace testkit {

class ScreenJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
        ASSERT_TRUE(suite.HideMonitorStrip()) << Screen().DescribeControls();
    }
    ProgramScreen& Screen() { return suite.Screen(); }

    Suite suite;
};

} // namespace testkit
