/*
 * Answers the short message commands of the simulated phone and plays the network's part for the
 * messages it sends. Settings commands fill members such as m_cmgf, m_charset, m_cnmi and the
 * three storage names, and the later steps read them. Sending or writing takes two stages: Cmgs
 * checks the arguments and asks for a body, then FinishBody builds the TPDU and either passes it
 * to SendTpdu or stores it. SendTpdu can loop a message back through DeliverIncoming and raise a
 * report through DeliverReport. Both of these store or announce according to m_cnmi, and Describe
 * renders stored messages for listing and reading.
 */
#include "tools/phonesim/Phone.h"

#include <algorithm>

namespace phonesim {

namespace {

// +CMS ERROR codes of TS 27.005.
constexpr int kCmsNotAllowed = 302;
// These codes go out through Cms. Several checks choose between the PDU and the text code by
// m_cmgf, so the same failure reads differently in the two modes.
constexpr int kCmsNotSupported = 303;
constexpr int kCmsInvalidPdu = 304;
constexpr int kCmsInvalidText = 305;
constexpr int kCmsInvalidIndex = 321;
constexpr int kCmsMemoryFull = 322;
constexpr int kCmsNoServiceCentre = 330;
constexpr int kCmsNoService = 331;

// These values are the numeric status shown in PDU mode and also the offsets into kStatusNames, so
// the two must keep the same order. kStatusAll is a filter for listing, not a state that a stored
// message is given.
constexpr int kStatusUnread = 0;
constexpr int kStatusRead = 1;
constexpr int kStatusUnsent = 2;
constexpr int kStatusSent = 3;
constexpr int kStatusAll = 4;
// Compared with bits 0x18 of the first octet, which select the validity format; this one takes a
// single octet.
constexpr std::uint8_t kValidityRelative = 0x10;
// Limits the length announced in PDU mode, which leaves out the service centre address in front of
// the TPDU.
constexpr int kMaxPduOctets = 180;

// "ALL" must stay last: FinishBody leaves out the final entry when it looks up a status to store,
// while Cmgl searches the whole table.
const char* const kStatusNames[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

} // namespace

// A status outside the table falls back to "REC READ" instead of reading past its end.
std::string Phone::StatusName(int status) const {
    return status >= 0 && status <= kStatusAll ? kStatusNames[status] : "REC READ";
}

// Numbers are held as UTF-8 and converted on output, so a change of character set also changes how
// stored numbers are shown.
std::string Phone::ShowNumber(const Address& address) const {
    return EncodeCharset(FromUtf8(address.number), m_charset);
}

// "MT" is no storage of its own but SM and ME taken together. An unknown name has capacity 0, so
// loops that run from 1 to the capacity do nothing for it.
int Phone::Capacity(const std::string& storage) const {
    if (storage == "MT")
        return Capacity("SM") + Capacity("ME");
    auto found = m_storages.find(storage);
    return found == m_storages.end() ? 0 : static_cast<int>(found->second.size());
}

// Counts the occupied slots, not the highest index in use, since deleting leaves gaps.
int Phone::Used(const std::string& storage) const {
    if (storage == "MT")
        return Used("SM") + Used("ME");
    auto found = m_storages.find(storage);
    if (found == m_storages.end())
        return 0;
    return static_cast<int>(std::count_if(found->second.begin(), found->second.end(),
                                          [](const auto& slot) { return slot.has_value(); }));
}

// Indexes start at 1. Under "MT" the SM slots come first and ME follows: if SM holds 10, index 12
// is slot 2 of ME. Returns null for an unknown storage or an index out of range. The pointer leads
// into m_storages itself, so writing through it changes the stored message.
std::optional<Phone::Message>* Phone::Slot(const std::string& storage, int index) {
    if (storage == "MT") {
        int sm = Capacity("SM");
        return index <= sm ? Slot("SM", index) : Slot("ME", index - sm);
    }
    auto found = m_storages.find(storage);
    if (found == m_storages.end() || index < 1 || static_cast<size_t>(index) > found->second.size())
        return nullptr;
    return &found->second[static_cast<size_t>(index - 1)];
}

// Takes the lowest free index, so a deleted message's index is used again, and under "MT" SM fills
// up before ME. nullopt means there was no free slot.
std::optional<int> Phone::Store(const std::string& storage, Message message) {
    for (int i = 1; i <= Capacity(storage); ++i) {
        auto* slot = Slot(storage, i);
        if (slot && !slot->has_value()) {
            *slot = std::move(message);
            return i;
        }
    }
    return std::nullopt;
}

// While the first +CNMI value is 0 the lines wait in m_bufferedIndications; Cnmi later sends or
// drops them when that value changes.
void Phone::Indicate(const std::string& line) {
    if (m_cnmi[0] == 0)
        m_bufferedIndications.push_back(line);
    else
        Unsolicited(line);
}

Phone::Result Phone::Cmgf(const Command& c) {
    if (c.kind == Kind::Set) {
        // The mode decides how the arguments of +CMGS, +CMGW and +CMGL are read, so it has to be
        // set before them.
        auto v = ParseInt(c.args);
        if (!v || *v > 1)
            return Cms(kCmsNotSupported);
        m_cmgf = static_cast<int>(*v);
        return Ok();
    }
    return SimpleSetting(c, m_cmgf, 1, "");
}

Phone::Result Phone::Csca(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind == Kind::Read) {
        Info("+CSCA: \"" + ShowNumber(m_serviceCentre) + "\"," +
             std::to_string(m_serviceCentre.type));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    // The number arrives in the current character set, is checked at 1 to 20 characters once
    // decoded, and is then kept as UTF-8.
    auto fields = SplitParams(c.args);
    auto number = Unquote(fields[0]);
    auto text = number ? DecodeCharset(*number, m_charset) : std::nullopt;
    if (!text || text->empty() || text->size() > 20 || fields.size() > 2)
        return Cms(kCmsInvalidText);
    // Left unset when the command gives no type, which leaves the choice to MakeAddress.
    std::optional<int> type;
    if (fields.size() == 2) {
        auto t = ParseInt(fields[1]);
        if (!t || *t > 255)
            return Cms(kCmsInvalidText);
        type = static_cast<int>(*t);
    }
    m_serviceCentre = MakeAddress(ToUtf8(*text), type);
    return Ok();
}

Phone::Result Phone::Csmp(const Command& c) {
    if (c.kind == Kind::Read) {
        Info("+CSMP: " + std::to_string(m_smpFirstOctet) + "," + std::to_string(m_smpValidity) +
             "," + std::to_string(m_smpPid) + "," + std::to_string(m_smpDcs));
        return Ok();
    }
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    int* targets[] = {&m_smpFirstOctet, &m_smpValidity, &m_smpPid, &m_smpDcs};
    // This check must come before the loop, which uses the field number as an index into four
    // values.
    if (fields.size() > 4)
        return Cms(kCmsInvalidText);
    // Starts from the current settings, so an empty or omitted field keeps its value: "+CSMP=,167"
    // changes the validity alone.
    int values[4] = {m_smpFirstOctet, m_smpValidity, m_smpPid, m_smpDcs};
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        auto v = ParseInt(fields[i]);
        if (!v || *v > 255)
            return Cms(kCmsInvalidText);
        values[i] = static_cast<int>(*v);
    }
    // Written back once every field has passed, so a bad field leaves the old settings whole.
    for (size_t i = 0; i < 4; ++i)
        *targets[i] = values[i];
    return Ok();
}

Phone::Result Phone::Cscs(const Command& c) {
    if (c.kind == Kind::Read) {
        Info("+CSCS: \"" + CharsetName(m_charset) + "\"");
        return Ok();
    }
    if (c.kind == Kind::Test) {
        Info("+CSCS: (\"GSM\",\"IRA\",\"8859-1\",\"UCS2\")");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    // The name is looked up before m_charset is touched, so an unknown one leaves the current set
    // in force.
    auto name = Unquote(c.args);
    auto set = name ? CharsetFromName(*name) : std::nullopt;
    if (!set)
        return m_cmee ? Cme(4) : Error();
    // From here on, numbers and text are read and shown in the new set; messages already stored
    // keep their TPDU bytes.
    m_charset = *set;
    return Ok();
}

// The first storage serves listing, reading and deleting, the second writing and sending from
// storage, the third incoming messages.
Phone::Result Phone::Cpms(const Command& c) {
    // "MT" needs both SM and ME to exist. "SR" can be chosen as the first storage but not as the
    // second or third, for which receiving is true.
    auto valid = [&](const std::string& name, bool receiving) {
        if (name == "MT")
            return m_storages.count("SM") && m_storages.count("ME");
        return m_storages.count(name) && !(receiving && name == "SR");
    };
    auto counts = [&](const std::string& name) {
        return std::to_string(Used(name)) + "," + std::to_string(Capacity(name));
    };
    if (c.kind == Kind::Test) {
        std::string all;
        std::string writable;
        for (const auto& [name, slots] : m_storages) {
            all += (all.empty() ? "\"" : ",\"") + name + "\"";
            if (name != "SR")
                writable += (writable.empty() ? "\"" : ",\"") + name + "\"";
        }
        // "MT" is not a key of m_storages, so the loop above cannot list it.
        if (valid("MT", false)) {
            all += ",\"MT\"";
            writable += ",\"MT\"";
        }
        Info("+CPMS: (" + all + "),(" + writable + "),(" + writable + ")");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        Info("+CPMS: \"" + m_mem1 + "\"," + counts(m_mem1) + ",\"" + m_mem2 + "\"," +
             counts(m_mem2) + ",\"" + m_mem3 + "\"," + counts(m_mem3));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    if (fields.size() > 3)
        return Cms(kCmsNotAllowed);
    // Works on copies: a refused name at any place leaves the three current storages as they were.
    std::string names[3] = {m_mem1, m_mem2, m_mem3};
    for (size_t i = 0; i < fields.size(); ++i) {
        auto name = Unquote(fields[i]);
        // The first storage must be named; an empty second or third keeps its present one.
        if (!name || (i == 0 && name->empty()))
            return Cms(kCmsNotAllowed);
        if (name->empty())
            continue;
        // Storage names are compared in upper case, so "sm" selects SM.
        std::string upper = Upper(*name);
        if (!valid(upper, i > 0))
            return Cms(kCmsNotAllowed);
        names[i] = upper;
    }
    m_mem1 = names[0];
    m_mem2 = names[1];
    m_mem3 = names[2];
    // The reply to a set gives used and total counts without the names, unlike the reply to a
    // read.
    Info("+CPMS: " + counts(m_mem1) + "," + counts(m_mem2) + "," + counts(m_mem3));
    return Ok();
}

Phone::Result Phone::Cnmi(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        std::string values;
        for (int v : m_cnmi)
            values += (values.empty() ? "" : ",") + std::to_string(v);
        Info("+CNMI: " + values);
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    // Highest accepted value for each of the five fields, in order.
    const int highs[5] = {3, 3, 3, 2, 1};
    int values[5];
    // Fields left out or empty keep the current value, and nothing is stored until the whole line
    // has passed.
    std::copy(std::begin(m_cnmi), std::end(m_cnmi), values);
    if (fields.size() > 5)
        return Cms(kCmsNotSupported);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        auto v = ParseInt(fields[i]);
        if (!v || *v > highs[i])
            return Cms(kCmsNotSupported);
        values[i] = static_cast<int>(*v);
    }
    // Must be worked out before m_cnmi is overwritten, as it compares the old first value with the
    // new one. Going from 0 to 2 releases the buffer; going from 1 to 2 does not.
    bool leavingBuffer = m_cnmi[0] == 0 && values[0] != 0;
    std::copy(std::begin(values), std::end(values), m_cnmi);
    if (leavingBuffer) {
        // The queue is emptied either way. The fifth value, as just set, decides whether the
        // waiting lines are sent (0) or discarded (1).
        auto buffered = std::move(m_bufferedIndications);
        m_bufferedIndications.clear();
        if (m_cnmi[4] == 0) {
            for (const auto& line : buffered)
                Unsolicited(line); // after this command's final result
        }
    }
    return Ok();
}

// Shared by sending and writing, told apart by purpose. It refuses bad arguments before the
// prompt, so that no body is asked for in vain; checks that need the body wait for FinishBody.
Phone::Result Phone::Cmgs(const Command& c, BodyFor purpose) {
    if (c.kind == Kind::Test)
        return Ok();
    if (m_cmgf == 0) {
        auto fields = SplitParams(c.args);
        auto length = ParseInt(fields[0]);
        if (c.kind != Kind::Set || !length || *length < 1 || *length > kMaxPduOctets ||
            fields.size() > 2)
            return Cms(kCmsInvalidPdu);
        // A second field is the status to store, so it is accepted for writing and refused for
        // sending. It runs from 0 to 3, since "ALL" is no state of a message.
        if (fields.size() == 2) {
            auto stat = ParseInt(fields[1]);
            if (purpose != BodyFor::Write || !stat || *stat > kStatusSent)
                return Cms(kCmsInvalidPdu);
        }
    } else {
        if (c.kind == Kind::Read)
            return Error();
        auto fields = SplitParams(c.args);
        // Writing may go without a destination, sending may not.
        if (c.kind == Kind::Exec || c.args.empty()) {
            if (purpose == BodyFor::Send)
                return Cms(kCmsInvalidText);
        } else {
            auto da = Unquote(fields[0]);
            if (!da || fields.size() > 3 || (purpose == BodyFor::Send && da->empty()))
                return Cms(kCmsInvalidText);
        }
    }
    // From here input belongs to the body. The arguments are kept as text because FinishBody and
    // SubmitFromText split them again once the body is complete.
    m_inBody = true;
    m_bodyFor = purpose;
    m_bodyArgs = c.kind == Kind::Set ? c.args : "";
    m_body.clear();
    // The prompt does not end the command; FinishBody does that through FinishCommand.
    return {Final::Prompt, 0, ""};
}

// Builds the TPDU from the body, the arguments kept by Cmgs and the +CSMP settings. tpdu is filled
// on success alone; on failure the returned result carries the error.
Phone::Result Phone::SubmitFromText(const std::string& body, Bytes& tpdu) {
    auto fields = SplitParams(m_bodyArgs);
    Submit submit;
    // The low two bits hold the message type, so whatever +CSMP put there is replaced: 17 (0x11)
    // becomes 0x10 before the submit type is set.
    submit.firstOctet = static_cast<std::uint8_t>((m_smpFirstOctet & ~0x03) | kMtiSubmit);
    std::optional<std::u32string> number;
    // With no arguments the number stays unset and the destination is empty, which is allowed for
    // a message that is only written.
    if (!m_bodyArgs.empty()) {
        auto da = Unquote(fields[0]);
        number = da ? DecodeCharset(*da, m_charset) : std::nullopt;
        if (!number || number->size() > 20)
            return Cms(kCmsInvalidText);
    }
    std::optional<int> type;
    if (fields.size() > 1 && !fields[1].empty()) {
        auto t = ParseInt(fields[1]);
        if (!t || *t > 255)
            return Cms(kCmsInvalidText);
        type = static_cast<int>(*t);
    }
    submit.destination = MakeAddress(number ? ToUtf8(*number) : "", type);
    submit.pid = static_cast<std::uint8_t>(m_smpPid);
    submit.dcs = static_cast<std::uint8_t>(m_smpDcs);
    // Bits 0x18 tell what validity field follows. The relative form uses the +CSMP value, zero
    // leaves the field out, and the other two forms get a timestamp 24 hours ahead, with the +CSMP
    // value unused.
    switch (submit.firstOctet & 0x18) {
    case kValidityRelative:
        submit.validity = {static_cast<std::uint8_t>(m_smpValidity)};
        break;
    case 0x00:
        break;
    default:
        submit.validity = EncodeTimestamp(std::time(nullptr) + 24 * 3600);
        break;
    }
    std::optional<std::u32string> text;
    Alphabet alphabet = DcsAlphabet(submit.dcs);
    if (alphabet == Alphabet::Default) {
        text = DecodeCharset(body, m_charset);
    } else if (alphabet == Alphabet::Ucs2 && m_charset != Charset::Ucs2) {
        text = DecodeCharset(body, m_charset);
    } else {
        // 8-bit data, and UCS2 in the UCS2 set, come as hex octets.
        auto octets = FromHex(body);
        // UCS2 needs two octets per unit, so an odd count leaves text unset and ends in the
        // invalid text error below.
        if (octets && (alphabet == Alphabet::EightBit || octets->size() % 2 == 0)) {
            text.emplace();
            for (size_t i = 0; i < octets->size(); ++i) {
                // An 8-bit octet becomes one character. UCS2 octets are joined in pairs, high
                // octet first: 04 16 gives 0x0416 when i is 1.
                if (alphabet == Alphabet::EightBit)
                    *text += static_cast<char32_t>((*octets)[i]);
                else if (i % 2 == 1)
                    *text += static_cast<char32_t>((*octets)[i - 1] << 8 | (*octets)[i]);
            }
        }
    }
    // EncodeUserData fills in the length and the data, and its refusal is reported like
    // undecodable text.
    if (!text || !EncodeUserData(*text, submit.dcs, submit.udl, submit.userData))
        return Cms(kCmsInvalidText);
    tpdu = EncodeSubmit(submit);
    return Ok();
}

void Phone::FinishBody(bool cancelled) {
    // Cleared on both paths, cancelled or not, so that the input that follows is no longer taken
    // as body.
    m_inBody = false;
    if (m_log)
        m_log("<- " + m_body + (cancelled ? " <ESC>" : " <Ctrl-Z>"));
    // A cancelled body ends with OK; nothing is sent or stored.
    if (cancelled) {
        FinishCommand(Ok());
        return;
    }
    std::string body = std::move(m_body);
    m_body.clear();
    Address serviceCentre;
    Bytes tpdu;
    // The status matters for writing alone, since a sent message is not stored here. It can still
    // be replaced by one from the arguments.
    int status = m_bodyFor == BodyFor::Write ? kStatusUnsent : kStatusUnread;
    auto fields = SplitParams(m_bodyArgs);
    if (m_cmgf == 0) {
        std::string hex;
        // Spaces and line ends are dropped, so the hex may be spread over several lines.
        for (char ch : body) {
            if (ch != ' ' && ch != '\r' && ch != '\n')
                hex += ch;
        }
        auto pdu = FromHex(hex);
        size_t pos = 0;
        long length = ParseInt(fields[0]).value_or(0);
        // DecodeSca moves pos past the service centre address, and the announced length must match
        // what is left: 15 octets with a one-octet address must be announced as 14.
        if (!pdu || !DecodeSca(*pdu, pos, serviceCentre) ||
            pdu->size() - pos != static_cast<size_t>(length)) {
            FinishCommand(Cms(kCmsInvalidPdu));
            return;
        }
        tpdu.assign(pdu->begin() + static_cast<long>(pos), pdu->end());
        if (fields.size() == 2)
            status = static_cast<int>(ParseInt(fields[1]).value_or(kStatusUnsent));
    } else {
        Result built = SubmitFromText(body, tpdu);
        if (built.final != Final::Ok) {
            FinishCommand(built);
            return;
        }
        if (fields.size() == 3) {
            auto name = Unquote(fields[2]);
            // The search ends before "ALL", and the offset found is the status itself: "STO SENT"
            // is at offset 3. A missing or unknown name gives the end position and is refused.
            auto found = std::find(std::begin(kStatusNames), std::end(kStatusNames) - 1,
                                   name ? Upper(*name) : "");
            if (found == std::end(kStatusNames) - 1) {
                FinishCommand(Cms(kCmsInvalidText));
                return;
            }
            status = static_cast<int>(found - std::begin(kStatusNames));
        }
    }
    if (m_bodyFor == BodyFor::Send) {
        FinishCommand(SendTpdu(serviceCentre, tpdu, "+CMGS"));
        return;
    }
    // A submit or a deliver TPDU may be written; one that parses as neither is refused before it
    // takes up a slot.
    if (!ParseSubmit(tpdu) && !ParseDeliver(tpdu)) {
        FinishCommand(Cms(m_cmgf == 0 ? kCmsInvalidPdu : kCmsInvalidText));
        return;
    }
    // In text mode the service centre is still empty here. SendTpdu falls back to the +CSCA one
    // when the message is sent, so a later change of +CSCA applies to it.
    auto index = Store(m_mem2, Message{status, serviceCentre, tpdu});
    if (!index) {
        FinishCommand(Cms(kCmsMemoryFull));
        return;
    }
    Info("+CMGW: " + std::to_string(*index));
    FinishCommand(Ok());
}

// Takes the TPDU by value because it writes the reference into it; the caller's bytes stay as they
// were. The prefix names the command in the reply, as +CMGS and +CMSS share this path.
Phone::Result Phone::SendTpdu(const Address& serviceCentre, Bytes tpdu, const std::string& prefix) {
    auto submit = ParseSubmit(tpdu);
    if (!submit)
        return Cms(m_cmgf == 0 ? kCmsInvalidPdu : kCmsInvalidText);
    // Either the message or the phone's setting must supply a service centre. The checks run
    // before a reference is used up, so a refused message does not advance the counter.
    if (serviceCentre.number.empty() && m_serviceCentre.number.empty())
        return Cms(kCmsNoServiceCentre);
    if (!Registered() || m_functionality != 1)
        return Cms(kCmsNoService);
    if (submit->destination.number.empty())
        return Cms(m_cmgf == 0 ? kCmsInvalidPdu : kCmsInvalidText);
    int reference = m_nextReference;
    // The reference is one octet and wraps: 255 is followed by 0.
    m_nextReference = (m_nextReference + 1) & 0xFF;
    // The reference is the octet after the first one. The parsed copy gets it too, so that both
    // forms agree.
    tpdu[1] = static_cast<std::uint8_t>(reference);
    submit->reference = static_cast<std::uint8_t>(reference);
    // Keyed by reference, so after a wrap a new message replaces the older entry.
    m_sentTo[reference] = submit->destination;
    m_lastSubmit = ToHex(tpdu);
    if (m_log)
        m_log("   sent reference " + std::to_string(reference) + " to " +
              submit->destination.number);
    Info(prefix + ": " + std::to_string(reference));
    std::time_t now = std::time(nullptr);
    Address own = MakeAddress(m_state.ownNumber);
    const Address& centre = serviceCentre.number.empty() ? m_serviceCentre : serviceCentre;
    // Both arrive after the final result: the command still holds the line.
    if (SameNumber(submit->destination, own))
        DeliverIncoming(EncodeDeliver(DeliverFromSubmit(*submit, own, now)), centre);
    // A report is made only if the submit asked for one. It carries the same time for sending and
    // for discharge, as delivery is immediate here.
    if (submit->firstOctet & kFoStatusReportRequest) {
        StatusReport report;
        report.reference = static_cast<std::uint8_t>(reference);
        report.recipient = submit->destination;
        report.timestamp = EncodeTimestamp(now);
        report.discharge = EncodeTimestamp(now);
        report.status = 0;
        DeliverReport(report);
    }
    return Ok();
}

Phone::Result Phone::Cmss(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind != Kind::Set)
        return Cms(kCmsInvalidText);
    auto fields = SplitParams(c.args);
    auto index = ParseInt(fields[0]);
    auto* slot = index ? Slot(m_mem2, static_cast<int>(*index)) : nullptr;
    if (!slot || !slot->has_value())
        return Cms(kCmsInvalidIndex);
    Message& message = **slot;
    Bytes tpdu = message.tpdu;
    // Only a submit can be sent from storage; a received message in the slot gives "not allowed".
    auto submit = ParseSubmit(tpdu);
    if (!submit)
        return Cms(kCmsNotAllowed);
    // Another destination applies to this sending alone: the TPDU is encoded anew, and the stored
    // message keeps its own.
    if (fields.size() > 1 && !fields[1].empty()) {
        auto da = Unquote(fields[1]);
        if (!da || da->empty())
            return Cms(kCmsInvalidText);
        std::optional<int> type;
        if (fields.size() > 2) {
            auto t = ParseInt(fields[2]);
            if (!t || *t > 255)
                return Cms(kCmsInvalidText);
            type = static_cast<int>(*t);
        }
        submit->destination = MakeAddress(*da, type);
        tpdu = EncodeSubmit(*submit);
    }
    Result result = SendTpdu(message.serviceCentre, tpdu, "+CMSS");
    // A failed send leaves the message unsent, so it can be tried again. A message with another
    // status keeps it.
    if (result.final == Final::Ok && message.status == kStatusUnsent) {
        auto* again = Slot(m_mem2, static_cast<int>(*index));
        if (again && again->has_value())
            (*again)->status = kStatusSent;
    }
    return result;
}

// The reverse of the choice in SubmitFromText: UCS2 is shown as text unless the character set is
// UCS2 itself, when it is hex like 8-bit data.
std::string Phone::TextBody(std::uint8_t dcs, std::uint8_t fo, std::uint8_t udl,
                            const Bytes& ud) const {
    switch (DcsAlphabet(dcs)) {
    case Alphabet::Default:
        return EncodeCharset(DecodeUserData(dcs, fo, udl, ud), m_charset);
    case Alphabet::Ucs2:
        if (m_charset != Charset::Ucs2)
            return EncodeCharset(DecodeUserData(dcs, fo, udl, ud), m_charset);
        [[fallthrough]];
    case Alphabet::EightBit:
        return ToHex(ud);
    }
    return "";
}

// Header (without the prefix and index) and body lines of one stored message, as +CMGR and
// +CMGL show it in the current mode. nullopt for a message that cannot be read.
std::optional<std::pair<std::string, std::string>>
Phone::Describe(const std::string& prefix, int /*index*/, Message& message) {
    // The listing form of a header has fewer extra fields than the reading form.
    bool listing = prefix == "+CMGL";
    Bytes sca = EncodeSca(message.serviceCentre);
    // In PDU mode the hex includes the service centre address but the length counts the TPDU
    // alone, the same rule that FinishBody applies to input.
    if (m_cmgf == 0) {
        Bytes whole = sca;
        whole.insert(whole.end(), message.tpdu.begin(), message.tpdu.end());
        return std::make_pair(std::to_string(message.status) + ",," +
                                  std::to_string(message.tpdu.size()),
                              ToHex(whole));
    }
    std::string status = "\"" + StatusName(message.status) + "\"";
    std::string scaText = "\"" + ShowNumber(message.serviceCentre) + "\"," +
                          std::to_string(message.serviceCentre.type);
    // Tries deliver, submit and status report in turn, and the first that parses decides the
    // layout.
    if (auto d = ParseDeliver(message.tpdu)) {
        std::string body = TextBody(d->dcs, d->firstOctet, d->udl, d->userData);
        std::string header = status + ",\"" + ShowNumber(d->originator) + "\",,\"" +
                             FormatTimestamp(d->timestamp) + "\"";
        if (m_csdh && listing)
            header += "," + std::to_string(d->originator.type) + "," + std::to_string(d->udl);
        else if (m_csdh)
            header += "," + std::to_string(d->originator.type) + "," +
                      std::to_string(d->firstOctet) + "," + std::to_string(d->pid) + "," +
                      std::to_string(d->dcs) + "," + scaText + "," + std::to_string(d->udl);
        return std::make_pair(header, body);
    }
    if (auto s = ParseSubmit(message.tpdu)) {
        std::string body = TextBody(s->dcs, s->firstOctet, s->udl, s->userData);
        std::string header = status + ",\"" + ShowNumber(s->destination) + "\",";
        // A listing keeps an empty field where a received message shows its timestamp, so the
        // later fields line up.
        if (listing)
            header += ",";
        // The full form shows the validity only when it is a single octet; a timestamp or a
        // missing validity leaves the field empty.
        if (m_csdh && listing)
            header += "," + std::to_string(s->destination.type) + "," + std::to_string(s->udl);
        else if (m_csdh)
            header += "," + std::to_string(s->destination.type) + "," +
                      std::to_string(s->firstOctet) + "," + std::to_string(s->pid) + "," +
                      std::to_string(s->dcs) + "," +
                      (s->validity.size() == 1 ? std::to_string(s->validity[0]) : "") + "," +
                      scaText + "," + std::to_string(s->udl);
        return std::make_pair(header, body);
    }
    // A status report has no text, so its body is empty and the callers decide whether to print a
    // line for it.
    if (auto r = ParseStatusReport(message.tpdu)) {
        return std::make_pair(status + "," + std::to_string(r->firstOctet) + "," +
                                  std::to_string(r->reference) + ",\"" + ShowNumber(r->recipient) +
                                  "\"," + std::to_string(r->recipient.type) + ",\"" +
                                  FormatTimestamp(r->timestamp) + "\",\"" +
                                  FormatTimestamp(r->discharge) + "\"," + std::to_string(r->status),
                              std::string());
    }
    // Cmgl skips such a message, while Cmgr answers with the invalid index error.
    return std::nullopt;
}

Phone::Result Phone::Cmgl(const Command& c) {
    if (c.kind == Kind::Test) {
        Info(m_cmgf == 0 ? "+CMGL: (0-4)"
                         : "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO "
                           "SENT\",\"ALL\")");
        return Ok();
    }
    if (c.kind == Kind::Read)
        return Error();
    // Without arguments the unread messages are listed, in both modes.
    int wanted = kStatusUnread;
    if (c.kind == Kind::Set) {
        if (m_cmgf == 0) {
            auto v = ParseInt(c.args);
            if (!v || *v > kStatusAll)
                return Cms(kCmsInvalidPdu);
            wanted = static_cast<int>(*v);
        } else {
            auto name = Unquote(c.args);
            auto found = std::find(std::begin(kStatusNames), std::end(kStatusNames),
                                   name ? Upper(*name) : "");
            // The status name must stand in quotes; "ALL" is accepted here because it is a filter.
            if (!name || !IsQuoted(c.args) || found == std::end(kStatusNames))
                return Cms(kCmsInvalidText);
            wanted = static_cast<int>(found - std::begin(kStatusNames));
        }
    }
    for (int i = 1; i <= Capacity(m_mem1); ++i) {
        auto* slot = Slot(m_mem1, i);
        if (!slot || !slot->has_value())
            continue;
        Message& message = **slot;
        if (wanted != kStatusAll && message.status != wanted)
            continue;
        auto shown = Describe("+CMGL", i, message);
        if (!shown)
            continue;
        Info("+CMGL: " + std::to_string(i) + "," + shown->first);
        // A message with an empty text still gets its body line, so that header and body stay
        // paired. A status report in text mode gets none.
        if (!shown->second.empty() || m_cmgf == 0 || ParseDeliver(message.tpdu) ||
            ParseSubmit(message.tpdu))
            Info(shown->second);
        // Done after Describe, so this listing still shows "REC UNREAD" and the next one shows
        // "REC READ".
        if (message.status == kStatusUnread)
            message.status = kStatusRead;
    }
    return Ok();
}

Phone::Result Phone::Cmgr(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    auto index = c.kind == Kind::Set ? ParseInt(c.args) : std::nullopt;
    if (!index)
        return Cms(m_cmgf == 0 ? kCmsInvalidPdu : kCmsInvalidText);
    auto* slot = Slot(m_mem1, static_cast<int>(*index));
    if (!slot || !slot->has_value())
        return Cms(kCmsInvalidIndex);
    Message& message = **slot;
    auto shown = Describe("+CMGR", static_cast<int>(*index), message);
    if (!shown)
        return Cms(kCmsInvalidIndex);
    Info("+CMGR: " + shown->first);
    // Same rule as in Cmgl: only a text mode status report goes without a body line.
    if (!shown->second.empty() || !ParseStatusReport(message.tpdu) || m_cmgf == 0)
        Info(shown->second);
    // Reading changes the status after the header is built, so the first read still reports the
    // message as unread.
    if (message.status == kStatusUnread)
        message.status = kStatusRead;
    return Ok();
}

Phone::Result Phone::Cmgd(const Command& c) {
    if (c.kind == Kind::Test) {
        std::string used;
        // Lists the occupied indexes; with messages in 1 and 3 the reply starts "(1,3)".
        for (int i = 1; i <= Capacity(m_mem1); ++i) {
            auto* slot = Slot(m_mem1, i);
            if (slot && slot->has_value())
                used += (used.empty() ? "" : ",") + std::to_string(i);
        }
        Info("+CMGD: (" + used + "),(0-4)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Cms(kCmsInvalidIndex);
    auto fields = SplitParams(c.args);
    auto index = ParseInt(fields[0]);
    long flag = 0;
    if (fields.size() > 1) {
        auto f = ParseInt(fields[1]);
        if (!f || *f > 4 || fields.size() > 2)
            return Cms(kCmsNotSupported);
        flag = *f;
    }
    // Without a flag the index counts, and deleting an already empty slot is still OK. With any
    // other flag the index is ignored.
    if (flag == 0) {
        auto* slot = index ? Slot(m_mem1, static_cast<int>(*index)) : nullptr;
        if (!slot)
            return Cms(kCmsInvalidIndex);
        slot->reset();
        return Ok();
    }
    for (int i = 1; i <= Capacity(m_mem1); ++i) {
        auto* slot = Slot(m_mem1, i);
        if (!slot || !slot->has_value())
            continue;
        int status = (*slot)->status;
        // Each flag adds to the one before: 1 removes read messages, 2 also sent ones, 3 also
        // unsent ones, and 4 unread ones too.
        bool remove = flag == 4 || status == kStatusRead || (flag >= 2 && status == kStatusSent) ||
                      (flag >= 3 && status == kStatusUnsent);
        if (remove)
            slot->reset();
    }
    return Ok();
}

void Phone::DeliverIncoming(const Bytes& tpdu, const Address& serviceCentre) {
    auto deliver = ParseDeliver(tpdu);
    if (!deliver)
        return;
    // The class is in the low two bits of the coding octet, but counts only when bit 0x10 is set
    // or the high four bits are all ones. 0x11 gives class 1, 0xF2 gives class 2, and 0x00 gives
    // -1 for no class.
    int messageClass =
        (deliver->dcs & 0x10) || (deliver->dcs & 0xF0) == 0xF0 ? deliver->dcs & 0x03 : -1;
    int mt = m_cnmi[1];
    // Value 2 passes messages straight on except class 2, which is stored; value 3 passes on class
    // 3 alone. A message passed on directly takes no slot.
    bool direct = (mt == 2 && messageClass != 2) || (mt == 3 && messageClass == 3);
    if (direct) {
        // Some profiles put an empty line between the header and the body of a direct message.
        const std::string bodyStart = m_profile.blankLineBeforeDirectSms ? "\r\n\r\n" : "\r\n";
        if (m_cmgf == 0) {
            Bytes whole = EncodeSca(serviceCentre);
            whole.insert(whole.end(), tpdu.begin(), tpdu.end());
            Indicate("+CMT: ," + std::to_string(tpdu.size()) + bodyStart + ToHex(whole));
        } else {
            std::string header = "\"" + ShowNumber(deliver->originator) + "\",,\"" +
                                 FormatTimestamp(deliver->timestamp) + "\"";
            if (m_csdh)
                header += "," + std::to_string(deliver->originator.type) + "," +
                          std::to_string(deliver->firstOctet) + "," + std::to_string(deliver->pid) +
                          "," + std::to_string(deliver->dcs) + ",\"" + ShowNumber(serviceCentre) +
                          "\"," + std::to_string(serviceCentre.type) + "," +
                          std::to_string(deliver->udl);
            Indicate("+CMT: " + header + bodyStart +
                     TextBody(deliver->dcs, deliver->firstOctet, deliver->udl, deliver->userData));
        }
        return;
    }
    // A full storage loses the message, with a log line but no indication.
    auto index = Store(m_mem3, Message{kStatusUnread, serviceCentre, tpdu});
    if (!index) {
        if (m_log)
            m_log("   incoming message lost: " + m_mem3 + " is full");
        return;
    }
    // With value 0 the message is stored silently. The other values announce a stored message by
    // its storage and index.
    if (mt != 0)
        Indicate("+CMTI: \"" + m_mem3 + "\"," + std::to_string(*index));
}

void Phone::DeliverReport(const StatusReport& report) {
    Bytes tpdu = EncodeStatusReport(report);
    // The fourth +CNMI value routes reports: 1 sends the report out at once without storing it, 2
    // stores it and announces the index, and any other value drops it.
    if (m_cnmi[3] == 1) {
        if (m_cmgf == 0) {
            Bytes whole = EncodeSca(m_serviceCentre);
            whole.insert(whole.end(), tpdu.begin(), tpdu.end());
            Indicate("+CDS: " + std::to_string(tpdu.size()) + "\r\n" + ToHex(whole));
        } else {
            Indicate("+CDS: " + std::to_string(report.firstOctet) + "," +
                     std::to_string(report.reference) + ",\"" + ShowNumber(report.recipient) +
                     "\"," + std::to_string(report.recipient.type) + ",\"" +
                     FormatTimestamp(report.timestamp) + "\",\"" +
                     FormatTimestamp(report.discharge) + "\"," + std::to_string(report.status));
        }
        return;
    }
    if (m_cnmi[3] != 2)
        return;
    // Reports go to SR when the phone has one, otherwise they share the storage for incoming
    // messages and can be lost when it is full.
    std::string storage = m_storages.count("SR") ? "SR" : m_mem3;
    auto index = Store(storage, Message{kStatusUnread, m_serviceCentre, tpdu});
    if (!index) {
        if (m_log)
            m_log("   status report lost: " + storage + " is full");
        return;
    }
    Indicate("+CDSI: \"" + storage + "\"," + std::to_string(*index));
}

} // namespace phonesim
