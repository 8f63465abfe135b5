// Call divert set, queried and erased against the phone simulator.

#include "gsm/CallForwarding.h"
#include "gsm/tests/GSMDeviceFixture.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

using gsm::testing::GSMDeviceFixture;

class CallForwardingTest : public GSMDeviceFixture {};

TEST_F(CallForwardingTest, NothingForwardedGivesOneInactiveResult) {
    CCallForwarding forwarding(device);
    // +CCFC: 0,7: nothing forwarded for voice, data and fax; class 7 contains voice.
    ASSERT_TRUE(forwarding.Query(CCallForwarding::UNCONDITIONAL, -1));
    ASSERT_EQ(forwarding.GetQueryResultCount(), 1);
    QUERY_STRUCT result;
    // The second argument is a class mask and not an index: 1 asks for voice, which the reported 7
    // (1 voice + 2 data + 4 fax) contains.
    ASSERT_TRUE(forwarding.GetQueryResult(&result, 1));
    EXPECT_TRUE(result.bNotActive);
    EXPECT_EQ(result.nClass, 7);
    EXPECT_STREQ(result.szNumber, L"");
}

TEST_F(CallForwardingTest, RegisterThenQueryThenErase) {
    CCallForwarding forwarding(device);
    // Blanks and dashes are removed from the number before it is sent, and the leading '+' is
    // kept. The time of -1 is left out of the command.
    ASSERT_TRUE(forwarding.Register(CCallForwarding::MOBILE_BUSY, L"+46 70-123 45 67", 1, -1));
    EXPECT_TRUE(Sim().WaitForLog("AT+CCFC=1,3,\"+46701234567\",,1"));

    ASSERT_TRUE(forwarding.Query(CCallForwarding::MOBILE_BUSY, 1));
    QUERY_STRUCT result;
    ASSERT_TRUE(forwarding.GetQueryResult(&result, 1));
    EXPECT_FALSE(result.bNotActive);
    EXPECT_EQ(result.nClass, 1);
    // An international number comes back with exactly one '+'.
    EXPECT_STREQ(result.szNumber, L"+46701234567");
    // 145 is the type of an international number; the number without '+' in the next test comes
    // back as 129.
    EXPECT_EQ(result.nNumberType, 145);

    // A copy keeps the results and its own device reference.
    CCallForwarding copy(forwarding);
    EXPECT_EQ(copy.GetQueryResultCount(), 1);

    ASSERT_TRUE(forwarding.Delete(CCallForwarding::MOBILE_BUSY, 1));
    // Mode 4 erases. The number and its type are left empty, but their commas stay so that the
    // class remains the fifth argument.
    EXPECT_TRUE(Sim().WaitForLog("AT+CCFC=1,4,,,1"));
    ASSERT_TRUE(forwarding.Query(CCallForwarding::MOBILE_BUSY, 1));
    ASSERT_TRUE(forwarding.GetQueryResult(&result, 1));
    EXPECT_TRUE(result.bNotActive);
}

TEST_F(CallForwardingTest, NoReplyCarriesItsTime) {
    CCallForwarding forwarding(device);
    ASSERT_TRUE(forwarding.Register(CCallForwarding::NO_REPLY, L"0701234567", 1, 20));
    // The time is the eighth argument, so the type and the two subaddress fields are sent empty to
    // hold their places. When the divert is read back, the empty subaddress fields become 0.
    EXPECT_TRUE(Sim().WaitForLog("AT+CCFC=2,3,\"0701234567\",,1,,,20"));
    // Seven fields with empty subaddress fields.
    ASSERT_TRUE(forwarding.Query(CCallForwarding::NO_REPLY, 1));
    QUERY_STRUCT result;
    ASSERT_TRUE(forwarding.GetQueryResult(&result, 1));
    EXPECT_EQ(result.nTime, 20);
    EXPECT_EQ(result.nSubaddress, 0);
    EXPECT_EQ(result.nSubaddressType, 0);
    EXPECT_STREQ(result.szNumber, L"0701234567");
    EXPECT_EQ(result.nNumberType, 129);
}

