// The PDUs the simulator produces, read back by an independent decoder (python3-gammu).

#include "tools/phonesim/tests/SimHarness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace gammu_check_test {

using phonesim::testing::Lines;
using phonesim::testing::Sim;

namespace {

// One fixed interpreter for the presence check and the decoding, so a module found by the check is
// also there for the tests.
constexpr const char* kPython = "/usr/bin/python3";

// The import decides the exit status: 0 only if the module loads. The error text of a failed
// import is dropped.
bool GammuPresent() {
    return std::system((std::string(kPython) + " -c 'import gammu' 2>/dev/null").c_str()) == 0;
}

// The decoder's view of one PDU (service centre first), as "key=value" lines.
std::string Decode(const std::string& hex) {
    // The script is passed to the shell in double quotes, so the Python code may use only single
    // quotes. %r prints texts with quotes and numbers without, hence Type='Deliver' but
    // MessageReference=0. The service centre is printed with %s and has no quotes.
    std::string script =
        "import gammu,binascii,sys\n"
        "d=gammu.DecodePDU(binascii.unhexlify(sys.argv[1]))\n"
        "for k in ('Type','Number','Text','MessageReference','DeliveryStatus','Coding'):\n"
        "    print('%s=%r' % (k, d.get(k)))\n"
        "print('SMSC=%s' % d['SMSC']['Number'])\n";
    // Standard error is joined in, so a Python traceback ends up in the returned text and is shown
    // by the failing expectation.
    std::string command = std::string(kPython) + " -c \"" + script + "\" " + hex + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe)
        pclose(pipe);
    return output;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class GammuCheck : public ::testing::Test {
protected:
    // A skip during set-up keeps the test body from running, so a machine without the decoder
    // reports skipped tests, not failures.
    void SetUp() override {
        if (!GammuPresent())
            GTEST_SKIP() << "python3-gammu is not installed (tools/install-deps.sh installs it)";
    }
};

TEST_F(GammuCheck, LoopedBackDeliverAndStatusReportDecode) {
    Sim sim;
    // PDU mode. A received message is stored and announced by "+CMTI", while a status report comes
    // straight to the terminal as "+CDS".
    sim.At("ATE0;+CMGF=0;+CNMI=2,1,0,1,0");
    sim.At("AT+CMGS=19");
    // The first octet after the empty service centre, 31, includes the bit 20 that requests a
    // status report; without it no "+CDS" would be due. The address 6407000000F1 is +46700000001,
    // and the five characters packed in E8329BFD06 are "hello".
    sim.Write("0031000B916407000000F10000AA05E8329BFD06\x1a");
    ASSERT_TRUE(Has(sim.ReadFinal(), "+CMGS: 0"));
    sim.ReadUntil("+CMTI: \"SM\",1\r\n");
    // The code's own line and one line after it, the PDU.
    auto report = Lines(sim.ReadCode("+CDS: ", 1));
    ASSERT_EQ(report.size(), 2u);
    std::string decodedReport = Decode(report[1]);
    EXPECT_TRUE(Has(decodedReport, "Type='Status_Report'")) << decodedReport;
    EXPECT_TRUE(Has(decodedReport, "Number='+46700000001'"));
    // The reference has to be the one that "+CMGS: 0" gave for the message sent.
    EXPECT_TRUE(Has(decodedReport, "MessageReference=0"));
    EXPECT_TRUE(Has(decodedReport, "DeliveryStatus=0"));

    auto read = Lines(sim.At("AT+CMGR=1"));
    // Header, PDU and final "OK".
    ASSERT_EQ(read.size(), 3u);
    std::string deliver = Decode(read[1]);
    EXPECT_TRUE(Has(deliver, "Type='Deliver'")) << deliver;
    EXPECT_TRUE(Has(deliver, "Number='+46700000001'"));
    EXPECT_TRUE(Has(deliver, "Text='hello'"));
    EXPECT_TRUE(Has(deliver, "SMSC=+46700000099"));
}

// Output of a Python snippet run with the decoder's module, one line per entry.
std::vector<std::string> RunPython(const std::string& script) {
    std::string command = std::string(kPython) + " -c \"" + script + "\" 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[1024];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    if (pipe)
        pclose(pipe);
    return lines;
}

// A long message the decoder cut into parts, sent to the phone's own number: the parts come
// back as delivers with their concatenation headers, and the decoder joins them again.
TEST_F(GammuCheck, ConcatenatedPartsToTheOwnNumberJoinAgain) {
    // A part with a concatenation header holds 153 characters of the default alphabet instead of
    // 160, so 400 make three parts: 153, 153 and 94.
    const std::string text(400, 'x');
    auto submits =
        RunPython("import gammu,binascii\n"
                  "parts=gammu.EncodeSMS({'Class':-1,'Unicode':False,'Entries':[{'ID':"
                  "'ConcatenatedTextLong','Buffer':'" +
                  text +
                  "'}]})\n"
                  "for p in parts:\n"
                  "    p['Number']='+46700000001'; p['Type']='Submit'\n"
                  "    p['SMSC']={'Location':0,'Number':'','Format':'Text','Validity':'Max'}\n"
                  "    print(binascii.hexlify(gammu.EncodePDU(p)).decode().upper())\n");
    // If the script failed, the first line it printed is shown. The check for an empty list comes
    // first because there would be no line to index.
    ASSERT_EQ(submits.size(), 3u) << (submits.empty() ? "" : submits[0]);

    Sim sim;
    // Received messages go straight to the terminal as "+CMT" with their PDU, so no part has to be
    // read from the store.
    sim.At("ATE0;+CMGF=0;+CNMI=2,2,0,0,0");
    std::string delivers;
    for (const auto& submit : submits) {
        // The first octet tells how many octets of service centre follow. +CMGS wants the length
        // without them and without that octet itself: a PDU of 20 octets that starts with 00 is
        // announced as 19.
        const size_t centreOctets = std::stoul(submit.substr(0, 2), nullptr, 16);
        sim.At("AT+CMGS=" + std::to_string(submit.size() / 2 - 1 - centreOctets));
        sim.Write(submit + "\x1a");
        ASSERT_TRUE(Has(sim.ReadFinal(), "+CMGS: ")) << submit;
        auto lines = Lines(sim.ReadCode("+CMT: ", 1));
        ASSERT_EQ(lines.size(), 2u);
        // Builds the items of a Python list; the comma after the last one is allowed there.
        delivers += "'" + lines[1] + "',";
    }
    // Each decoded part goes in as a list of its own, and linking returns one list per message.
    // The first printed line is the number of messages and the number of parts in the first.
    auto joined = RunPython("import gammu,binascii\n"
                            "parts=[[gammu.DecodePDU(binascii.unhexlify(h))] for h in [" +
                            delivers +
                            "]]\n"
                            "linked=gammu.LinkSMS(parts)\n"
                            "print(len(linked), len(linked[0]))\n"
                            "print(gammu.DecodeSMS(linked[0])['Entries'][0]['Buffer'])\n");
    ASSERT_EQ(joined.size(), 2u) << (joined.empty() ? "" : joined[0]);
    EXPECT_EQ(joined[0], "1 3") << "one message of three parts";
    EXPECT_EQ(joined[1], text);
}

TEST_F(GammuCheck, MessagesMadeFromTextDecode) {
    struct Case {
        const char* text;
        const char* coding;
    };
    // The brackets are in the extension table of the default alphabet and the German letters in
    // its basic table, so both texts stay in the default coding. Cyrillic letters are in neither
    // and need Unicode.
    for (const auto& c : {Case{"Price: 5 EUR [net]", "Default_No_Compression"},
                          Case{"Grüße aus Köln", "Default_No_Compression"},
                          Case{"Привет", "Unicode_No_Compression"}}) {
        SCOPED_TRACE(c.text);
        Sim sim;
        sim.At("ATE0;+CMGF=0;+CNMI=2,2,0,0,0");
        EXPECT_EQ(sim.Ctl(std::string("sms text +4670555 \"") + c.text + "\""), "");
        auto lines = Lines(sim.ReadCode("+CMT: ", 1));
        ASSERT_EQ(lines.size(), 2u);
        std::string decoded = Decode(lines[1]);
        // The decoder pads texts with escaped characters at the end (its own encodings too),
        // so only the start is compared.
        EXPECT_TRUE(Has(decoded, std::string("Text='") + c.text)) << decoded;
        EXPECT_TRUE(Has(decoded, std::string("Coding='") + c.coding + "'"));
        EXPECT_TRUE(Has(decoded, "Number='+4670555'"));
    }
    // A text-mode SUBMIT with the extension table, as stored by +CMGW.
    Sim sim;
    // Text mode with the IRA character set, so the braces and the tilde are typed as plain ASCII.
    // In the default alphabet each takes an escape and a second code, so the six characters become
    // nine.
    sim.At("ATE0;+CMGF=1;+CSCS=\"IRA\"");
    sim.At("AT+CMGW=\"+4670555\"");
    sim.Write("a{b}c~\x1a");
    ASSERT_TRUE(Has(sim.ReadFinal(), "+CMGW: 1"));
    // Back to PDU mode, so that +CMGR returns the stored message as hex for the decoder instead of
    // as text.
    sim.At("AT+CMGF=0");
    auto read = Lines(sim.At("AT+CMGR=1"));
    ASSERT_EQ(read.size(), 3u);
    std::string submit = Decode(read[1]);
    EXPECT_TRUE(Has(submit, "Type='Submit'")) << submit;
    // The closing quote is left out because the decoder may pad a text with escaped characters.
    EXPECT_TRUE(Has(submit, "Text='a{b}c~")) << submit;
}

} // namespace

} // namespace gammu_check_test
