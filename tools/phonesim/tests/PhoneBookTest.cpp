// Phone books and call forwarding.

#include "tools/phonesim/tests/SimHarness.h"

namespace phone_book_test {

using phonesim::testing::Lines;
using phonesim::testing::Sim;
using phonesim::testing::WriteFile;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The steps build on one another: the state file fills place 2, the writes fill 3 and then 1, and
// the later listings, searches and the deletion count on exactly those entries.
TEST(PhoneBook, WriteReadFindDeleteRoundTrip) {
    std::string dir = phonesim::testing::MakeTempDir();
    Sim sim({"--state", WriteFile(dir, "state", "entry SM 2 +4670111 145 \"Ann\"\n")});
    sim.At("ATE0;+CMEE=1;+CSCS=\"GSM\"");
    EXPECT_TRUE(Has(sim.At("AT+CPBS=\"SM\";+CPBS?"), "+CPBS: \"SM\",1,100"));
    EXPECT_TRUE(Has(sim.At("AT+CPBR=?"), "+CPBR: (1-100),20,14"));
    // Error 27 is an invalid character in the number. The entry is refused as a whole, and the
    // same place is written properly next.
    EXPECT_EQ(sim.At("AT+CPBW=3,\"+46 70-222\",145,\"Bob\""), "\r\n+CME ERROR: 27\r\n");
    EXPECT_EQ(sim.At("AT+CPBW=3,\"+4670222\",145,\"Bob\""), "\r\nOK\r\n");
    // Without an index the phone picks the place: 2 came from the state file and 3 was just
    // written, so Bert lands in 1.
    EXPECT_EQ(sim.At("AT+CPBW=,\"0701234\",129,\"Bert\""), "\r\nOK\r\n") << "first free place";
    EXPECT_EQ(Lines(sim.At("AT+CPBR=1,5")),
              (std::vector<std::string>{"+CPBR: 1,\"0701234\",129,\"Bert\"",
                                        "+CPBR: 2,\"+4670111\",145,\"Ann\"",
                                        "+CPBR: 3,\"+4670222\",145,\"Bob\"", "OK"}));
    // The lower-case "b" finds both Bert and Bob, so the search ignores case; Ann is left out.
    EXPECT_EQ(Lines(sim.At("AT+CPBF=\"b\"")),
              (std::vector<std::string>{"+CPBF: 1,\"0701234\",129,\"Bert\"",
                                        "+CPBF: 3,\"+4670222\",145,\"Bob\"", "OK"}));
    EXPECT_EQ(sim.At("AT+CPBW=3"), "\r\nOK\r\n");
    EXPECT_EQ(sim.At("AT+CPBR=3"), "\r\nOK\r\n") << "an empty place lists nothing";
    // A search without a hit is an error (22, not found), unlike reading an empty place within the
    // range.
    EXPECT_EQ(sim.At("AT+CPBF=\"Bob\""), "\r\n+CME ERROR: 22\r\n");
    // Names in the chosen character set.
    sim.At("AT+CSCS=\"UCS2\"");
    // Fourteen hex digits are three and a half UCS2 characters, hence error 25. The twelve digits
    // of the next line are 00C5 0073 0061, "Åsa", which the control channel shows as UTF-8.
    EXPECT_EQ(sim.At("AT+CPBW=4,\"123\",129,\"00C50073006100\""), "\r\n+CME ERROR: 25\r\n");
    EXPECT_EQ(sim.At("AT+CPBW=4,\"123\",129,\"00C500730061\""), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CPBR=4"), "+CPBR: 4,\"123\",129,\"00C500730061\""));
    EXPECT_TRUE(Has(sim.Ctl("get book SM"), "4 123 Åsa"));
}