TEST_F(CallForwardingTest, CommandFormsOfRegisterAndSwitches) {
    CCallForwarding forwarding(device);
    struct Case {
        int reason;
        const wchar_t* number;
        int cls;
        int time;
        const char* sent;
    };
    // Shows which arguments are written. With class and time both -1 the command stops after the
    // number; a time of 0 adds two commas but no value; 15 is written in eighth place behind four
    // empty fields. The line feed in the first two rows checks that nothing follows.
    const Case cases[] = {
        {0, L"0701234567", -1, -1, "AT+CCFC=0,3,\"0701234567\"\n"},
        {3, L"0701234567", -1, 0, "AT+CCFC=3,3,\"0701234567\",,\n"},
        {2, L"0701234567", -1, 15, "AT+CCFC=2,3,\"0701234567\",,,,,15"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(forwarding.Register(static_cast<CCallForwarding::REASON>(c.reason), c.number,
                                        c.cls, c.time));
        EXPECT_TRUE(Sim().WaitForLog(c.sent)) << c.sent;
    }
    // Disable sends mode 0 and Enable mode 1, neither with a number. A class of -1 ends the
    // command after the mode, while class 1 needs the empty number and type fields before it.
    EXPECT_TRUE(forwarding.Disable(CCallForwarding::UNCONDITIONAL, -1));
    EXPECT_TRUE(Sim().WaitForLog("AT+CCFC=0,0\n"));
    EXPECT_TRUE(forwarding.Enable(CCallForwarding::UNCONDITIONAL, 1));
    EXPECT_TRUE(Sim().WaitForLog("AT+CCFC=0,1,,,1"));
}

TEST_F(CallForwardingTest, RefusedNumbersAndRejectedRequestsAnswerFalse) {
    CCallForwarding forwarding(device);
    // A quote would end the quoted number and start further arguments.
    EXPECT_FALSE(forwarding.Register(CCallForwarding::UNCONDITIONAL, L"0701\",7,\"9", -1, -1));
    EXPECT_FALSE(forwarding.Register(CCallForwarding::UNCONDITIONAL, L"", -1, -1));
    // Both numbers were refused before anything was sent; the two requests below reach the network
    // and are turned down there.
    EXPECT_EQ(Sim().Log().find("AT+CCFC=0,3"), std::string::npos);
    // The network refuses a no-reply time out of range.
    EXPECT_FALSE(forwarding.Register(CCallForwarding::NO_REPLY, L"0701234567", 1, 99));
    // A query of reason 4 is not allowed by the network.
    EXPECT_FALSE(forwarding.Query(CCallForwarding::ALL, 1));
    // A failed query leaves no results behind.
    EXPECT_EQ(forwarding.GetQueryResultCount(), 0);
}

TEST_F(CallForwardingTest, ClassMaskDecidesTheResult) {
    // A temporary object sets the divert and another one queries it: the setting lives in the
    // network, not in the object.
    ASSERT_TRUE(
        CCallForwarding(device).Register(CCallForwarding::UNCONDITIONAL, L"0701234567", 4, -1));
    CCallForwarding forwarding(device);
    // Only fax (class 4) is forwarded: a voice query finds nothing to report but keeps the line.
    EXPECT_FALSE(forwarding.Query(CCallForwarding::UNCONDITIONAL, 4 | 1) &&
                 forwarding.GetQueryResult(nullptr, 1));
    ASSERT_TRUE(forwarding.Query(CCallForwarding::UNCONDITIONAL, 4));
    EXPECT_EQ(forwarding.GetQueryResultCount(), 1);
    QUERY_STRUCT result;
    // Results are picked by class. The one held is for fax (4), so asking for voice (1) answers
    // false with class 0, although the result count is 1; asking for 4 finds it.
    EXPECT_FALSE(forwarding.GetQueryResult(&result, 1));
    EXPECT_EQ(result.nClass, 0);
    EXPECT_TRUE(forwarding.GetQueryResult(&result, 4));
}

// An object made without a device can be called, and its operations answer false.
TEST(CallForwardingNoDeviceTest, EveryOperationAnswersFalse) {
    CCallForwarding forwarding;
    EXPECT_FALSE(forwarding.Query(CCallForwarding::UNCONDITIONAL, 1));
    EXPECT_FALSE(forwarding.Register(CCallForwarding::UNCONDITIONAL, L"0701234567", -1, -1));
    EXPECT_FALSE(forwarding.Enable(CCallForwarding::UNCONDITIONAL, -1));
    QUERY_STRUCT result;
    // Set to 5 beforehand to show that a failed GetQueryResult clears the caller's structure
    // instead of leaving old values in it.
    result.nClass = 5;
    EXPECT_FALSE(forwarding.GetQueryResult(&result, -1));
    EXPECT_EQ(result.nClass, 0);
}
