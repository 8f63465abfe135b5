// Data mode after "CONNECT": the far end echoes, "+++" between two silences goes back to
// command mode, "ATH" hangs up there, and a far end that drops sends "NO CARRIER".

#include "tools/phonesim/tests/SimHarness.h"

#include <chrono>
#include <thread>

using phonesim::testing::Sim;

namespace {

constexpr int kGuardMs = 150;

void Connect(Sim& sim) {
    sim.At("ATE0");
    ASSERT_EQ(sim.Ctl("escapeguard " + std::to_string(kGuardMs)), "");
    sim.Write("ATD5551234\r");
    ASSERT_EQ(sim.Ctl("answer"), "");
    ASSERT_EQ(sim.ReadUntil("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
}

// The escape needs silence on the line; this is the line's rule, not a wait for a result.
void Silence() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kGuardMs + 50));
}

TEST(DataMode, FarEndEchoesAndPlusesInsideDataStayData) {
    Sim sim;
    Connect(sim);
    sim.Write("hello AT\r");
    EXPECT_EQ(sim.ReadUntil("AT\r"), "hello AT\r") << "commands are data now";
    sim.Write("a+++b");
    EXPECT_EQ(sim.ReadUntil("b"), "a+++b");
    // Four pluses after a silence are no escape either.
    Silence();
    sim.Write("++++");
    EXPECT_EQ(sim.ReadUntil("++++"), "++++");
}

TEST(DataMode, GuardedEscapeThenHangUp) {
    Sim sim;
    Connect(sim);
    sim.Write("data");
    EXPECT_EQ(sim.ReadUntil("data"), "data");
    Silence();
    sim.Write("+++");
    EXPECT_EQ(sim.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_NE(sim.At("AT+CPAS").find("+CPAS: 4"), std::string::npos) << "still in the call";
    EXPECT_EQ(sim.At("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(sim.Ctl("get calls"), "");
    EXPECT_NE(sim.At("AT+CPAS").find("+CPAS: 0"), std::string::npos);
}

TEST(DataMode, EscapeWithoutTheClosingSilenceIsData) {
    Sim sim;
    Connect(sim);
    Silence();
    sim.Write("+++x");
    EXPECT_EQ(sim.ReadUntil("x"), "+++x");
    EXPECT_EQ(sim.Drain(kGuardMs * 2), "") << "no OK";
}

TEST(DataMode, FarEndDropEndsDataMode) {
    Sim sim;
    Connect(sim);
    EXPECT_EQ(sim.Ctl("hangup"), "");
    EXPECT_EQ(sim.ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n") << "commands again";
}

} // namespace
