/*
 * Runs text commands that drive the simulated phone from outside: they play the far side and the
 * network, inject messages and faults, and read state back. Control splits the line and adds the
 * final OK, while ControlCommand matches the verb, checks its words and changes the phone's
 * members or calls the methods that do. A handler returns an empty string for plain success, data
 * for a query, or a text from Fail; Control relies on this to tell the outcomes apart.
 */
#include "tools/phonesim/Phone.h"

#include <algorithm>

namespace phonesim {

namespace {

// The leading "ERROR" is what Control looks for, so a failure has to be built here or begin the
// same way.
std::string Fail(const std::string& why) {
    return "ERROR " + why;
}

// Reads a whole number within low and high, both included. On failure out keeps its value, so a
// default set by the caller survives.
bool ToNumber(const std::string& text, int& out, int low, int high) {
    auto v = ParseInt(text);
    if (!v || *v < low || *v > high)
        return false;
    out = static_cast<int>(*v);
    return true;
}

// The usage texts in ControlCommand's Fail calls repeat parts of this, so a changed command needs
// both brought up to date.
constexpr const char* kHelp =
    "call <number> [voice|data|fax]    incoming call (waiting when another is up)\n"
    "ring | ring every <ms>            ring the incoming call again | repeat RING (0: once)\n"
    "ringline on|off|auto              hold the ring line | let each RING pulse it (default)\n"
    "alert | answer | busy | noanswer  the far side of an outgoing call\n"
    "noanswer after <ms>               the network's no-answer time-out (30000; 0: never)\n"
    "hangup [id]                       the far side ends a call (all without id)\n"
    "escapeguard <ms>                  silence around \"+++\" in data mode (1000)\n"
    "datarate <down> <up>              bytes a second a data call carries (0 0: the far end\n"
    "                                  echoes, the default)\n"
    "signal <rssi> [ber]               +CSQ values\n"
    "reg <stat> | greg <stat>          network / GPRS registration\n"
    "operator clear | operator add <stat> <long> <short> <numeric>\n"
    "operator divert <numeric> | operator divert off   accept a manual choice, then register\n"
    "                                  on that network instead\n"
    "sms text <from> <text> | sms pdu <hex>    incoming message\n"
    "report <reference> [status]       status report for a sent message\n"
    "urc <line>                        any unsolicited line\n"
    "reply <command line> <lines> | reply clear   answer a command word for word (lines\n"
    "                                  separated by \\r, the final result included)\n"
    "fault noecho on|off | silence on|off|<lines> | garble [lines] | urc-mid <line>\n"
    "      | urc-prompt <line> | lostnet | slow <ms> | close | clear\n"
    "get calls|tones|keys|volume|sim|sent|reference|registration|book <name>|sms <storage>";

} // namespace

// Always gives a reply that ends the exchange: "OK" alone for success, data with "OK" on a line of
// its own, or the error text unchanged. A volume of 5 is thus answered "5\nOK".
std::string Phone::Control(std::string_view command) {
    auto words = SplitWords(command);
    if (m_log)
        m_log("ctl " + std::string(command));
    std::string reply = words.empty() ? Fail("empty command") : ControlCommand(words);
    // An ERROR that starts a later line also counts as a failure and gets no OK after it.
    if (reply.empty() ||
        (reply.rfind("ERROR", 0) != 0 && reply.find("\nERROR") == std::string::npos))
        reply += reply.empty() ? "OK" : "\nOK";
    if (m_log && reply.rfind("ERROR", 0) == 0)
        m_log("ctl " + reply);
    return reply;
}

// Expects at least one word, which Control makes sure of. Verbs with two forms, ring and noanswer,
// are tested with arguments first, so the plain form below sees a single word.
std::string Phone::ControlCommand(const std::vector<std::string>& w) {
    const std::string& verb = w[0];
    // A missing word reads as empty, so an absent argument fails its number or name check instead
    // of reading past the end.
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (verb == "help")
        return kHelp;
    if (verb == "call") {
        if (w.size() < 2 || w.size() > 3)
            return Fail("call <number> [voice|data|fax]");
        // Voice is the default; -1 marks a word that is no known type.
        int mode = arg(2).empty() || arg(2) == "voice" ? 0
                   : arg(2) == "data"                  ? 1
                   : arg(2) == "fax"                   ? 2
                                                       : -1;
        if (mode < 0)
            return Fail("call type is voice, data or fax");
        // These checks have to stand here, because IncomingCall adds the call without any of its
        // own.
        if (!Registered())
            return Fail("not registered");
        if (m_calls.size() >= 7)
            return Fail("too many calls");
        if (!m_calls.empty() && !m_waitingService)
            return Fail("busy: call waiting is off");
        IncomingCall(MakeAddress(w[1]), mode);
        return "";
    }
    if (verb == "ring" && w.size() > 1) {
        int ms = 0;
        if (w.size() != 3 || w[1] != "every" || !ToNumber(w[2], ms, 0, 600000))
            return Fail("ring every <ms 0-600000>");
        // Changes only the interval and starts no ring; 0 leaves a call with the ring it got on
        // arrival.
        m_ringIntervalMs = ms;
        return "";
    }
    if (verb == "ring") {
        // A waiting call doesn't count here, even in data mode, where RingNow itself would accept
        // it.
        if (!FindCall(4))
            return Fail("no incoming call");
        RingNow();
        return "";
    }
    if (verb == "ringline") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off" && w[1] != "auto"))
            return Fail("ringline on|off|auto");
        // Three states: no value lets the rings drive the line, while true and false hold it on or
        // off. The explicit optional keeps "off" from being mistaken for "auto".
        m_ringLineHeld = w[1] == "auto" ? std::nullopt : std::optional<bool>(w[1] == "on");
        return "";
    }
    if (verb == "noanswer" && w.size() > 1) {
        int ms = 0;
        if (w.size() != 3 || w[1] != "after" || !ToNumber(w[2], ms, 0, 600000))
            return Fail("noanswer after <ms 0-600000>");
        m_noAnswerMs = ms;
        return "";
    }
    if (verb == "alert" || verb == "answer" || verb == "busy" || verb == "noanswer") {
        // The methods called below silently do nothing without a call in setup, so the test here
        // is what turns that into an error.
        bool outgoing = std::any_of(m_calls.begin(), m_calls.end(), [](const Call& c) {
            return !c.incoming && (c.status == 2 || c.status == 3);
        });
        if (!outgoing)
            return Fail("no outgoing call being set up");
        if (verb == "alert")
            RemoteAlert();
        else if (verb == "answer")
            RemoteAnswer();
        else
            EndDial(verb == "busy" ? "BUSY" : "NO ANSWER");
        return "";
    }
    if (verb == "datarate") {
        int down = 0;
        int up = 0;
        // Both numbers must be valid before SetDataRate is called, so one bad value changes
        // neither direction.
        if (w.size() != 3 || !ToNumber(w[1], down, 0, 1000000) || !ToNumber(w[2], up, 0, 1000000))
            return Fail("datarate <download bytes/s> <upload bytes/s>");
        SetDataRate(down, up);
        return "";
    }
    if (verb == "escapeguard") {
        int ms = 0;
        if (w.size() != 2 || !ToNumber(w[1], ms, 0, 60000))
            return Fail("escapeguard <ms 0-60000>");
        m_escapeGuardMs = ms;
        return "";
    }
    if (verb == "hangup") {
        if (m_calls.empty())
            return Fail("no call");
        // The call ends as if the other side hung up, so the terminal can see "NO CARRIER".
        if (w.size() > 1) {
            int id = 0;
            if (!ToNumber(w[1], id, 1, 9) || !CallById(id))
                return Fail("no call " + w[1]);
            EndCall(id, true);
        } else {
            // Takes the first call anew each time, since EndCall erases it. A waiting call that
            // starts to ring along the way is ended in its turn.
            while (!m_calls.empty())
                EndCall(m_calls.front().id, true);
        }
        return "";
    }
    if (verb == "signal") {
        int rssi = 0;
        // Without a second number the error rate goes back to 99 rather than keeping its last
        // value.
        int ber = 99;
        // Strength runs from 0 to 31, with 99 for unknown; the gap between them is refused.
        if (!ToNumber(arg(1), rssi, 0, 99) || (rssi > 31 && rssi != 99) ||
            (w.size() > 2 && !ToNumber(arg(2), ber, 0, 99)))
            return Fail("signal <rssi 0-31|99> [ber 0-7|99]");
        m_rssi = rssi;
        m_ber = ber;
        return "";
    }
    if (verb == "reg" || verb == "greg") {
        int stat = 0;
        if (!ToNumber(arg(1), stat, 0, 5) || w.size() > 2)
            return Fail(verb + " <stat 0-5>");
        // States 1 and 5 mean registered, at home or roaming, so an operator is needed: the home
        // one if listed, else the first in the list, else none. One already chosen stays, and GPRS
        // registration never picks one.
        if (verb == "reg" && (stat == 1 || stat == 5) && !m_operator) {
            auto home = OperatorByNumeric(m_state.home);
            m_operator =
                home ? home : (m_operators.empty() ? std::nullopt : std::optional<size_t>(0));
        }
        SetRegistration(stat, verb == "greg");
        return "";
    }
    if (verb == "operator") {
        if (arg(1) == "clear" && w.size() == 2) {
            // m_operator is an index into this list, so it must be reset along with it; the divert
            // names a listed operator and goes too.
            m_operators.clear();
            m_operator.reset();
            m_manualDivert.clear();
            return "";
        }
        if (arg(1) == "divert" && w.size() == 3) {
            // The target has to be in the list at this moment, so add the operator before
            // diverting to it.
            if (arg(2) != "off" && !OperatorByNumeric(arg(2)))
                return Fail("operator divert <numeric of a listed operator> | off");
            m_manualDivert = arg(2) == "off" ? std::string() : arg(2);
            return "";
        }
        int stat = 0;
        // The numeric code is a country code of three digits and a network code of two or three,
        // hence the two lengths; only the length is checked.
        if (arg(1) != "add" || w.size() != 6 || !ToNumber(arg(2), stat, 0, 3) ||
            (arg(5).size() != 5 && arg(5).size() != 6))
            return Fail("operator add <stat 0-3> <long> <short> <5 or 6 digits>");
        m_operators.push_back({stat, arg(3), arg(4), arg(5)});
        // Status 2 marks the current operator, so the entry just appended, the last index, is
        // selected.
        if (stat == 2)
            SelectOperator(m_operators.size() - 1);
        return "";
    }
    if (verb == "sms") {
        // A copy, so a centre address read from a PDU applies to that message and leaves the
        // phone's setting alone.
        Address centre = m_serviceCentre;
        if (arg(1) == "text" && w.size() == 4) {
            std::u32string text = FromUtf8(w[3]);
            Deliver d;
            d.originator = MakeAddress(w[2]);
            // 0x00 is the 7-bit GSM alphabet and 0x08 is UCS-2, which holds fewer characters. One
            // character outside the GSM alphabet, such as a Cyrillic letter, switches the whole
            // text to UCS-2.
            d.dcs = FitsGsm(text) ? 0x00 : 0x08;
            d.timestamp = EncodeTimestamp(std::time(nullptr));
            if (!EncodeUserData(text, d.dcs, d.udl, d.userData))
                return Fail("text too long for one message");
            DeliverIncoming(EncodeDeliver(d), centre);
            return "";
        }
        if (arg(1) == "pdu" && w.size() == 3) {
            auto pdu = FromHex(w[2]);
            size_t pos = 0;
            if (!pdu || !DecodeSca(*pdu, pos, centre))
                return Fail("not a PDU in hex");
            // DecodeSca has moved pos past the service centre address, and what follows is the
            // message proper.
            Bytes tpdu(pdu->begin() + static_cast<long>(pos), pdu->end());
            // Parsed only as a check; the bytes themselves are delivered as given, so odd but
            // readable messages reach the terminal unchanged.
            if (!ParseDeliver(tpdu))
                return Fail("not a SMS-DELIVER (service centre address first)");
            DeliverIncoming(tpdu, centre);
            return "";
        }
        return Fail("sms text <from> <text> | sms pdu <hex>");
    }
    if (verb == "report") {
        int reference = 0;
        int status = 0;
        if (!ToNumber(arg(1), reference, 0, 255) ||
            (w.size() > 2 && !ToNumber(arg(2), status, 0, 255)))
            return Fail("report <reference 0-255> [status]");
        StatusReport report;
        report.reference = static_cast<std::uint8_t>(reference);
        // The report names the number that the message with this reference went to, or the phone's
        // own number if no such message is known.
        auto sent = m_sentTo.find(reference);
        report.recipient = sent != m_sentTo.end() ? sent->second : MakeAddress(m_state.ownNumber);
        report.timestamp = EncodeTimestamp(std::time(nullptr));
        // Sending and delivery get the same moment, and without a status argument the report
        // carries 0, which stands for delivered.
        report.discharge = report.timestamp;
        report.status = static_cast<std::uint8_t>(status);
        DeliverReport(report);
        return "";
    }
    if (verb == "reply") {
        if (w.size() == 2 && w[1] == "clear") {
            m_recordedReplies.clear();
            return "";
        }
        if (w.size() != 3 || w[1].empty() || w[2].empty())
            return Fail("reply <command line> <lines> | reply clear");
        std::vector<std::string> lines;
        size_t start = 0;
        // The bound includes the full length, so a text ending in a carriage return yields a last,
        // empty line: "A\r" gives "A" and "". "A\rOK" gives "A" and "OK".
        while (start <= w[2].size()) {
            // A carriage return ends a line on the wire; a line feed may stand inside one.
            const size_t end = w[2].find('\r', start);
            lines.push_back(
                w[2].substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // Stored in upper case, so the spelling used here doesn't matter; a second reply for the
        // same command replaces the first.
        m_recordedReplies[Upper(w[1])] = std::move(lines);
        return "";
    }
    if (verb == "urc") {
        if (w.size() != 2 || w[1].empty())
            return Fail("urc <line>");
        Unsolicited(w[1]);
        return "";
    }
    if (verb == "fault") {
        // The helper returns a new string, and binding it to a const reference keeps it alive to
        // the end of the block.
        const std::string& what = arg(1);
        if (what == "noecho" && (arg(2) == "on" || arg(2) == "off")) {
            m_noEcho = arg(2) == "on";
        } else if (what == "silence") {
            int lines = 0;
            // -1 means silence until it is switched off, a positive value counts lines, and 0
            // means none.
            if (arg(2) == "on")
                m_silentLines = -1;
            else if (arg(2) == "off")
                m_silentLines = 0;
            else if (ToNumber(arg(2), lines, 1, 1000))
                m_silentLines = lines;
            else
                return Fail("fault silence on|off|<lines>");
            // Lines kept back during the silence are released as soon as it is over.
            if (m_silentLines == 0)
                FlushUnsolicited();
        } else if (what == "garble") {
            int lines = 1;
            if (w.size() > 2 && !ToNumber(arg(2), lines, 1, 1000))
                return Fail("fault garble [lines]");
            m_garbleLines = lines;
        } else if (what == "urc-mid" && w.size() == 3) {
            m_urcMid = w[2];
        } else if (what == "urc-prompt" && w.size() == 3) {
            m_urcPrompt = w[2];
        } else if (what == "lostnet") {
            // Calls end first, as by the far side, and then signal, operator and both
            // registrations go, so the terminal hears of the lost calls before the lost network.
            while (!m_calls.empty())
                EndCall(m_calls.front().id, true);
            m_rssi = 99;
            m_ber = 99;
            m_operator.reset();
            SetRegistration(0, false);
            SetRegistration(0, true);
        } else if (what == "slow") {
            int ms = 0;
            if (!ToNumber(arg(2), ms, 0, 60000))
                return Fail("fault slow <ms>");
            m_slowMs = ms;
        } else if (what == "close") {
            // Only leaves a request; the connection isn't closed inside this command, so its reply
            // can still be sent.
            m_closeRequested = true;
        } else if (what == "clear") {
            // Switches off the standing faults and releases held lines. It doesn't bring back what
            // lostnet took away, nor withdraw a requested close.
            m_noEcho = false;
            m_silentLines = 0;
            m_garbleLines = 0;
            m_urcMid.clear();
            m_urcPrompt.clear();
            m_slowMs = 0;
            FlushUnsolicited();
        } else {
            return Fail("unknown fault; see help");
        }
        return "";
    }
    if (verb == "get") {
        const std::string& what = arg(1);
        if (what == "calls") {
            std::string out;
            // One line for each call: id, direction, state, mode and bare number. With no calls
            // the text is empty, and Control turns that into a plain OK.
            for (const auto& call : m_calls) {
                out += (out.empty() ? "" : "\n") + std::to_string(call.id) + " " +
                       (call.incoming ? "in" : "out") + " " + std::to_string(call.status) + " " +
                       std::to_string(call.mode) + " " + call.number.number;
            }
            return out;
        }
        if (what == "tones")
            return m_tones;
        if (what == "keys")
            return m_keys;
        if (what == "volume")
            return std::to_string(m_volume);
        // In order: SIM state, PIN tries left, PUK tries left, whether the PIN is asked for, and
        // the PIN.
        if (what == "sim")
            return m_simState + " " + std::to_string(m_pinTries) + " " +
                   std::to_string(m_pukTries) + " " + (m_pinEnabled ? "1" : "0") + " " + m_pin;
        if (what == "sent")
            return m_lastSubmit;
        if (what == "reference")
            return std::to_string(m_nextReference);
        if (what == "registration")
            return std::to_string(m_registration) + " " + std::to_string(m_gprsRegistration);
        if (what == "book" && w.size() == 3) {
            auto found = m_books.find(Upper(w[2]));
            if (found == m_books.end())
                return Fail("no phone book " + w[2]);
            std::string out;
            // Places in a phone book count from 1 and the vector from 0, hence the added one.
            // Empty places are skipped, so the printed numbers may have gaps.
            for (size_t i = 0; i < found->second.size(); ++i) {
                if (const auto& e = found->second[i])
                    out += (out.empty() ? "" : "\n") + std::to_string(i + 1) + " " + e->number +
                           " " + ToUtf8(e->text);
            }
            return out;
        }
        if (what == "sms" && w.size() == 3) {
            std::string storage = Upper(w[2]);
            if (!m_storages.count(storage))
                return Fail("no storage " + w[2]);
            std::string out;
            for (int i = 1; i <= Capacity(storage); ++i) {
                auto* slot = Slot(storage, i);
                // Two tests, since Slot gives a pointer to an optional: the pointer may be null
                // and the place may be empty.
                if (slot && slot->has_value()) {
                    // The centre address goes in front of the message, which gives the same layout
                    // that "sms pdu" takes.
                    Bytes whole = EncodeSca((*slot)->serviceCentre);
                    whole.insert(whole.end(), (*slot)->tpdu.begin(), (*slot)->tpdu.end());
                    out += (out.empty() ? "" : "\n") + std::to_string(i) + " " +
                           std::to_string((*slot)->status) + " " + ToHex(whole);
                }
            }
            return out;
        }
        return Fail("get calls|tones|keys|volume|sim|sent|reference|registration|book "
                    "<name>|sms <storage>");
    }
    return Fail("unknown command '" + verb + "'; try help");
}

} // namespace phonesim
