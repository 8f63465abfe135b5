// Faults on command, scripts, the log, the client program and the end of the line.

#include "tools/phonesim/tests/SimHarness.h"

#include <cstdio>

namespace fault_test {

using phonesim::testing::Sim;
using phonesim::testing::WriteFile;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Fault, EchoSilenceGarbleAndSlowAnswers) {
    Sim sim;
    EXPECT_EQ(sim.Ctl("fault noecho on"), "");
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n");
    sim.Ctl("fault noecho off");
    // The echo is the command with its own "\r", directly followed by the "\r\n" that opens the
    // answer, hence two "\r" in a row.
    EXPECT_EQ(sim.At("AT"), "AT\r\r\nOK\r\n");
    sim.At("ATE0");
    // The number counts command lines: +CSQ gets no answer at all, and the "AT" after it is
    // answered normally.
    EXPECT_EQ(sim.Ctl("fault silence 1"), "");
    sim.Write("AT+CSQ\r");
    EXPECT_EQ(sim.Drain(), "") << "one line unanswered";
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n");
    EXPECT_EQ(sim.Ctl("fault garble 2"), "");
    sim.Write("AT+CGMI\r");
    // Neighbouring characters change places while the line ends stay whole: "OK" becomes "KO". The
    // two garbled answer lines use up the count of 2, so the +CSQ answer below is readable again.
    EXPECT_EQ(sim.ReadUntil("KO\r\n"), "\r\neKtsuren\r\n\r\nKO\r\n");
    EXPECT_EQ(sim.Ctl("fault slow 50"), "");
    EXPECT_EQ(sim.At("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n") << "late but whole";
    EXPECT_EQ(sim.Ctl("fault clear"), "");
    EXPECT_EQ(sim.Ctl("fault nonsense").rfind("ERROR", 0), 0u);
}

TEST(Fault, UnsolicitedCodesInTheMiddleOfAnswersAndInsideThePrompt) {
    Sim sim;
    sim.At("ATE0");
    EXPECT_EQ(sim.Ctl("fault urc-mid \"+CREG: 2\""), "");
    // Two commands on one line give two answers, and the armed code must land between them, not
    // before the first or after the final result.
    EXPECT_EQ(sim.At("AT+CGMM;+CSQ"),
              "\r\nKV-100 GSM\r\n\r\n+CREG: 2\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    // Quoted twice: once for C++ and once for the control command, which receives a quoted text
    // with \" inside. The code that comes out has plain quotes around SM.
    EXPECT_EQ(sim.Ctl("fault urc-prompt \"+CMTI: \\\"SM\\\",4\""), "");
    // 19 is the length in octets without the service centre part. The PDU below has 40 hex digits,
    // 20 octets, and its first octet, 00, is an empty service centre.
    sim.Write("AT+CMGS=19\r");
    EXPECT_EQ(sim.ReadUntil("\"SM\",4\r\n"), "\r\n> \r\n+CMTI: \"SM\",4\r\n");
    // Ctrl-Z (\x1a) ends the message and sends it: the prompt still takes the PDU although a code
    // was written into it.
    sim.Write("0031000B916407000000F10000AA05E8329BFD06\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMGS: 0"));
    // Real unsolicited codes wait while a message is being typed.
    sim.Write("AT+CMGS=19\r");
    sim.ReadUntil("> ");
    sim.Ctl("urc \"+CSQ: 1,1\"");
    EXPECT_EQ(sim.Drain(), "");
    // Escape (\x1b) gives up the message. The held code comes only after the "OK" that closes the
    // command.
    sim.Write("\x1b");
    EXPECT_EQ(sim.ReadUntil("+CSQ: 1,1\r\n"), "\r\nOK\r\n\r\n+CSQ: 1,1\r\n");
}

TEST(Fault, LostNetworkDropsCallsAndRegistration) {
    Sim sim;
    sim.At("ATE0;+CREG=1");
    sim.Ctl("call 5550000");
    sim.ReadUntil("RING\r\n");
    sim.At("ATA");
    EXPECT_EQ(sim.Ctl("fault lostnet"), "");
    // Reading up to the registration code gathers what came before it, so the dropped call's "NO
    // CARRIER" has to arrive first.
    std::string urcs = sim.ReadUntil("+CREG: 0\r\n");
    EXPECT_TRUE(Has(urcs, "NO CARRIER"));
    EXPECT_TRUE(Has(sim.At("AT+CSQ"), "+CSQ: 99,99"));
    // The line ends right after the mode, so no operator is named while the network is lost.
    EXPECT_TRUE(Has(sim.At("AT+COPS?"), "+COPS: 0\r\n"));
    EXPECT_EQ(sim.Ctl("reg 1"), "");
    EXPECT_TRUE(Has(sim.ReadUntil("+CREG: 1\r\n"), "+CREG: 1"));
}

TEST(Fault, ClosingTheLineEndsTheSimulatorCleanly) {
    Sim sim;
    std::string pty = sim.PtyPath();
    EXPECT_EQ(sim.Ctl("fault close"), "");
    // The path file and the socket are looked for only after the exit, because they are removed as
    // the simulator ends.
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_NE(access((sim.Dir() + "/pty").c_str(), F_OK), 0) << "the path file is removed";
    EXPECT_NE(access(sim.Socket().c_str(), F_OK), 0);

    Sim hangup({"--exit-on-hangup"});
    EXPECT_EQ(hangup.At("AT"), "AT\r\r\nOK\r\n");
    hangup.CloseTerminal();
    EXPECT_EQ(hangup.WaitExit(), 0);

    // Without the option the line outlives the terminal, as a serial port does.
    Sim reopened;
    reopened.At("AT");
    reopened.CloseTerminal();
    reopened.OpenTerminal();
    // The echo shows that the same simulator answers the reopened terminal. ATE0 is still echoed
    // itself, as it takes effect only for later input.
    EXPECT_EQ(reopened.At("ATE0"), "ATE0\r\r\nOK\r\n");
}

TEST(Script, WaitsExpectationsAndTheLog) {
    std::string dir = phonesim::testing::MakeTempDir();
    // Each "expect" holds the script until the terminal sends that command, with a limit in
    // milliseconds. The steps of test and script thus alternate: +CLIP=1 releases the call, and
    // ATA releases the hang-up.
    std::string script = WriteFile(dir, "script",
                                   "# a caller rings once the terminal has set up the phone\n"
                                   "expect AT+CLIP=1 10000\n"
                                   "wait 10\n"
                                   "call +4670123\n"
                                   "expect ATA 10000\n"
                                   "hangup\n");
    Sim sim({"--script", script});
    sim.At("AT+CLIP=1");
    EXPECT_TRUE(Has(sim.ReadUntil(",,,,0\r\n"), "+CLIP: \"+4670123\",145"));
    sim.At("ATA");
    EXPECT_TRUE(Has(sim.ReadUntil("NO CARRIER\r\n"), "NO CARRIER"));
    std::string log = sim.Log();
    // "<-" marks what the phone received and "->" what it sent.
    EXPECT_TRUE(Has(log, "<- AT+CLIP=1"));
    EXPECT_TRUE(Has(log, "-> +CLIP: \"+4670123\",145,,,,0"));
    EXPECT_TRUE(Has(log, "script: done"));
    // Every line carries a time stamp hh:mm:ss.mmm.
    EXPECT_EQ(log[2], ':');
    // Counted from 0 in hh:mm:ss.mmm, the colon after the hours is at 2 and the point before the
    // milliseconds at 8.
    EXPECT_EQ(log[8], '.');

    std::string failing = WriteFile(dir, "failing", "expect AT+NEVER 50\ncall 1\n");
    Sim unmet({"--script", failing, "--exit-on-hangup"});
    unmet.At("AT");
    // Waits well past the 50 ms limit, so the expectation has failed before the terminal closes
    // and the simulator ends. A hang-up without a failed script gives status 0.
    unmet.Drain(300);
    unmet.CloseTerminal();
    EXPECT_EQ(unmet.WaitExit(), 2) << "an unmet expectation is the exit status";
    EXPECT_TRUE(Has(unmet.Log(), "did not come"));
}

TEST(Control, TheClientProgramReportsTheAnswer) {
    Sim sim;
    std::string ctl = std::string(PHONESIM_BIN_DIR) + "/phonesim-ctl --socket " + sim.Socket();
    // Runs the client through a shell, which is why the text of two words below is in single
    // quotes. The status is the client's own exit code, or -1 with empty output if the pipe could
    // not be opened.
    auto run = [&](const std::string& args, int& status) {
        std::string output;
        FILE* pipe = popen((ctl + " " + args).c_str(), "r");
        char buffer[256];
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        status = pipe ? WEXITSTATUS(pclose(pipe)) : -1;
        return output;
    };
    int status = -1;
    EXPECT_EQ(run("sms text +4670 'two words'", status), "OK\n");
    EXPECT_EQ(status, 0);
    // The PDU starts with the service centre: 07 octets, type 91, then digits swapped in pairs, so
    // 6407000090F9 reads as +46700000099.
    EXPECT_TRUE(Has(run("get sms SM", status), "1 0 07916407000090F9"));
    EXPECT_EQ(run("nonsense", status).rfind("ERROR", 0), 0u);
    EXPECT_EQ(status, 1);
}

TEST(Start, BadOptionsAndFilesAreRefusedWithAMessage) {
    std::string dir = phonesim::testing::MakeTempDir();
    std::string bin = std::string(PHONESIM_BIN_DIR) + "/phonesim";
    struct Case {
        std::string args;
        const char* message;
    };
    std::vector<Case> cases{
        {"--profile nosuch", "no profile"},
        {"--state " + dir + "/missing", "cannot be opened"},
        {"--state " + WriteFile(dir, "bad", "pin_tries = many\n"), "bad:1: pin_tries"},
        {"--profile " + WriteFile(dir, "bad.profile", "\n\nvolume = 5-1\n"), "bad.profile:3"},
        {"--bogus", "usage"},
        {"--ring-interval soon", "usage"},
        {"--ring-interval -5", "usage"},
    };
    for (const auto& c : cases) {
        std::string output;
        // popen passes on standard output only, so standard error is joined to it and a message is
        // found whichever of the two it is written to.
        FILE* pipe = popen((bin + " " + c.args + " 2>&1").c_str(), "r");
        char buffer[256];
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        int status = pipe ? WEXITSTATUS(pclose(pipe)) : -1;
        EXPECT_NE(status, 0) << c.args;
        EXPECT_TRUE(Has(output, c.message)) << c.args << ": " << output;
    }
}

} // namespace

} // namespace fault_test
