// Calls: dialling, the far side's answers, incoming and waiting calls, holding, tones, keys.

#include "tools/phonesim/tests/SimHarness.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using phonesim::testing::MakeTempDir;
using phonesim::testing::Sim;
using phonesim::testing::WriteFile;

namespace {

// Plain substring test: text before or after the part does not matter, so a check on one answer
// line also passes when a final result follows it.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Call, DialWaitsForTheFarSideOnAGenericPhone) {
    struct Case {
        const char* farSide;
        const char* result;
        bool connected;
    };
    // Only "answer" leaves a call standing. "busy" and "noanswer" must remove it themselves, which
    // the empty call list at the end of the loop confirms. Each case gets a new simulator, so the
    // call is number 1 every time.
    for (const auto& c : {Case{"answer", "\r\nOK\r\n", true}, Case{"busy", "\r\nBUSY\r\n", false},
                          Case{"noanswer", "\r\nNO ANSWER\r\n", false}}) {
        SCOPED_TRACE(c.farSide);
        Sim sim;
        sim.At("ATE0;+COLP=1");
        // Written without waiting for a result: this phone stays silent until the far side acts,
        // and the controls that make it act come after this line.
        sim.Write("ATD+4670123;\r");
        EXPECT_EQ(sim.Drain(), "") << "no result before the far side acts";
        EXPECT_EQ(sim.Ctl("alert"), "");
        // A call is listed as number, direction, state, kind, telephone number. The states are
        // those of +CLCC: 0 active, 1 held, 2 dialling, 3 alerting, 4 incoming, 5 waiting. So
        // "alert" has moved the dial from 2 to 3; the 0 after it means voice.
        EXPECT_TRUE(Has(sim.Ctl("get calls"), "out 3 0 +4670123"));
        EXPECT_EQ(sim.Ctl(c.farSide), "");
        std::string result = sim.ReadFinal();
        EXPECT_TRUE(Has(result, c.result)) << result;
        if (c.connected) {
            EXPECT_TRUE(Has(result, "+COLP: \"+4670123\",145"));
            // Call 1, outgoing (0), active (0), voice (0), not in a conference (0). Type 145 goes
            // with a number that starts with "+", 129 with one that does not.
            EXPECT_TRUE(Has(sim.At("AT+CLCC"), "+CLCC: 1,0,0,0,0,\"+4670123\",145"));
            EXPECT_TRUE(Has(sim.At("AT+CPAS"), "+CPAS: 4"));
            EXPECT_EQ(sim.Ctl("hangup"), "");
            EXPECT_EQ(sim.ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
        }
        EXPECT_EQ(sim.Ctl("get calls"), "");
        // rfind with start position 0 can match only at the very beginning, so this asks whether
        // the answer starts with "ERROR".
        EXPECT_EQ(sim.Ctl("answer").rfind("ERROR", 0), 0u) << "nothing left to answer";
    }
}

TEST(Call, VendorReportsFollowTheCall) {
    Sim sim({"--profile", "t68"});
    sim.At("ATE0;*ECAM=1");
    EXPECT_EQ(sim.At("ATD5551234;"), "\r\nOK\r\n") << "OK at once on this phone";
    // The tail of the report serves as the stop mark, and the exact comparison proves that nothing
    // else came between the "OK" and the report.
    EXPECT_EQ(sim.ReadUntil("129\r\n"), "\r\n*ECAV: 1,1,1,08,0,\"5551234\",129\r\n");
    EXPECT_EQ(sim.Ctl("answer"), "");
    EXPECT_EQ(sim.ReadUntil("*ECAV: 1,3,1\r\n"), "\r\n*ECAV: 1,3,1\r\n");
    // The exact match also fixes the order: a report sent before the "OK" would be part of this
    // answer and fail the comparison. It has to be left for the next read.
    EXPECT_EQ(sim.At("AT+CHUP"), "\r\nOK\r\n");
    EXPECT_EQ(sim.ReadUntil(",16\r\n"), "\r\n*ECAV: 1,0,1,08,16\r\n") << "after the final result";

    // The report format belongs to the profile, which is given at the start, so each vendor needs
    // a simulator of its own.
    Sim eds({"--profile", "eds"});
    eds.At("ATE0;%CPI=1");
    eds.At("ATD5551234;");
    EXPECT_TRUE(Has(eds.ReadUntil("129\r\n"), "%CPI: 1,0,0,0,0,0,\"5551234\",129"));
    eds.Ctl("busy");
    // Reading up to "BUSY" collects all that came before it, so the report of the failed call has
    // to precede the final result.
    EXPECT_TRUE(Has(eds.ReadUntil("BUSY\r\n"), "%CPI: 1,1,"));

    Sim card({"--profile", "wirelesspack"});
    card.At("ATE0;_OCSCI=1");
    card.At("ATD5551234;");
    card.Ctl("answer");
    EXPECT_TRUE(Has(card.ReadUntil("_OCSC: 1,1,0,0,0\r\n"), "_OCSC: 1,1,0,0,0"));
}

TEST(Call, IncomingCallRingsWithTheCallerAndIsAnswered) {
    Sim sim;
    sim.At("ATE0;+CLIP=1;+CRC=1");
    EXPECT_EQ(sim.Ctl("call +46709998877"), "");
    // The stop mark is the end of the +CLIP line, so one read takes the ring and the caller
    // together and the comparison fixes their order.
    EXPECT_EQ(sim.ReadUntil(",,,,0\r\n"),
              "\r\n+CRING: VOICE\r\n\r\n+CLIP: \"+46709998877\",145,,,,0\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CPAS"), "+CPAS: 3"));
    // Direction 1 is incoming and state 4 is ringing. After "ATA" the same call shows state 0.
    EXPECT_TRUE(Has(sim.At("AT+CLCC"), "+CLCC: 1,1,4,0,0,\"+46709998877\",145"));
    // With +CRC off the ring changes from "+CRING: VOICE" to plain "RING" for the same call. This
    // simulator has no ring interval, so the next ring has to be asked for.
    sim.At("AT+CRC=0");
    EXPECT_EQ(sim.Ctl("ring"), "");
    EXPECT_TRUE(Has(sim.ReadUntil(",,,,0\r\n"), "\r\nRING\r\n"));
    EXPECT_EQ(sim.At("ATA"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CLCC"), "+CLCC: 1,1,0,0,0"));
    EXPECT_EQ(sim.At("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(sim.Ctl("get calls"), "");
    // The hang-up has emptied the call list, so "ATA" finds nothing to answer and ends with "NO
    // CARRIER".
    EXPECT_TRUE(Has(sim.At("ATA"), "NO CARRIER")) << "no call to answer";
}

TEST(Call, AutoAnswerAfterTheRingsOfS0) {
    Sim sim;
    // S0=2 answers on the second ring. The first comes with the call and must be followed by
    // silence; the second comes from the control and brings the "OK" with it, though no "ATA" was
    // sent.
    sim.At("ATE0;S0=2");
    sim.Ctl("call 5550000");
    EXPECT_TRUE(Has(sim.ReadUntil("RING\r\n"), "RING"));
    EXPECT_EQ(sim.Drain(), "");
    sim.Ctl("ring");
    EXPECT_EQ(sim.ReadUntil("OK\r\n"), "\r\nRING\r\n\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 in 0 0 5550000"));
}

// A waiting call rings again and again, as on a real line, so S0 answers on its own.
TEST(Call, RingRepeatsUntilS0Answers) {
    Sim sim({"--ring-interval", "50"});
    sim.At("ATE0;+CLIP=1;S0=3");
    sim.Ctl("call 5550000");
    const std::string ring = "\r\nRING\r\n\r\n+CLIP: \"5550000\",129,,,,0\r\n";
    // "OK" first appears when S0 answers, so this read spans the whole ringing phase: with S0=3
    // exactly three rings, each with its caller line, then the result.
    EXPECT_EQ(sim.ReadUntil("OK\r\n"), ring + ring + ring + "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 in 0 0 5550000"));
    // 300 ms is six intervals of 50 ms, long enough for a ring that had not been stopped to show.
    EXPECT_EQ(sim.Drain(300), "") << "an answered call rings no more";
}

TEST(Call, RingIntervalSetByControl) {
    Sim sim; // rings once until told otherwise
    sim.At("ATE0");
    sim.Ctl("call 5550000");
    EXPECT_EQ(sim.ReadUntil("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(sim.Drain(300), "");
    EXPECT_EQ(sim.Ctl("ring every 20"), "");
    // Each read stops at the first "RING", so two reads in a row prove that the ring repeats
    // rather than being sent once when the interval is set.
    EXPECT_EQ(sim.ReadUntil("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(sim.ReadUntil("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(sim.At("ATH"), "\r\nOK\r\n");
    // With 20 ms between rings one may cross the hang-up. It is thrown away here, so that the next
    // 300 ms, fifteen intervals, can be required to be silent.
    sim.Drain(100); // a ring already on its way
    EXPECT_EQ(sim.Drain(300), "") << "no call, no ring";
    // In turn: no interval, a word for the interval, a negative interval, and a word other than
    // "every".
    for (const char* bad : {"ring every", "ring every soon", "ring every -1", "ring now 5"})
        EXPECT_TRUE(Has(sim.Ctl(bad), "ERROR")) << bad;
}

// The ring line a modem would drive, as the terminal's comm layer reads it: up with each RING for
// half the ring interval, down when the call is answered; held by the control on request.
TEST(Call, TheRingLineRisesWithEachRingAndCanBeHeld) {
    // A long interval keeps both phases easy to see: about 1000 ms up and 1000 ms down, against a
    // reading every 5 ms.
    Sim sim({"--ring-interval", "2000"});
    struct stat terminal {};
    // The device number of the terminal names the record, as major.minor, so the path has to be
    // looked up before the file can be found.
    ASSERT_EQ(stat(sim.PtyPath().c_str(), &terminal), 0);
    // Where and how the terminal's comm layer looks for the lines of a pseudo-terminal's far end:
    // a record of the line word (ring indicator 0x40), the publisher and its count of rises.
    const std::string file = "/tmp/kv-tty-lines-" + std::to_string(getuid()) + "/" +
                             std::to_string(major(terminal.st_rdev)) + "." +
                             std::to_string(minor(terminal.st_rdev));
    // Read as raw bytes, so order and widths must match what is published: three fields of four
    // bytes, twelve in all, with no padding.
    struct Record {
        std::uint32_t lines;
        std::int32_t publisher;
        std::uint32_t rises;
    };
    // Opens the file anew on each call, so every reading is the current state. The record starts
    // zeroed: a missing file reads as line down but also fails the stream check. Comparing the
    // publisher with the simulator's process id keeps a record left by another process from
    // passing.
    const auto ringLine = [&] {
        Record record{};
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(&record), sizeof record);
        EXPECT_TRUE(in) << "no lines published in " << file;
        EXPECT_EQ(record.publisher, sim.Pid());
        return (record.lines & 0x40) != 0;
    };
    // Polls until the line has the wanted state and gives up with false after the guard time. The
    // line is read before the clock is checked, so a state already reached returns true at once.
    const auto waitRingLine = [&](bool on) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(phonesim::testing::kAnswerGuardMs);
        while (ringLine() != on) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    // This first reading also requires that the record is published before there is any call.
    EXPECT_FALSE(ringLine());
    sim.At("ATE0");
    sim.Ctl("call 5550000");
    EXPECT_EQ(sim.ReadUntil("RING\r\n"), "\r\nRING\r\n");
    // Each ring pulses the line: up, down between rings, up again.
    EXPECT_TRUE(waitRingLine(true));
    EXPECT_TRUE(waitRingLine(false));
    EXPECT_TRUE(waitRingLine(true));
    EXPECT_TRUE(Has(sim.At("ATA"), "\r\nOK\r\n"));
    EXPECT_TRUE(waitRingLine(false)) << "an answered call rings no more";

    // The call is answered and nothing rings, so from here the line moves by the control alone.
    EXPECT_EQ(sim.Ctl("ringline on"), "");
    EXPECT_TRUE(waitRingLine(true));
    EXPECT_EQ(sim.Ctl("ringline off"), "");
    EXPECT_TRUE(waitRingLine(false));
    EXPECT_EQ(sim.Ctl("ringline auto"), "");
    for (const char* bad : {"ringline", "ringline up", "ringline on now"})
        EXPECT_TRUE(Has(sim.Ctl(bad), "ERROR")) << bad;

    // The record goes with the simulator.
    sim.Ctl("fault close");
    // The record is removed as the simulator ends, so the check has to wait for the exit.
    sim.WaitExit();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// After the active call ends the waiting call rings, counting its own rings for S0.
TEST(Call, WaitingCallRingsWithItsOwnCount) {
    Sim sim;
    sim.At("ATE0;S0=2");
    sim.Ctl("call 5550001");
    sim.ReadUntil("RING\r\n");
    sim.Ctl("ring");
    sim.ReadUntil("OK\r\n"); // answered on the second ring
    // The first call is still active, so this one waits instead of ringing; the ring is expected
    // only once "ATH" has ended the first.
    sim.Ctl("call 5550002");
    EXPECT_EQ(sim.At("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(sim.ReadUntil("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(sim.Drain(), "") << "one ring of the new call is not yet two";
    // State 4 means the call is incoming and unanswered. Had the two rings of the first call been
    // counted on, S0=2 would have answered this one at its first ring.
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "in 4 0 5550002"));
}

TEST(Call, WaitingCallHoldAndSwap) {
    Sim sim;
    // Turns on the "+CCWA" code that announces a second caller during a call.
    sim.At("ATE0;+CCWA=1,1");
    sim.Write("ATD111;\r");
    sim.Ctl("answer");
    // Takes the dial's "OK" off the line; left there, it would stand in front of the "+CCWA" code
    // in the exact comparison below.
    sim.ReadFinal();
    EXPECT_EQ(sim.Ctl("call +222"), "");
    EXPECT_EQ(sim.ReadUntil("\r\n+CCWA: \"+222\",145,1\r\n"), "\r\n+CCWA: \"+222\",145,1\r\n");
    // +CHLD=2 holds the active call and takes the waiting one: 111 goes from state 0 to 1 and +222
    // becomes 0. Given again with one active and one held call, it swaps them.
    EXPECT_EQ(sim.At("AT+CHLD=2"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 out 1 0 111\n2 in 0 0 +222"));
    EXPECT_EQ(sim.At("AT+CHLD=2"), "\r\nOK\r\n") << "swap back";
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 out 0 0 111\n2 in 1 0 +222"));
    // +CHLD=3 joins the held call to the active one, which shows as 1 in the last field of +CLCC.
    EXPECT_EQ(sim.At("AT+CHLD=3"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CLCC"), "+CLCC: 2,1,0,0,1"));
    // Action 1 on call 2: only that call is released, and 111 remains active.
    EXPECT_EQ(sim.At("AT+CHLD=12"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 out 0 0 111"));
    EXPECT_TRUE(Has(sim.At("AT+CHLD=0"), "ERROR")) << "nothing held or waiting";
    EXPECT_EQ(sim.At("AT+CHLD=1"), "\r\nOK\r\n");
    EXPECT_EQ(sim.Ctl("get calls"), "");
    // Mode 2 asks for the status: 1 is active, and class 7 is the sum of voice 1, data 2 and fax
    // 4.
    EXPECT_TRUE(Has(sim.At("AT+CCWA=1,2"), "+CCWA: 1,7"));
}

TEST(Call, TonesInEveryFormAndVolume) {
    Sim sim;
    sim.At("ATE0;+CMEE=1");
    // Code 3 is "operation not allowed": tones need a call. The refused tone must not be recorded
    // either, or the list below would start with "11".
    EXPECT_TRUE(Has(sim.At("AT+VTS=1"), "+CME ERROR: 3")) << "no call";
    sim.Write("ATD123;\r");
    sim.Ctl("answer");
    sim.ReadFinal();
    // The same comma separates a tone from its duration in "2,100" and two tones in "7,8,9". The
    // forms yield 1, then 2 and 3, 4 to 6, 7 to 9, * and #, so the recorded list holds eleven
    // tones in order and no durations.
    for (const char* form : {"AT+VTS=1", "AT+VTS=2,100;+VTS=3,100", "AT+VTS=\"4,5,6\"",
                             "AT+VTS=7,8,9", "AT+VTS={*,20}", "AT+VTS=#"})
        EXPECT_EQ(sim.At(form), "\r\nOK\r\n") << form;
    EXPECT_EQ(sim.Ctl("get tones"), "123456789*#");
    EXPECT_TRUE(Has(sim.At("AT+VTS=\"X\""), "ERROR"));
    EXPECT_EQ(sim.At("AT+CLVL=5"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CLVL?"), "+CLVL: 5"));
    EXPECT_TRUE(Has(sim.At("AT+CLVL=6"), "+CME ERROR"));
}

TEST(Call, KeypadDialsLikeTheHandset) {
    Sim sim({"--profile", "t68"});
    sim.At("ATE0");
    // Releases the lock on the keypad before any key is pressed.
    EXPECT_EQ(sim.At("AT+CLCK=\"CS\",0"), "\r\nOK\r\n");
    EXPECT_EQ(sim.At("AT+CKPD=\"E\",0,0"), "\r\nOK\r\n");
    // The two numbers are press time and pause, in tenths of a second, so 20 is a press of two
    // seconds.
    EXPECT_EQ(sim.At("AT+CKPD=\"0\",20,0"), "\r\nOK\r\n") << "a long press of 0 gives +";
    // The digits follow the "+" already entered and S sends, so the number dialled is +4670123.
    // Its state is 2, as no far side has alerted yet.
    EXPECT_EQ(sim.At("AT+CKPD=\"4670123S\",0,10"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 out 2 0 +4670123"));
    EXPECT_EQ(sim.At("AT+CKPD=\"E\""), "\r\nOK\r\n");
    EXPECT_EQ(sim.Ctl("get calls"), "");
}

TEST(Call, DialErrorsAndTheDialLineAbortedByANewCommand) {
    Sim sim;
    sim.At("ATE0;+CMEE=1");
    EXPECT_TRUE(Has(sim.At("ATD;"), "ERROR"));
    // Code 27 stands for invalid characters in the dial string, here the "$"; code 26 below stands
    // for a dial string that is too long, here 60 digits.
    EXPECT_TRUE(Has(sim.At("ATD12$4;"), "+CME ERROR: 27"));
    EXPECT_TRUE(Has(sim.At("ATD" + std::string(60, '1') + ";"), "+CME ERROR: 26"));
    sim.Write("ATD123;\r");
    // The dial is still without a result when this line arrives. The exact match allows a single
    // "OK" for both commands, and the later drain shows that no late result follows for the dial.
    EXPECT_EQ(sim.At("ATH"), "\r\nOK\r\n") << "the hang-up ends the dial and answers itself";
    EXPECT_EQ(sim.Ctl("get calls"), "");
    EXPECT_EQ(sim.Drain(), "");
    sim.Ctl("fault lostnet");
    EXPECT_TRUE(Has(sim.At("ATD123;"), "NO CARRIER"));
}

TEST(Call, DataDialConnects) {
    Sim sim;
    sim.At("ATE0");
    // Without the closing semicolon this is a data call: it ends in "CONNECT" rather than "OK",
    // and the call list shows kind 1.
    sim.Write("ATD5550001\r");
    sim.Ctl("answer");
    EXPECT_TRUE(Has(sim.ReadFinal(), "CONNECT 9600"));
    EXPECT_TRUE(Has(sim.Ctl("get calls"), "1 out 0 1 5550001"));
}

} // namespace

namespace {

// The network ends a dial nobody answers after its time-out: the dial that waits for the far
// side gets "NO ANSWER", a phone that said "OK" at once reports "NO CARRIER" later.
TEST(Call, TheNetworkEndsADialNobodyAnswers) {
    struct Case {
        const char* profile;
        const char* firstAnswer; // before the time-out
        const char* end;
    };
    for (const auto& c : {Case{"generic", "", "\r\nNO ANSWER\r\n"},
                          Case{"dialok", "\r\nOK\r\n", "\r\nNO CARRIER\r\n"}}) {
        SCOPED_TRACE(c.profile);
        Sim sim({"--profile", c.profile});
        EXPECT_EQ(sim.Ctl("noanswer after 300"), "");
        sim.At("ATE0");
        sim.Write("ATD+4670123;\r");
        // A phone that stays silent skips this read, which would otherwise take the "NO ANSWER"
        // that the next read waits for.
        if (*c.firstAnswer != '\0') {
            EXPECT_TRUE(Has(sim.ReadFinal(), c.firstAnswer));
        }
        EXPECT_TRUE(Has(sim.ReadUntil(c.end), c.end));
        EXPECT_EQ(sim.Ctl("get calls"), "");
    }
}

TEST(Call, ThePhoneOfTheProfileAnswersAsItsKindDoes) {
    Sim always({"--profile", "cpaszero"});
    always.At("ATE0");
    EXPECT_EQ(always.Ctl("call +4670555"), "");
    EXPECT_TRUE(Has(always.At("AT+CPAS"), "+CPAS: 0\r\n")) << "a ringing call reads as idle";

    // Whatever the SIM asks for, the "+CPIN:" answer has no final result behind it.
    const std::string dir = MakeTempDir();
    const std::string locked = WriteFile(dir, "locked.state", "sim = SIM PIN\n");
    // A case without a state file starts with the default state and reads "READY".
    for (const auto& [state, code] : {std::pair<std::string, std::string>{"", "READY"},
                                      std::pair<std::string, std::string>{locked, "SIM PIN"}}) {
        SCOPED_TRACE(code);
        std::vector<std::string> args{"--profile", "multiband"};
        if (!state.empty())
            args.insert(args.end(), {"--state", state});
        Sim noOk(args);
        noOk.At("ATE0");
        // Written without waiting for a final result, since this profile sends none after the
        // "+CPIN:" line.
        noOk.Write("AT+CPIN?\r");
        EXPECT_TRUE(Has(noOk.ReadUntil("+CPIN: " + code + "\r\n"), "+CPIN: " + code));
        EXPECT_EQ(noOk.Drain(), "") << "no final result behind the answer";
    }

    Sim status;
    status.At("ATE0");
    // The order matters: the clock is set before it is read. The seconds are left out of the
    // match, so a clock that has moved on a little from 45 still passes.
    for (const auto& [command, answer] :
         {std::pair{"AT+CGATT?", "+CGATT: 1"}, std::pair{"AT+CBC", "+CBC: 0,"},
          std::pair{"AT+CCLK=\"09/08/18,19:11:45+00\"", "OK"},
          std::pair{"AT+CCLK?", "+CCLK: \"09/08/18,19:11:"}}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(Has(status.At(command), answer));
    }
}

} // namespace
