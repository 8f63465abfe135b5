/*
 * Reads the simulator's two kinds of text file, a phone's profile and the state it starts in, and
 * finds a profile by name. Both loaders hand ReadLines a handler: ReadLines splits the file into
 * "key = value" lines and records of words, and the handler stores each one or refuses it with a
 * reason. The first refusal ends the load, and the error then carries path, line number and
 * reason. Lines take effect in file order on the object passed in, so what a file does not mention
 * keeps its earlier value, and a failed load leaves the lines before the bad one applied.
 */
#include "tools/phonesim/Config.h"

#include "tools/phonesim/Text.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace phonesim {

// The lookup is exact and LoadProfile stores these names in upper case, so the command must be
// passed in upper case too.
bool Profile::Has(const std::string& command) const {
    return vendorCommands.count(command) != 0;
}

namespace {

constexpr size_t kMaxLineLength = 4096;

using LineHandler = std::function<bool(const std::string& key, const std::string& value,
                                       const std::vector<std::string>& words, std::string& why)>;

// Reads "key = value" lines and records; each goes to the handler, which says why it refuses.
bool ReadLines(const std::string& path, const LineHandler& handler, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines and comments are counted as well, so the number in an error is the one an
        // editor shows.
        ++number;
        // A line of 4096 characters still passes; a longer one fails the load and is not cut
        // short.
        if (line.size() > kMaxLineLength) {
            error = path + ":" + std::to_string(number) + ": line too long";
            return false;
        }
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        std::string key;
        std::string value;
        auto equals = text.find('=');
        auto space = text.find_first_of(" \t");
        // An equals sign makes a key only when nothing but blanks stands between it and the first
        // word. In "rssi = 20" the gap is blank, so the key is "rssi". In a record such as:
        // operator 2 "A=B" "AB" 00101, other text stands before the sign, so the key stays empty
        // and the handler works from the words.
        if (equals != std::string::npos && (space == std::string::npos || equals < space ||
                                            Trim(text.substr(space, equals - space)).empty())) {
            key = Trim(text.substr(0, equals));
            value = Trim(text.substr(equals + 1));
        }
        std::string why;
        if (!handler(key, value, SplitWords(text), why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

// Takes the minus off before ParseInt and puts it back after, so "-7" is parsed as 7 and stored as
// -7. When the text is no number, out keeps its value.
bool ToInt(const std::string& text, int& out) {
    std::string t = Trim(text);
    bool negative = !t.empty() && t[0] == '-';
    auto value = ParseInt(negative ? t.substr(1) : t);
    if (!value)
        return false;
    out = static_cast<int>(negative ? -*value : *value);
    return true;
}

// Splits at the first dash, so "0-5" gives 0 and 5, and low can never carry a minus. The bounds
// are written as they are parsed: "5-3" is refused, yet low and high then already hold 5 and 3.
bool ParseRange(const std::string& text, int& low, int& high) {
    auto dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    return ToInt(text.substr(0, dash), low) && ToInt(text.substr(dash + 1), high) && low <= high;
}

// Splits at every colon and keeps empty parts: "SM:20" gives "SM" and "20", and "SM:" gives "SM"
// and an empty string. There is always at least one part, so callers may read the first before
// they check the count.
std::vector<std::string> Colons(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        auto colon = text.find(':', start);
        // Without a further colon the count is far too large, and substr then stops at the end of
        // the text.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return parts;
}

} // namespace

bool LoadProfile(const std::string& path, Profile& profile, std::string& error) {
    bool modelSeen = false;
    bool revisionSeen = false;
    return ReadLines(
        path,
        [&](const std::string& key, const std::string& value, const std::vector<std::string>&,
            std::string& why) {
            auto words = SplitWords(value);
            // Quotes are optional: a value that Unquote does not accept is taken as written.
            std::string text = Unquote(value).value_or(value);
            if (key == "name") {
                profile.name = value;
            } else if (key == "manufacturer") {
                profile.manufacturer = text;
            } else if (key == "model") {
                // The first model line replaces the list the profile came with and later ones add
                // to it, so two model lines leave exactly two entries. The revision lines work the
                // same way.
                if (!modelSeen)
                    profile.model.clear();
                modelSeen = true;
                profile.model.push_back(text);
            } else if (key == "revision") {
                if (!revisionSeen)
                    profile.revision.clear();
                revisionSeen = true;
                profile.revision.push_back(text);
            } else if (key == "serial") {
                profile.serial = text;
            } else if (key == "commands") {
                for (const auto& w : words)
                    profile.vendorCommands.insert(Upper(w));
            } else if (key == "initial") {
                for (const auto& w : words) {
                    // Only the first equals sign splits, so "+ABC=1=2" stores "1=2" under "+ABC".
                    // An empty value is accepted, an empty command is not.
                    auto equals = w.find('=');
                    if (equals == std::string::npos || equals == 0) {
                        why = "initial is COMMAND=value ...";
                        return false;
                    }
                    profile.vendorDefaults[Upper(w.substr(0, equals))] = w.substr(equals + 1);
                }
            } else if (key == "without") {
                for (const auto& w : words)
                    profile.missingCommands.insert(Upper(w));
            } else if (key == "dial_ok") {
                // The choice is compared as written, in lower case, and before the field is set,
                // so a refused word changes nothing. The other two-word settings below follow the
                // same pattern.
                if (value != "connect" && value != "immediate") {
                    why = "dial_ok is connect or immediate";
                    return false;
                }
                profile.dialOkOnConnect = value == "connect";
            } else if (key == "blocked_sim") {
                if (value != "error" && value != "report") {
                    why = "blocked_sim is error or report";
                    return false;
                }
                // Here the first of the two words gives true, while in the four settings after it
                // the second does.
                profile.blockedSimFails = value == "error";
            } else if (key == "pin_answer") {
                if (value != "ok" && value != "no_ok") {
                    why = "pin_answer is ok or no_ok";
                    return false;
                }
                profile.pinAnswerWithoutOk = value == "no_ok";
            } else if (key == "direct_sms") {
                if (value != "plain" && value != "blank_line") {
                    why = "direct_sms is plain or blank_line";
                    return false;
                }
                profile.blankLineBeforeDirectSms = value == "blank_line";
            } else if (key == "caller_gone") {
                if (value != "no_carrier" && value != "silent") {
                    why = "caller_gone is no_carrier or silent";
                    return false;
                }
                profile.callerGoneSilently = value == "silent";
            } else if (key == "cpas") {
                if (value != "activity" && value != "always_idle") {
                    why = "cpas is activity or always_idle";
                    return false;
                }
                profile.cpasAlwaysIdle = value == "always_idle";
            } else if (key == "indicators") {
                // Each indicators line starts the list anew, so the whole list has to stand on one
                // line, in the order it is to have.
                profile.indicators.clear();
                for (const auto& w : words) {
                    auto parts = Colons(w);
                    Indicator indicator;
                    indicator.name = parts[0];
                    if (parts.size() != 2 || !ParseRange(parts[1], indicator.low, indicator.high)) {
                        why = "indicator is name:low-high";
                        return false;
                    }
                    profile.indicators.push_back(indicator);
                }
            } else if (key == "sms_storage") {
                for (const auto& w : words) {
                    auto parts = Colons(w);
                    int size = 0;
                    // A size of 0 is allowed. Storages the line does not name keep their sizes,
                    // and a name given twice takes the last one.
                    if (parts.size() != 2 || !ToInt(parts[1], size) || size < 0 || size > 1000) {
                        why = "storage is NAME:size (0-1000)";
                        return false;
                    }
                    profile.smsStorage[Upper(parts[0])] = size;
                }
            } else if (key == "phonebook") {
                for (const auto& w : words) {
                    auto parts = Colons(w);
                    PhoneBookSize pb;
                    // The book may hold 0 entries, but both lengths must be at least 1:
                    // "SM:100:20:14" is a book of 100 entries with numbers up to 20 and texts up
                    // to 14 long.
                    if (parts.size() != 4 || !ToInt(parts[1], pb.size) ||
                        !ToInt(parts[2], pb.numberLength) || !ToInt(parts[3], pb.textLength) ||
                        pb.size < 0 || pb.size > 1000 || pb.numberLength < 1 || pb.textLength < 1) {
                        why = "phone book is NAME:size:numberlength:textlength";
                        return false;
                    }
                    profile.phoneBooks[Upper(parts[0])] = pb;
                }
            } else if (key == "no_phonebook") {
                // Takes away a book that is already in the profile; a phonebook line further down
                // can put it back.
                for (const auto& w : words)
                    profile.phoneBooks.erase(Upper(w));
            } else if (key == "volume") {
                // ParseRange writes straight into the profile, so a refused volume may already
                // have changed one or both bounds.
                if (!ParseRange(value, profile.volumeLow, profile.volumeHigh)) {
                    why = "volume is low-high";
                    return false;
                }
            } else {
                // An empty key means a line without a setting: a profile takes no records, and a
                // misspelt key fails the load instead of being passed over.
                why = key.empty() ? "expected key = value" : "unknown key '" + key + "'";
                return false;
            }
            return true;
        },
        error);
}

bool LoadInitialState(const std::string& path, InitialState& state, std::string& error) {
    bool operatorsSeen = false;
    return ReadLines(
        path,
        [&](const std::string& key, const std::string& value, const std::vector<std::string>& words,
            std::string& why) {
            // Plain settings need only an entry here or in the table of numbers, which ties the
            // key to the field it fills. Keys with a rule of their own have a branch below.
            std::map<std::string, std::string*> texts{{"profile", &state.profile},
                                                      {"pin", &state.pin},
                                                      {"puk", &state.puk},
                                                      {"pin2", &state.pin2},
                                                      {"puk2", &state.puk2},
                                                      {"network_password", &state.networkPassword},
                                                      {"imsi", &state.imsi},
                                                      {"own_number", &state.ownNumber},
                                                      {"smsc", &state.serviceCentre},
                                                      {"lac", &state.locationArea},
                                                      {"cell", &state.cell},
                                                      {"home", &state.home},
                                                      {"dial_outcome", &state.dialOutcome}};
            std::map<std::string, int*> numbers{{"pin_tries", &state.pinTries},
                                                {"puk_tries", &state.pukTries},
                                                {"registration", &state.registration},
                                                {"gprs_registration", &state.gprsRegistration},
                                                {"rssi", &state.rssi},
                                                {"ber", &state.ber},
                                                {"next_reference", &state.nextReference},
                                                {"no_answer_ms", &state.noAnswerMs}};
            if (!key.empty()) {
                if (auto t = texts.find(key); t != texts.end()) {
                    *t->second = Unquote(value).value_or(value);
                } else if (auto n = numbers.find(key); n != numbers.end()) {
                    if (!ToInt(value, *n->second)) {
                        why = key + " needs a number";
                        return false;
                    }
                } else if (key == "sim") {
                    std::string upper = Upper(Unquote(value).value_or(value));
                    if (upper != "READY" && upper != "SIM PIN" && upper != "SIM PUK" &&
                        upper != "PH-SIM PIN" && upper != "BLOCKED") {
                        why = "sim is READY, SIM PIN, SIM PUK, PH-SIM PIN or BLOCKED";
                        return false;
                    }
                    state.simState = upper;
                    // Every state but READY implies that the PIN is in use. READY leaves the flag
                    // alone, and a pin_enabled line after this one overrides it, so the order of
                    // the two lines matters.
                    if (upper != "READY")
                        state.pinEnabled = true;
                } else if (key == "pin_enabled") {
                    // Anything but these three spellings, "Yes" included, switches the PIN off
                    // without an error.
                    state.pinEnabled = value == "1" || value == "yes" || value == "true";
                } else {
                    why = "unknown key '" + key + "'";
                    return false;
                }
                // The table of texts stores dial_outcome unchecked, so it is checked here. The
                // test runs after every key line, so the value the state came with must be one of
                // these words as well.
                if (state.dialOutcome != "manual" && state.dialOutcome != "answer" &&
                    state.dialOutcome != "busy" && state.dialOutcome != "noanswer") {
                    why = "dial_outcome is manual, answer, busy or noanswer";
                    return false;
                }
                return true;
            }
            // From here on the line is a record, told by its first word. The number of words is
            // part of each test, so a known kind with too few or too many ends as an unknown line.
            const std::string& kind = words[0];
            if (kind == "operator" && words.size() == 5) {
                // The first operator record drops the list the state came with and later ones add
                // to it. The other records only add to what is there.
                if (!operatorsSeen)
                    state.operators.clear();
                operatorsSeen = true;
                OperatorEntry op;
                if (!ToInt(words[1], op.status) || op.status < 0 || op.status > 3) {
                    why = "operator <stat 0-3> \"long\" \"short\" <numeric>";
                    return false;
                }
                op.longName = words[2];
                op.shortName = words[3];
                op.numeric = words[4];
                state.operators.push_back(op);
            } else if (kind == "sms" && words.size() == 5) {
                StoredMessage m;
                m.storage = Upper(words[1]);
                m.pdu = words[4];
                // FromHex only tests the PDU here; the message keeps it as hex text. Indexes count
                // from 1.
                if (!ToInt(words[2], m.index) || !ToInt(words[3], m.status) || m.index < 1 ||
                    m.status < 0 || m.status > 3 || !FromHex(m.pdu)) {
                    why = "sms <storage> <index> <stat 0-3> <pdu hex>";
                    return false;
                }
                state.messages.push_back(m);
            } else if (kind == "entry" && words.size() == 6) {
                PhoneBookEntry e;
                e.storage = Upper(words[1]);
                e.number = words[3];
                e.text = words[5];
                // The type stands between number and text, so the text is the sixth word and has
                // to be given.
                if (!ToInt(words[2], e.index) || !ToInt(words[4], e.type) || e.index < 1) {
                    why = "entry <storage> <index> <number> <type> \"text\"";
                    return false;
                }
                state.entries.push_back(e);
            } else if (kind == "forward" && (words.size() == 4 || words.size() == 5)) {
                Forwarding f;
                f.number = words[3];
                // The time may be left out, and the forwarding then keeps the value it was built
                // with.
                if (!ToInt(words[1], f.reason) || !ToInt(words[2], f.classes) ||
                    (words.size() == 5 && !ToInt(words[4], f.time))) {
                    why = "forward <reason> <class> <number> [time]";
                    return false;
                }
                state.forwardings.push_back(f);
            } else {
                why = "unknown line '" + kind + "'";
                return false;
            }
            return true;
        },
        error);
}

// A name with a slash is a path and comes back as it is, without a look at the disk or an added
// ending. Any other name is tried in each folder, and the first hit wins: the folder in
// PHONESIM_PROFILES, then the one beside the program, then the source folder if it was built in.
// The result is empty when none has it.
std::string FindProfile(const std::string& nameOrPath, const std::string& programDir) {
    struct stat info {};
    if (nameOrPath.find('/') != std::string::npos)
        return nameOrPath;
    std::vector<std::string> folders;
    if (const char* env = std::getenv("PHONESIM_PROFILES"))
        folders.push_back(env);
    folders.push_back(programDir + "/phonesim-profiles");
#ifdef PHONESIM_SOURCE_PROFILES
    folders.push_back(PHONESIM_SOURCE_PROFILES);
#endif
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + nameOrPath + ".profile";
        // Only the success of stat counts; what it reports about the file is not used.
        if (stat(candidate.c_str(), &info) == 0)
            return candidate;
    }
    return "";
}

} // namespace phonesim
