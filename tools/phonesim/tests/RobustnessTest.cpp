// Thousands of half-right command lines, bodies and control commands straight into the phone:
// under the sanitizers none may read or write out of bounds, and the phone answers "AT"
// afterwards as before. (S3, the line end, is left alone: a phone told to end lines with
// another character waits for that character, as a real one does.)

#include "tools/phonesim/Phone.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace phonesim;

namespace {

std::string Answer(Phone& phone, const std::string& bytes) {
    phone.Receive(bytes);
    std::string out;
    for (const auto& chunk : phone.TakeOutput())
        out += chunk.data;
    return out;
}

TEST(Robustness, RandomCommandLinesNeverBreakThePhone) {
    const std::vector<std::string> names{
        "+CPIN",  "+CLCK", "+CPWD", "+CREG",    "+CGREG", "+CSQ",  "+COPS", "+CPAS", "+CIND",
        "+CFUN",  "D",     "A",     "H",        "+CHUP",  "+CHLD", "+CLCC", "+CLIP", "+COLP",
        "+CRC",   "+CCWA", "+VTS",  "+CLVL",    "+CKPD",  "+CMGF", "+CSCA", "+CSMP", "+CSDH",
        "+CSCS",  "+CPMS", "+CMGS", "+CMGW",    "+CMSS",  "+CMGL", "+CMGR", "+CMGD", "+CNMI",
        "+CPBS",  "+CPBR", "+CPBW", "+CPBF",    "+CCFC",  "+CNUM", "S0",    "S7",    "&F",
        "Z",      "E",     "V",     "Q",        "I",      "+CMEE", "+CGMI", "*ECAM", "%CPI",
        "_OCSCI", "^SNFS", "+WCDM", "+SPEAKER", "+VIP",   "+CIMI", "+CGSN"};
    const std::vector<std::string> tails{"",
                                         "?",
                                         "=?",
                                         "=",
                                         "=1",
                                         "=0,1",
                                         "=\"SM\"",
                                         "=1,\"",
                                         "=\"ME\",\"SM\",\"MT\"",
                                         "=-1",
                                         "=99999999999",
                                         "=,,,,,,,",
                                         "=\"\"",
                                         "=1,2,3,4,5,6,7,8",
                                         "=\"1234\"",
                                         "=\"12345678\",\"0000\"",
                                         "=4",
                                         "=\"ALL\"",
                                         "=0,4",
                                         "=1,129,\"x\"",
                                         "=\"+4670\",145,\"N\"",
                                         "=2,1,0,1,0",
                                         "5551234;",
                                         "=160",
                                         "=200",
                                         "=1,\"SC\",1"};
    const std::string noise = "\"',;=?+*#0123456789ABCDEFabcdef \t\x1b\x1a\x7f\xff";
    std::mt19937 random(20240506);
    Phone phone(Profile{}, InitialState{});
    for (const char* setup : {"ATE0\r", "AT+CMEE=1\r"})
        Answer(phone, setup);
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    long long now = 0; // the phone's clock, for the escape out of a data call
    for (int round = 0; round < 4000; ++round) {
        std::string line = "AT";
        const int commands = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < commands; ++i) {
            line += (i ? ";" : "") + pick(names) + pick(tails);
            for (int n = static_cast<int>(random() % 4); n > 0; --n)
                line.insert(random() % (line.size() + 1), 1, pick(noise));
        }
        Answer(phone, line + "\r");
        if (round % 7 == 0)
            Answer(phone, std::string(random() % 300, pick(noise)) + "\x1a");
        if (round % 11 == 0) {
            const std::vector<std::string> controls{
                "call 5550000", "call +4670 data", "ring",         "answer",     "busy",
                "hangup",       "hangup 3",        "sms text 1 x", "sms pdu 00", "report 300",
                "fault garble", "fault clear",     "reg 1",        "greg 5",     "signal 31"};
            phone.Control(pick(controls));
        }
        if (round % 97 == 0) {
            // Out of a prompt, a pending dial or a silence, "AT" is answered again.
            phone.Control("fault clear");
            if (phone.InDataMode()) {
                // A data call is up: the terminal escapes to command mode first.
                const int guard = Phone::kDefaultEscapeGuardMs;
                phone.SetNow(now += guard);
                Answer(phone, "+++");
                phone.SetNow(now += guard);
                phone.Tick();
                phone.TakeOutput();
            }
            Answer(phone, "\x1b\rATH\rAT&F\r");
            const std::string answer = Answer(phone, "AT\r");
            ASSERT_NE(answer.find("OK"), std::string::npos) << "after " << line << ": " << answer;
        }
    }
}

} // namespace
