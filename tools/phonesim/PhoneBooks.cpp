/*
 * Answers the phone book and call forwarding commands and keeps what they change in memory. Cpbs
 * picks the current book in m_book; Cpbr, Cpbw and Cpbf then work on that book's slots, a vector
 * of optionals whose length is the book's capacity and whose position plus one is the index the
 * terminal sees. RecordCall feeds a call book from inside the phone. Entry text is held as decoded
 * code points and passes through m_charset on its way in and out. Ccfc keeps its own table, with
 * one entry for each pair of reason and single class bit. Handlers queue reply lines through Info
 * and return the final result.
 */
#include "tools/phonesim/CmeErrors.h"
#include "tools/phonesim/Phone.h"

#include <algorithm>
#include <cctype>

namespace phonesim {

namespace {

// Books the phone fills itself; the terminal only reads and clears them.
bool PhoneWritten(const std::string& book) {
    return book == "LD" || book == "MC" || book == "RC" || book == "EN";
}

// A '+' counts only as the first character, so "+4912" passes and "49+12" does not. An empty
// string passes too, which lets Cpbw store an entry without a number; Ccfc tests for empty itself.
bool ValidDialNumber(const std::string& number) {
    for (size_t i = 0; i < number.size(); ++i) {
        char c = number[i];
        bool ok = std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == 'p' ||
                  c == 'P' || c == 'w' || c == 'W' || (c == '+' && i == 0);
        if (!ok)
            return false;
    }
    return true;
}

constexpr int kNoReplyDefaultTime = 20;

} // namespace

// The text is encoded with the character set in force now, so the same entry can read differently
// after the terminal changes m_charset. Shared by Cpbr and Cpbf to keep their lines alike.
std::string Phone::EntryLine(const std::string& prefix, int index, const Entry& e) const {
    return prefix + ": " + std::to_string(index) + ",\"" + e.number + "\"," +
           std::to_string(e.type) + ",\"" + EncodeCharset(e.text, m_charset) + "\"";
}

// Insert plus pop_back keeps the slot count, and so the book's capacity, unchanged. Every older
// call moves up by one index. A book the profile lacks, or one without slots, records nothing.
void Phone::RecordCall(const std::string& book, const Address& number) {
    auto found = m_books.find(book);
    if (found == m_books.end() || found->second.empty())
        return;
    auto& slots = found->second;
    // Newest first; the oldest falls off the end.
    slots.insert(slots.begin(), Entry{number.number, number.type, U""});
    slots.pop_back();
}

Phone::Result Phone::Cpbs(const Command& c) {
    if (c.kind == Kind::Test) {
        std::string list;
        // m_books is an ordered map, so the names come out sorted.
        for (const auto& [name, slots] : m_books)
            list += (list.empty() ? "\"" : ",\"") + name + "\"";
        Info("+CPBS: (" + list + ")");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        auto& slots = m_books[m_book];
        long used =
            std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
        // Used slots first, then the total: 3 entries in 100 slots give "3,100".
        Info("+CPBS: \"" + m_book + "\"," + std::to_string(used) + "," +
             std::to_string(slots.size()));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto name = Unquote(fields[0]);
    if (!name || fields.size() > 2)
        return Cme(kCmeNotAllowed);
    std::string upper = Upper(*name);
    if (!m_books.count(upper))
        return Cme(kCmeNotSupported);
    // The password is compared only when a second field is given, and only for "FD". A mismatch
    // returns before m_book changes, so the earlier book stays selected.
    if (upper == "FD" && fields.size() == 2) {
        auto password = Unquote(fields[1]);
        if (!password || *password != m_pin2)
            return Cme(16);
    }
    m_book = upper;
    return Ok();
}

Phone::Result Phone::Cpbr(const Command& c) {
    auto& slots = m_books[m_book];
    const auto& size = m_profile.phoneBooks.at(m_book);
    if (c.kind == Kind::Test) {
        Info("+CPBR: (" + std::string(slots.empty() ? "0" : "1") + "-" +
             std::to_string(slots.size()) + ")," + std::to_string(size.numberLength) + "," +
             std::to_string(size.textLength));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto first = ParseInt(fields[0]);
    // A single index reads one slot: "5" becomes the range 5 to 5.
    auto last = fields.size() > 1 ? ParseInt(fields[1]) : first;
    if (!first || !last || fields.size() > 2 || *first > *last)
        return Cme(kCmeInvalidIndex);
    // With first at least 1 and not above last, last is positive here, so the cast to size_t
    // cannot wrap.
    if (*first < 1 || static_cast<size_t>(*last) > slots.size())
        return Cme(kCmeInvalidIndex);
    for (long i = *first; i <= *last; ++i) {
        const auto& slot = slots[static_cast<size_t>(i - 1)];
        // Empty slots are skipped, so a valid range without entries answers with just the final
        // OK.
        if (slot)
            Info(EntryLine("+CPBR", static_cast<int>(i), *slot));
    }
    return Ok();
}

Phone::Result Phone::Cpbw(const Command& c) {
    auto& slots = m_books[m_book];
    const auto& size = m_profile.phoneBooks.at(m_book);
    if (c.kind == Kind::Test) {
        Info("+CPBW: (1-" + std::to_string(slots.size()) + ")," +
             std::to_string(size.numberLength) + ",(129,145,161)," +
             std::to_string(size.textLength));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    if (fields.size() > 4)
        return Cme(kCmeNotAllowed);
    // Stays unset when the first field is empty, as in ",\"123\"", which asks for the first free
    // slot.
    std::optional<long> index;
    if (!fields[0].empty()) {
        index = ParseInt(fields[0]);
        if (!index || *index < 1 || static_cast<size_t>(*index) > slots.size())
            return Cme(kCmeInvalidIndex);
    }
    // More than one field means a write; books the phone fills itself accept only the one-field
    // form, which clears a slot.
    if (PhoneWritten(m_book) && fields.size() > 1)
        return Cme(kCmeNotAllowed);
    if (fields.size() == 1) {
        if (!index)
            return Cme(kCmeInvalidIndex);
        slots[static_cast<size_t>(*index - 1)].reset();
        return Ok();
    }
    auto number = Unquote(fields[1]);
    if (!number)
        return Cme(kCmeNotAllowed);
    if (static_cast<int>(number->size()) > size.numberLength)
        return Cme(kCmeDialTooLong);
    if (!ValidDialNumber(*number))
        return Cme(kCmeDialInvalid);
    // The leading '+' decides the type unless the third field gives one explicitly.
    int type = !number->empty() && (*number)[0] == '+' ? kTypeInternational : kTypeUnknown;
    if (fields.size() > 2 && !fields[2].empty()) {
        auto t = ParseInt(fields[2]);
        if (!t || *t < 128 || *t > 255)
            return Cme(kCmeNotAllowed);
        type = static_cast<int>(*t);
    }
    std::u32string text;
    if (fields.size() > 3) {
        auto quoted = Unquote(fields[3]);
        auto decoded = quoted ? DecodeCharset(*quoted, m_charset) : std::nullopt;
        if (!decoded)
            return Cme(kCmeInvalidText);
        text = *decoded;
    }
    // Counts decoded characters, not the bytes or hex digits the terminal sent, so the limit is
    // the same in every character set.
    if (static_cast<int>(text.size()) > size.textLength)
        return Cme(kCmeTextTooLong);
    std::string stored = *number;
    // Gives numbers typed as international their '+', so "4912" with that type is stored as
    // "+4912".
    if (type == kTypeInternational && !stored.empty() && stored[0] != '+')
        stored = "+" + stored;
    if (!index) {
        // Setting index ends the loop, so the lowest free slot wins. An explicit index skips this
        // search and overwrites whatever the slot holds.
        for (size_t i = 0; i < slots.size() && !index; ++i) {
            if (!slots[i])
                index = static_cast<long>(i + 1);
        }
        if (!index)
            return Cme(kCmeMemoryFull);
    }
    slots[static_cast<size_t>(*index - 1)] = Entry{stored, type, text};
    return Ok();
}

Phone::Result Phone::Cpbf(const Command& c) {
    auto& slots = m_books[m_book];
    const auto& size = m_profile.phoneBooks.at(m_book);
    if (c.kind == Kind::Test) {
        Info("+CPBF: " + std::to_string(size.numberLength) + "," + std::to_string(size.textLength));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto quoted = Unquote(c.args);
    auto wanted = quoted ? DecodeCharset(*quoted, m_charset) : std::nullopt;
    if (!wanted)
        return Cme(kCmeInvalidText);
    // Lowers ASCII letters only; other characters must match exactly.
    auto fold = [](std::u32string text) {
        for (auto& ch : text) {
            if (ch < 0x80)
                ch = static_cast<char32_t>(std::tolower(static_cast<int>(ch)));
        }
        return text;
    };
    std::u32string key = fold(*wanted);
    bool any = false;
    for (size_t i = 0; i < slots.size(); ++i) {
        // rfind with position 0 tests for a prefix without searching further: "an" finds "Anna"
        // but not "Joanna". An empty search text matches every used slot.
        if (slots[i] && fold(slots[i]->text).rfind(key, 0) == 0) {
            Info(EntryLine("+CPBF", static_cast<int>(i + 1), *slots[i]));
            any = true;
        }
    }
    return any ? Ok() : Cme(kCmeNotFound);
}

Phone::Result Phone::Cnum(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind != Kind::Exec)
        return Error();
    Address own = MakeAddress(m_state.ownNumber);
    // The field before the first comma is the name, left empty.
    Info("+CNUM: ,\"" + own.number + "\"," + std::to_string(own.type));
    return Ok();
}

Phone::Result Phone::Ccfc(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CCFC: (0-5)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto reason = ParseInt(fields[0]);
    auto mode = fields.size() > 1 ? ParseInt(fields[1]) : std::nullopt;
    if (!reason || *reason > 5 || !mode || *mode > 4 || fields.size() > 8)
        return Cme(kCmeNotAllowed);
    // Makes a field left off the end equal to one left empty, so both take the default.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    std::optional<std::string> number;
    if (!field(2).empty()) {
        number = Unquote(field(2));
        if (!number || number->empty() || !ValidDialNumber(*number))
            return Cme(kCmeDialInvalid);
    }
    // Reading the first character is valid because an empty number was refused above.
    int type = number && (*number)[0] == '+' ? kTypeInternational : kTypeUnknown;
    if (!field(3).empty()) {
        auto t = ParseInt(field(3));
        if (!t || *t < 128 || *t > 255)
            return Cme(kCmeNotAllowed);
        type = static_cast<int>(*t);
    }
    // A sum of class bits: 7 stands for classes 1, 2 and 4.
    long classes = 7;
    if (!field(4).empty()) {
        auto cls = ParseInt(field(4));
        if (!cls || *cls < 1 || *cls > 255)
            return Cme(kCmeNotAllowed);
        classes = *cls;
    }
    int time = kNoReplyDefaultTime;
    if (!field(7).empty()) {
        auto t = ParseInt(field(7));
        if (!t || *t < 1 || *t > 30)
            return Cme(kCmeNotAllowed);
        time = static_cast<int>(*t);
    }
    // Checked after the parameters, so a malformed command gets its own error even without a
    // network.
    if (!Registered())
        return Cme(kCmeNoService);
    std::vector<int> reasons;
    // Reasons 4 and 5 are groups, spread here over the single reasons the table is keyed by.
    if (*reason == 4)
        reasons = {0, 1, 2, 3};
    else if (*reason == 5)
        reasons = {1, 2, 3};
    else
        reasons = {static_cast<int>(*reason)};

    if (*mode == 2) {
        // A query names one reason; the groups can only be changed.
        if (*reason > 3)
            return Cme(kCmeNotAllowed);
        bool any = false;
        for (int bit = 1; bit <= 128; bit <<= 1) {
            if (!(classes & bit))
                continue;
            auto found = m_forwardings.find({static_cast<int>(*reason), bit});
            if (found == m_forwardings.end() || !found->second.active)
                continue;
            std::string line = "+CCFC: 1," + std::to_string(bit) + ",\"" + found->second.number +
                               "\"," + std::to_string(found->second.type);
            if (*reason == 2)
                line += ",,," + std::to_string(found->second.time);
            Info(line);
            any = true;
        }
        // Inactive entries count as none, so with the default classes the reply is "+CCFC: 0,7".
        if (!any)
            Info("+CCFC: 0," + std::to_string(classes));
        return Ok();
    }
    // Applies the mode to each reason and class pair: reason 5 with classes 3 touches six keys.
    for (int r : reasons) {
        for (int bit = 1; bit <= 128; bit <<= 1) {
            if (!(classes & bit))
                continue;
            ForwardKey key{r, bit};
            auto found = m_forwardings.find(key);
            switch (*mode) {
            case 3:
                // The number is the same for all pairs, so this fails on the first one, before any
                // entry has changed.
                if (!number)
                    return Cme(kCmeDialInvalid);
                m_forwardings[key] = ForwardEntry{*number, type, time, true};
                break;
            case 1:
                if (found == m_forwardings.end()) {
                    if (!number) {
                        // classes & -classes keeps the lowest set bit, so equality means exactly
                        // one class: 4 gives 4, but 7 gives 1. A request for one single pair fails
                        // when nothing is registered; a wider one skips the pairs without an entry
                        // and activates the rest.
                        if (reasons.size() == 1 && classes == (classes & -classes))
                            return Cme(kCmeNotAllowed);
                        continue;
                    }
                    m_forwardings[key] = ForwardEntry{*number, type, time, true};
                } else {
                    // An entry already there keeps its stored number, type and time, even if the
                    // command carries others.
                    found->second.active = true;
                }
                break;
            case 0:
                // Keeps the entry, so mode 1 can activate it again without a number; mode 4
                // removes it for good.
                if (found != m_forwardings.end())
                    found->second.active = false;
                break;
            case 4:
                if (found != m_forwardings.end())
                    m_forwardings.erase(found);
                break;
            default:
                break;
            }
        }
    }
    return Ok();
}

} // namespace phonesim
