#pragma once

// The phone simulator on a real pseudo-terminal for engine tests, from the test kit: a fresh
// device root, a phonesim process of the chosen profile, "COM1:" mapped to its terminal, and
// its control channel. Tests derive from PhoneSimFixture (or hold a PhoneSim themselves).
//
//   class MyTest : public gsm::testing::PhoneSimFixture {};
//   TEST_F(MyTest, Rings) { ASSERT_TRUE(Sim().Ctl("call +4670123").empty()); ... }
//   RestartPhone("t68");   // another profile, same device root, COM1: mapped again

#include "platform/win/Comm.h"
#include "tools/testkit/Handheld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gsm::testing {

using PhoneSim = testkit::PhoneSimulator;
constexpr int kSimGuardMs = testkit::kGuardMs;

class PhoneSimFixture : public ::testing::Test {
protected:
    // The profile SetUp starts; override for a whole test suite of another phone.
    virtual std::string Profile() const { return "generic"; }

    void SetUp() override { StartPhone(Profile()); }

    // Ends the running simulator (if any) and starts one of `profile` on COM1:.
    void StartPhone(const std::string& profile, const std::vector<std::string>& extraArgs = {}) {
        ASSERT_TRUE(handheld.StartPhone(profile, extraArgs))
            << "phonesim did not start with profile " << profile;
    }
    void RestartPhone(const std::string& profile) { StartPhone(profile); }

    PhoneSim& Sim() { return handheld.Sim(); }
    const std::filesystem::path& DeviceRoot() const { return handheld.Root(); }

    static constexpr const wchar_t* kPortName = testkit::kPhonePort;

private:
    testkit::Handheld handheld{""};
};

} // namespace gsm::testing
