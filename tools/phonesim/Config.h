#pragma once

// What kind of phone the simulator is (a profile) and what it holds when it starts (an initial
// state). Both are small text files of "key = value" lines and records; '#' starts a comment.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace phonesim {

struct PhoneBookSize {
    int size = 0;
    int numberLength = 20;
    int textLength = 14;
};

struct Indicator {
    std::string name;
    int low = 0;
    int high = 1;
};

struct Profile {
    std::string name = "generic";
    std::string manufacturer = "Kestrune";
    std::vector<std::string> model{"KV-100 GSM"};
    std::vector<std::string> revision{"1.00"};
    std::string serial = "351234567890123";
    // Commands beyond the common set (with their prefix character, upper case) and common
    // commands this phone lacks.
    std::set<std::string> vendorCommands;
    std::set<std::string> missingCommands;
    // Values vendor commands read back before the terminal sets them.
    std::map<std::string, std::string> vendorDefaults;
    // "OK" to a voice dial when the far side answers (true) or at once (false).
    bool dialOkOnConnect = true;
    // A SIM whose PUK is used up: "+CPIN?" answers a SIM failure (true, as TS 27.007 phones do)
    // or "+CPIN: BLOCKED" (false, as some older phones do).
    bool blockedSimFails = true;
    // "+CPIN?" answers its "+CPIN: <code>" line and no final "OK", whatever the SIM asks for
    // (some built-in modules do).
    bool pinAnswerWithoutOk = false;
    // A directly delivered message ("+CMT") has one empty line between its header and its
    // body (some modules write one).
    bool blankLineBeforeDirectSms = false;
    // A caller who gives up before the answer only stops the rings (true) or ends them with
    // "NO CARRIER" (false).
    bool callerGoneSilently = false;
    // "+CPAS" answers 0 whatever the calls are doing (some phones never report activity).
    bool cpasAlwaysIdle = false;
    std::vector<Indicator> indicators{{"battchg", 0, 5}, {"signal", 0, 5},   {"service", 0, 1},
                                      {"call", 0, 1},    {"roam", 0, 1},     {"smsfull", 0, 1},
                                      {"message", 0, 1}, {"callsetup", 0, 3}};
    std::map<std::string, int> smsStorage{{"SM", 20}, {"ME", 30}, {"SR", 10}};
    std::map<std::string, PhoneBookSize> phoneBooks{
        {"SM", {100, 20, 14}}, {"ME", {200, 40, 18}}, {"FD", {10, 20, 14}}, {"LD", {10, 20, 14}},
        {"MC", {10, 20, 14}},  {"RC", {10, 20, 14}},  {"ON", {4, 20, 14}},  {"EN", {5, 20, 14}}};
    int volumeLow = 0;
    int volumeHigh = 5;

    bool Has(const std::string& command) const;
};

struct OperatorEntry {
    int status = 1; // +COPS <stat>: 0 unknown, 1 available, 2 current, 3 forbidden
    std::string longName;
    std::string shortName;
    std::string numeric;
};

struct StoredMessage {
    std::string storage;
    int index = 0;
    int status = 0;
    std::string pdu; // hex, service centre address first
};

struct PhoneBookEntry {
    std::string storage;
    int index = 0;
    std::string number;
    int type = 129;
    std::string text; // UTF-8
};

struct Forwarding {
    int reason = 0;
    int classes = 1;
    std::string number;
    int time = 0;
    bool active = true;
};

struct InitialState {
    std::string profile = "generic";
    std::string pin = "1234";
    std::string puk = "12345678";
    std::string pin2 = "4321";
    std::string puk2 = "87654321";
    std::string networkPassword = "0000";
    std::string simState = "READY"; // READY, SIM PIN, SIM PUK, PH-SIM PIN, BLOCKED
    bool pinEnabled = false;
    int pinTries = 3;
    int pukTries = 10;
    std::string imsi = "240011234567890";
    std::string ownNumber = "+46700000001";
    std::string serviceCentre = "+46700000099";
    int registration = 1;
    int gprsRegistration = 1;
    std::string locationArea = "00C3";
    std::string cell = "1A2B";
    int rssi = 20;
    int ber = 99;
    std::string home = "24001";
    std::vector<OperatorEntry> operators{{2, "Kestrune Mobile", "Kestrune", "24001"},
                                         {1, "Northwave", "NWave", "24002"},
                                         {3, "Barred Net", "Barred", "240030"}};
    int nextReference = 0;
    std::string dialOutcome = "manual"; // manual, answer, busy, noanswer
    // The network gives up on an outgoing call nobody answers after this long (0: never).
    int noAnswerMs = 30000;
    std::vector<StoredMessage> messages;
    std::vector<PhoneBookEntry> entries;
    std::vector<Forwarding> forwardings;
};

// False with a message naming the file and line for anything it cannot read.
bool LoadProfile(const std::string& path, Profile& profile, std::string& error);
bool LoadInitialState(const std::string& path, InitialState& state, std::string& error);
// A profile by name in the profile folders, or by path.
std::string FindProfile(const std::string& nameOrPath, const std::string& programDir);

} // namespace phonesim
