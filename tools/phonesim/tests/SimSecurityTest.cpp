// PIN, PUK and facility locks with their retry counters.

#include "tools/phonesim/tests/SimHarness.h"

namespace sim_security_test {

using phonesim::testing::Sim;
using phonesim::testing::WriteFile;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Arguments for a simulator whose SIM starts in the given state, with a known PIN and PUK. A
// caller that passes the same folder again writes to the same file name.
std::vector<std::string> LockedArgs(const std::string& dir, const std::string& sim = "SIM PIN") {
    return {"--state", WriteFile(dir, "state", "sim = " + sim + "\npin = 1234\npuk = 12345678\n")};
}

// A locked SIM blocks only what needs it. Phone book and messages are refused, each with the error
// of its own family (+CME 11, +CMS 311), while identification and +CREG answer; registration goes
// from 0 to 1 once the PIN is in.
TEST(SimSecurity, PinUnlocksAndCommandsWaitForIt) {
    std::string dir = phonesim::testing::MakeTempDir();
    Sim sim(LockedArgs(dir));
    sim.At("ATE0;+CMEE=1");
    EXPECT_TRUE(Has(sim.At("AT+CPIN?"), "+CPIN: SIM PIN"));
    EXPECT_TRUE(Has(sim.At("AT+CGMM"), "KV-100 GSM")) << "identification needs no PIN";
    EXPECT_TRUE(Has(sim.At("AT+CPBS?"), "+CME ERROR: 11"));
    EXPECT_TRUE(Has(sim.At("AT+CMGL=4"), "+CMS ERROR: 311"));
    EXPECT_TRUE(Has(sim.At("AT+CREG?"), "+CREG: 0,0"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN=\"1234\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN?"), "+CPIN: READY"));
    EXPECT_TRUE(Has(sim.At("AT+CREG?"), "+CREG: 0,1"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN=\"1234\""), "+CME ERROR: 3")) << "nothing is asked for";
}

TEST(SimSecurity, ThreeWrongPinsAskForThePukAndTenWrongPuksBlock) {
    std::string dir = phonesim::testing::MakeTempDir();
    Sim sim(LockedArgs(dir));
    sim.At("ATE0;+CMEE=1");
    // The third wrong PIN still answers 16, incorrect password; that the SIM now wants the PUK
    // shows only in the next query.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Has(sim.At("AT+CPIN=\"0000\""), "+CME ERROR: 16"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN?"), "+CPIN: SIM PUK"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN=\"1234\""), "+CME ERROR: 12")) << "the right PIN is too late";
    // The PUK form carries the new PIN as its second value. A wrong PUK uses up one of ten tries
    // and leaves the PIN as it was.
    EXPECT_TRUE(Has(sim.At("AT+CPIN=\"11111111\",\"4321\""), "+CME ERROR: 16"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN=\"12345678\",\"4321\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CPIN?"), "+CPIN: READY"));
    // The 3 and 10 are the tries left for PIN and PUK, full again after the unlocking; 4321 is the
    // PIN set with the PUK.
    EXPECT_TRUE(Has(sim.Ctl("get sim"), "READY 3 10 1 4321")) << "new PIN, counters reset";

    // Starts at the PUK stage, so the ten tries need no wrong PINs first. After them even the
    // query fails with 13, SIM failure, and the right PUK no longer helps.
    Sim blocked(LockedArgs(dir, "SIM PUK"));
    blocked.At("ATE0;+CMEE=1");
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Has(blocked.At("AT+CPIN=\"00000000\",\"1111\""), "+CME ERROR: 16"));
    EXPECT_TRUE(Has(blocked.At("AT+CPIN?"), "+CME ERROR: 13"));
    EXPECT_TRUE(Has(blocked.At("AT+CPIN=\"12345678\",\"1111\""), "+CME ERROR: 13"))
        << "blocked for good";
}

TEST(SimSecurity, UsedUpSimIsAnErrorOrReportedAsBlockedByProfile) {
    std::string dir = phonesim::testing::MakeTempDir();
    auto args = LockedArgs(dir, "BLOCKED");
    // Sim takes its arguments by value, so the list can be extended below for the second
    // simulator, which gets the same SIM state and differs only by its profile.
    Sim failing(args);
    failing.At("ATE0;+CMEE=1");
    EXPECT_TRUE(Has(failing.At("AT+CPIN?"), "+CME ERROR: 13"));

    args.push_back("--profile");
    args.push_back(WriteFile(dir, "reporting.profile", "name = reporting\nblocked_sim = report\n"));
    Sim reporting(args);
    reporting.At("ATE0;+CMEE=1");
    // The profile changes only how the query tells of the blocked SIM; entering a PUK fails with
    // 13 as before.
    EXPECT_TRUE(Has(reporting.At("AT+CPIN?"), "+CPIN: BLOCKED\r\n\r\nOK"));
    EXPECT_TRUE(Has(reporting.At("AT+CPIN=\"12345678\",\"1111\""), "+CME ERROR: 13"));
}

// Here the SIM starts unlocked with PIN 1234. The order matters: the PIN can be changed only while
// its lock is on, so the lock is switched on first.
TEST(SimSecurity, LockQueryEnableDisableAndPasswordChange) {
    Sim sim;
    sim.At("ATE0;+CMEE=1");
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",2"), "+CLCK: 0"));
    EXPECT_TRUE(Has(sim.At("AT+CPWD=\"SC\",\"1234\",\"5678\""), "+CME ERROR: 3"))
        << "no PIN change while the lock is off";
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",1,\"9999\""), "+CME ERROR: 16"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",1,\"1234\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",2"), "+CLCK: 1"));
    EXPECT_TRUE(Has(sim.At("AT+CPWD=\"SC\",\"1234\",\"5678\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CPWD=\"SC\",\"5678\",\"12\""), "+CME ERROR: 3")) << "too short";
    // Accepting 5678 proves that the change took effect and that the refused change to "12" left
    // it alone.
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",0,\"5678\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"SC\",2"), "+CLCK: 0"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"CS\",0"), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"XX\",2"), "+CME ERROR: 4"));
    // Call barring has a password of its own: 0000 is accepted here although the PIN is 5678.
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"AO\",1,\"0000\""), "\r\nOK\r\n"));
    EXPECT_TRUE(Has(sim.At("AT+CLCK=\"AO\",2"), "+CLCK: 1"));
    // Wrong PINs through +CLCK count as well.
    for (int i = 0; i < 3; ++i)
        sim.At("AT+CLCK=\"SC\",2,\"0000\"");
    // The lock is off, so these try to switch it on. Three wrong PINs are as many as +CPIN allows,
    // and the SIM asks for the PUK without any +CPIN attempt.
    sim.At("AT+CLCK=\"SC\",1,\"0000\"");
    sim.At("AT+CLCK=\"SC\",1,\"0000\"");
    sim.At("AT+CLCK=\"SC\",1,\"0000\"");
    EXPECT_TRUE(Has(sim.At("AT+CPIN?"), "+CPIN: SIM PUK"));
}

} // namespace

} // namespace sim_security_test