// The limits are those +CPBR=? reports for the SIM book: places 1 to 100, 20 digits, 14 letters.
// Each is overstepped by one, and each has its own error: 21 for the index, 24 for the name, 26
// for the number.
TEST(PhoneBook, LimitsAndBooks) {
    Sim sim;
    sim.At("ATE0;+CMEE=1");
    EXPECT_TRUE(Has(sim.At("AT+CPBS=?"), "\"FD\""));
    EXPECT_EQ(sim.At("AT+CPBR=0"), "\r\n+CME ERROR: 21\r\n");
    EXPECT_EQ(sim.At("AT+CPBR=101"), "\r\n+CME ERROR: 21\r\n");
    EXPECT_EQ(sim.At("AT+CPBW=1,\"123\",129,\"" + std::string(15, 'x') + "\""),
              "\r\n+CME ERROR: 24\r\n");
    EXPECT_EQ(sim.At("AT+CPBW=1,\"" + std::string(21, '1') + "\",129,\"x\""),
              "\r\n+CME ERROR: 26\r\n");
    EXPECT_EQ(sim.At("AT+CPBS=\"ME\";+CPBW=1,\"" + std::string(40, '1') + "\",129,\"x\""),
              "\r\nOK\r\n")
        << "the phone's own book is larger";
    EXPECT_EQ(sim.At("AT+CPBS=\"QQ\""), "\r\n+CME ERROR: 4\r\n");
    // Written without waiting for an answer, since only the entry in the list of dialled numbers
    // matters here; ATH then ends the call attempt.
    sim.Write("ATD5551111;\r");
    sim.At("ATH");
    EXPECT_TRUE(Has(sim.At("AT+CPBS=\"LD\";+CPBR=1"), "+CPBR: 1,\"5551111\",129,\"\""))
        << "dialled numbers are kept";
    // "LD" is still the chosen book from the line before, and a terminal may not write to it.
    EXPECT_EQ(sim.At("AT+CPBW=2,\"1\",129,\"x\""), "\r\n+CME ERROR: 3\r\n");
    Sim module({"--profile", "mc35"});
    EXPECT_TRUE(Has(module.At("AT+CMEE=1;+CPBS=\"ME\""), "+CME ERROR: 4"));
}

// The first parameter is the reason (0 unconditional, 2 no reply, 4 all of them), the second the
// action: 0 disable, 1 enable, 2 query, 3 register, 4 erase.
TEST(CallForwarding, RegisterQueryEnableDisableErase) {
    Sim sim;
    sim.At("ATE0;+CMEE=1");
    // Nothing is registered, so one line answers for all classes: 7 is voice 1, data 2 and fax 4
    // together.
    EXPECT_EQ(Lines(sim.At("AT+CCFC=0,2")), (std::vector<std::string>{"+CCFC: 0,7", "OK"}));
    // No number type is given; the leading "+" makes it 145, as the query shows.
    EXPECT_EQ(sim.At("AT+CCFC=0,3,\"+4670777\""), "\r\nOK\r\n");
    EXPECT_EQ(Lines(sim.At("AT+CCFC=0,2,,,1")),
              (std::vector<std::string>{"+CCFC: 1,1,\"+4670777\",145", "OK"}));
    EXPECT_EQ(sim.At("AT+CCFC=2,3,\"0701\",129,1,,,25"), "\r\nOK\r\n");
    EXPECT_EQ(Lines(sim.At("AT+CCFC=2,2")),
              (std::vector<std::string>{"+CCFC: 1,1,\"0701\",129,,,25", "OK"}));
    // Disabling keeps the number: the query shows nothing active, yet the later enable needs no
    // number and brings +4670777 back. Only the erase forgets it, after which the same enable
    // fails.
    EXPECT_EQ(sim.At("AT+CCFC=0,0"), "\r\nOK\r\n");
    EXPECT_EQ(Lines(sim.At("AT+CCFC=0,2")), (std::vector<std::string>{"+CCFC: 0,7", "OK"}));
    EXPECT_EQ(sim.At("AT+CCFC=0,1,,,1"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CCFC=0,2"), "+CCFC: 1,1,\"+4670777\",145"));
    EXPECT_EQ(sim.At("AT+CCFC=4,4"), "\r\nOK\r\n") << "erase all";
    EXPECT_EQ(Lines(sim.At("AT+CCFC=2,2")), (std::vector<std::string>{"+CCFC: 0,7", "OK"}));
    EXPECT_EQ(sim.At("AT+CCFC=0,1,,,1"), "\r\n+CME ERROR: 3\r\n") << "nothing to enable";
    // Reason 4 stands for a group, so it can be erased but not queried.
    EXPECT_EQ(sim.At("AT+CCFC=4,2"), "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(sim.At("AT+CCFC=0,3,\"12a\""), "\r\n+CME ERROR: 27\r\n");
    sim.Ctl("reg 0");
    EXPECT_EQ(sim.At("AT+CCFC=0,2"), "\r\n+CME ERROR: 30\r\n");
}

} // namespace

} // namespace phone_book_test
