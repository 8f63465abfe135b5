// Data mode after "CONNECT": the far end echoes, "+++" between two silences goes back to
// command mode, "ATH" hangs up there, and a far end that drops sends "NO CARRIER"; with a data
// rate set the network answers a data dial itself and carries traffic at that rate.

#include "tools/phonesim/Phone.h"
#include "tools/phonesim/tests/SimHarness.h"

#include <algorithm>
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

// With a rate the network sends its download, asks for the upload with '^' bytes and echoes
// nothing; the call connects without an answer from a far side.
TEST(DataMode, ARateCarriesTrafficBothWays) {
    Sim sim;
    sim.At("ATE0");
    ASSERT_EQ(sim.Ctl("datarate 2000 500"), "");
    sim.Write("ATD*99#\r");
    ASSERT_EQ(sim.ReadUntil("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    // Two seconds of traffic: 4000 bytes, a quarter of them requests for the upload.
    std::string received;
    while (received.size() < 4000) {
        const std::string more = sim.ReadUntil(std::string(1, '\x01'), 300);
        ASSERT_FALSE(more.empty()) << "the traffic stopped after " << received.size();
        received += more;
    }
    const auto requests = std::count(received.begin(), received.end(), '^');
    EXPECT_EQ(requests + std::count(received.begin(), received.end(), '.'),
              static_cast<long>(received.size()))
        << "only traffic, no echo";
    EXPECT_NEAR(static_cast<double>(requests) / static_cast<double>(received.size()), 0.25, 0.05);
    sim.Write("^^^^");
    EXPECT_EQ(sim.Ctl("datarate 0 0"), "");
    EXPECT_EQ(sim.Ctl("hangup"), "");
    const std::string rest = sim.ReadUntil("NO CARRIER\r\n");
    EXPECT_NE(rest.find("NO CARRIER"), std::string::npos);
}

// Old fault: the rate's clock ran from the moment it was set, so a call connected seconds later
// began with the whole time since as one burst (megabytes for a monitor to count in its first
// second). The phone's clock is the test's.
TEST(DataMode, TheFirstSecondCarriesTheSetRate) {
    constexpr int kRate = 6000;
    phonesim::Phone phone(phonesim::Profile{}, phonesim::InitialState{});
    phone.SetNow(0);
    ASSERT_EQ(phone.Control("datarate " + std::to_string(kRate) + " 0"), "OK");
    phone.SetNow(20000); // the user connects twenty seconds later
    phone.Receive("ATE0\rATD*99#\r");
    std::string out;
    for (const auto& chunk : phone.TakeOutput())
        out += chunk.data;
    ASSERT_NE(out.find("CONNECT"), std::string::npos) << out;
    ASSERT_TRUE(phone.InDataMode());
    long long traffic = std::count(out.begin(), out.end(), '.');
    for (long long now = 20000; now < 21000; now += 10) {
        phone.SetNow(now);
        phone.Tick();
        for (const auto& chunk : phone.TakeOutput())
            traffic += std::count(chunk.data.begin(), chunk.data.end(), '.');
    }
    EXPECT_NEAR(static_cast<double>(traffic), kRate, kRate * 0.2);
}

std::string Output(phonesim::Phone& phone) {
    std::string out;
    for (const auto& chunk : phone.TakeOutput())
        out += chunk.data;
    return out;
}

// A voice call during a data call: the line carries data, so the phone tells of the caller
// by its ring line alone, writes nothing into the data, keeps a caller who gives up in its
// missed calls, and rings a caller still waiting once the data call is over.
TEST(DataMode, ACallerDuringADataCallRingsByTheRingLineOnly) {
    phonesim::Phone phone(phonesim::Profile{}, phonesim::InitialState{});
    phone.Receive("ATE0;+CLIP=1\rATD5551234\r");
    ASSERT_EQ(phone.Control("answer"), "OK");
    ASSERT_NE(Output(phone).find("CONNECT"), std::string::npos);
    ASSERT_TRUE(phone.InDataMode());

    const unsigned rings = phone.RingsSent();
    ASSERT_EQ(phone.Control("call +46701112222"), "OK");
    EXPECT_TRUE(phone.Ringing());
    EXPECT_GT(phone.RingsSent(), rings) << "the ring line pulses";
    ASSERT_EQ(phone.Control("hangup 2"), "OK");
    EXPECT_EQ(Output(phone), "") << "nothing inside the data";
    EXPECT_TRUE(phone.InDataMode());
    EXPECT_NE(phone.Control("get book MC").find("+46701112222"), std::string::npos);

    ASSERT_EQ(phone.Control("call +46703334444"), "OK");
    ASSERT_EQ(phone.Control("hangup 1"), "OK"); // the far end of the data call
    const std::string after = Output(phone);
    EXPECT_NE(after.find("NO CARRIER"), std::string::npos) << after;
    EXPECT_NE(after.find("RING", after.find("NO CARRIER")), std::string::npos) << after;
    EXPECT_NE(after.find("+CLIP: \"+46703334444\""), std::string::npos) << after;
}

} // namespace
