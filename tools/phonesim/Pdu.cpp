/*
 * Converts SMS protocol units between raw octets and structs, and their texts between Unicode and
 * the packed form sent on air. Parsers walk an octet vector with a position that the address
 * decoders advance, and give no result when a length does not fit; encoders write the fields in
 * the same order and trust the lengths they are given. The service centre address is handled
 * apart, so a caller strips it with DecodeSca before parsing the rest. The data coding octet
 * decides both the size of the user data and how its text is read. Functions share no state beyond
 * constants.
 */
#include "tools/phonesim/Pdu.h"

#include <cctype>
#include <cstdio>

namespace phonesim {

namespace {

// Six date and time fields plus the time zone, one octet per field.
constexpr size_t kTimestampOctets = 7;
constexpr size_t kMaxUserDataOctets = 140;
// The same room as 140 octets, counted in 7-bit characters: 140 * 8 / 7 = 160.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxAddressDigits = 20;
// A character's position is its semi-octet value, so '*' is 10 and 'c' is 14. Value 15 is left out
// because it is the filler after an odd number of digits.
constexpr const char* kSemiOctetDigits = "0123456789*#abc";

std::uint8_t MessageType(std::uint8_t firstOctet) {
    return firstOctet & 0x03;
}

// The length field counts septets for the default alphabet and octets otherwise. Septets round up
// to whole octets: 8 septets give (56 + 7) / 8 = 7, and 160 give 140.
size_t UserDataOctets(std::uint8_t dcs, std::uint8_t udl) {
    return DcsAlphabet(dcs) == Alphabet::Default ? (udl * 7 + 7) / 8 : udl;
}

// Two decimal digits with the units in the high half, the swapped order SMS uses: 25 becomes 0x52.
// Hundreds are dropped.
std::uint8_t Bcd(int value) {
    return static_cast<std::uint8_t>((value % 10) << 4 | (value / 10) % 10);
}

int FromBcd(std::uint8_t octet) {
    return (octet & 0x0F) * 10 + (octet >> 4);
}

} // namespace

// A given type wins over the one derived from a leading '+'. The number is kept with its '+' when
// the type is international, which is also the form the decoders produce.
Address MakeAddress(std::string_view number, std::optional<int> type) {
    Address address;
    address.number = std::string(number);
    bool international = !number.empty() && number.front() == '+';
    address.type = static_cast<std::uint8_t>(
        type ? *type : (international ? kTypeInternational : kTypeUnknown));
    if (address.type == kTypeInternational && !international)
        address.number = "+" + address.number;
    return address;
}

// Compares without '+' and ignores the type, so "+46700" matches "46700". An address with an empty
// number on the left matches nothing.
bool SameNumber(const Address& a, const Address& b) {
    auto digits = [](const std::string& n) {
        std::string out;
        for (char c : n) {
            if (c != '+')
                out += c;
        }
        return out;
    };
    return !a.number.empty() && digits(a.number) == digits(b.number);
}

// The high half of the octet picks the coding group first. Below 0x80 bits 2 and 3 choose the
// alphabet, so 0x08 gives 2 and means UCS2; 0x80 to 0xBF falls through to the last line and is
// treated as octets.
Alphabet DcsAlphabet(std::uint8_t dcs) {
    switch (dcs & 0xF0) {
    case 0xC0:
    case 0xD0:
        return Alphabet::Default;
    case 0xE0:
        return Alphabet::Ucs2;
    case 0xF0:
        return (dcs & 0x04) ? Alphabet::EightBit : Alphabet::Default;
    default:
        break;
    }
    if ((dcs & 0x80) == 0) {
        if (dcs & 0x20) // compressed: carried as octets
            return Alphabet::EightBit;
        switch ((dcs >> 2) & 0x03) {
        case 1:
            return Alphabet::EightBit;
        case 2:
            return Alphabet::Ucs2;
        default:
            return Alphabet::Default;
        }
    }
    return Alphabet::EightBit;
}

namespace {

// Semi-octets of a number; false for characters no address can hold.
bool NumberSemiOctets(const std::string& number, Bytes& semiOctets) {
    // '+' takes no semi-octet because the type octet carries that information. Letters match in
    // either case.
    for (char c : number) {
        if (c == '+')
            continue;
        const char* found = nullptr;
        for (const char* p = kSemiOctetDigits; *p && !found; ++p) {
            if (*p == std::tolower(static_cast<unsigned char>(c)))
                found = p;
        }
        if (!found)
            return false;
        semiOctets.push_back(static_cast<std::uint8_t>(found - kSemiOctetDigits));
    }
    return semiOctets.size() <= kMaxAddressDigits;
}

// The first digit of a pair goes in the low half, and an odd count is closed with 0xF: 4, 6, 7
// becomes 0x64 0xF7.
Bytes SwapSemiOctets(const Bytes& semiOctets) {
    Bytes out;
    for (size_t i = 0; i < semiOctets.size(); i += 2) {
        std::uint8_t low = semiOctets[i];
        std::uint8_t high = i + 1 < semiOctets.size() ? semiOctets[i + 1] : 0x0F;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

// The caller must have checked that the digits lie inside the PDU. The filler ends the number
// early, so an even digit count may be passed for an odd number.
std::string SemiOctetNumber(const Bytes& pdu, size_t pos, size_t digits) {
    std::string out;
    for (size_t i = 0; i < digits; ++i) {
        std::uint8_t octet = pdu[pos + i / 2];
        std::uint8_t value = (i % 2 == 0) ? (octet & 0x0F) : (octet >> 4);
        if (value == 0x0F)
            break;
        out += kSemiOctetDigits[value];
    }
    return out;
}

} // namespace

// The length octet counts semi-octets, not octets, and excludes the type octet. EncodeSca counts
// differently.
Bytes EncodeAddress(const Address& address) {
    Bytes out;
    if (address.type == kTypeAlphanumeric) {
        Bytes packed = PackSeptets(ToGsm(FromUtf8(address.number)));
        out.push_back(static_cast<std::uint8_t>(packed.size() * 2));
        out.push_back(address.type);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }
    Bytes semiOctets;
    // A number with a character that cannot be coded, or with over 20 digits, is written as an
    // empty address, since there is no way to report failure here.
    if (!NumberSemiOctets(address.number, semiOctets))
        semiOctets.clear();
    out.push_back(static_cast<std::uint8_t>(semiOctets.size()));
    out.push_back(address.type);
    Bytes swapped = SwapSemiOctets(semiOctets);
    out.insert(out.end(), swapped.begin(), swapped.end());
    return out;
}

// The length here is in octets and includes the type: "+467" gives 3, the type, 0x64, 0xF7. A
// missing or unusable number becomes a single zero octet, which DecodeSca reads back as an empty
// address.
Bytes EncodeSca(const Address& address) {
    Bytes semiOctets;
    if (address.number.empty() || !NumberSemiOctets(address.number, semiOctets) ||
        semiOctets.empty())
        return Bytes{0x00};
    Bytes swapped = SwapSemiOctets(semiOctets);
    Bytes out{static_cast<std::uint8_t>(swapped.size() + 1), address.type};
    out.insert(out.end(), swapped.begin(), swapped.end());
    return out;
}

// Both length checks come before anything is stored, so on failure the position and the address
// are unchanged. An odd digit count still fills whole octets: 11 digits take 6.
bool DecodeAddress(const Bytes& pdu, size_t& pos, Address& address) {
    if (pos + 2 > pdu.size())
        return false;
    size_t digits = pdu[pos];
    std::uint8_t type = pdu[pos + 1];
    size_t octets = (digits + 1) / 2;
    if (digits > kMaxAddressDigits || pos + 2 + octets > pdu.size())
        return false;
    address.type = type;
    // Only the three type-of-number bits are tested, so an alphanumeric sender is recognised
    // whatever numbering plan its low bits name.
    if ((type & 0x70) == 0x50) {
        Bytes septets = UnpackSeptets(Bytes(pdu.begin() + pos + 2, pdu.begin() + pos + 2 + octets),
                                      octets * 8 / 7);
        address.number = ToUtf8(FromGsm(septets));
    } else {
        address.number = SemiOctetNumber(pdu, pos + 2, digits);
        if (type == kTypeInternational)
            address.number = "+" + address.number;
    }
    pos += 2 + octets;
    return true;
}

bool DecodeSca(const Bytes& pdu, size_t& pos, Address& address) {
    if (pos >= pdu.size())
        return false;
    size_t octets = pdu[pos];
    if (octets == 0) {
        address = Address{};
        ++pos;
        return true;
    }
    // One type octet and ten octets of digits, matching the limit of 20 digits.
    if (octets > 11 || pos + 1 + octets > pdu.size())
        return false;
    address.type = pdu[pos + 1];
    // The length gives octets only, so this is the even upper count; the filler stops the reading
    // when the number is odd.
    address.number = SemiOctetNumber(pdu, pos + 2, (octets - 1) * 2);
    if (address.type == kTypeInternational)
        address.number = "+" + address.number;
    pos += 1 + octets;
    return true;
}

Bytes EncodeTimestamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // The zone is counted in quarter hours from UTC. The sign is removed first because it travels
    // as a separate bit.
    long quarters = local.tm_gmtoff / (15 * 60);
    bool negative = quarters < 0;
    if (negative)
        quarters = -quarters;
    std::uint8_t zone = Bcd(static_cast<int>(quarters));
    // The sign is the top bit of the tens digit, which stays free while the tens are below 8. Five
    // hours behind UTC is 20 quarters: 0x02, then 0x0A with the sign.
    if (negative)
        zone |= 0x08;
    return Bytes{Bcd(local.tm_year % 100),
                 Bcd(local.tm_mon + 1),
                 Bcd(local.tm_mday),
                 Bcd(local.tm_hour),
                 Bcd(local.tm_min),
                 Bcd(local.tm_sec),
                 zone};
}

std::string FormatTimestamp(const Bytes& stamp) {
    if (stamp.size() != kTimestampOctets)
        return "";
    // The sign bit is masked out before the digits are read: 0x0A becomes 0x02, so 20 quarters,
    // printed as "-20". The zone stays in quarter hours.
    int quarters = FromBcd(stamp[6] & 0xF7);
    bool negative = stamp[6] & 0x08;
    // Digits are not validated, so a field can reach 165 and take three characters; the buffer
    // still holds the longest result.
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", FromBcd(stamp[0]),
                  FromBcd(stamp[1]), FromBcd(stamp[2]), FromBcd(stamp[3]), FromBcd(stamp[4]),
                  FromBcd(stamp[5]), negative ? '-' : '+', quarters);
    return text;
}

// Expects the unit without its service centre address, and accepts it only if the user data ends
// exactly at the last octet.
std::optional<Submit> ParseSubmit(const Bytes& tpdu) {
    Submit s;
    size_t pos = 0;
    if (tpdu.size() < 2 || MessageType(tpdu[0]) != kMtiSubmit)
        return std::nullopt;
    s.firstOctet = tpdu[pos++];
    s.reference = tpdu[pos++];
    if (!DecodeAddress(tpdu, pos, s.destination) || pos + 2 > tpdu.size())
        return std::nullopt;
    s.pid = tpdu[pos++];
    s.dcs = tpdu[pos++];
    size_t validityOctets = 0;
    // Bits 3 and 4 tell the form of the validity period: 2 is one octet, 1 and 3 are seven, 0
    // means the field is absent. A wrong size here would shift the length and text that follow.
    switch ((s.firstOctet >> 3) & 0x03) {
    case 2:
        validityOctets = 1;
        break;
    case 1:
    case 3:
        validityOctets = kTimestampOctets;
        break;
    default:
        break;
    }
    if (pos + validityOctets + 1 > tpdu.size())
        return std::nullopt;
    s.validity.assign(tpdu.begin() + pos, tpdu.begin() + pos + validityOctets);
    pos += validityOctets;
    s.udl = tpdu[pos++];
    size_t octets = UserDataOctets(s.dcs, s.udl);
    // Both a short unit and one with trailing octets are refused.
    if (octets > kMaxUserDataOctets || pos + octets != tpdu.size())
        return std::nullopt;
    s.userData.assign(tpdu.begin() + pos, tpdu.end());
    return s;
}

// Fields are written as they stand. The validity size must agree with bits 3 and 4 of the first
// octet, and the length field with the user data, or ParseSubmit will refuse or misread the
// result.
Bytes EncodeSubmit(const Submit& s) {
    Bytes out{s.firstOctet, s.reference};
    Bytes address = EncodeAddress(s.destination);
    out.insert(out.end(), address.begin(), address.end());
    out.push_back(s.pid);
    out.push_back(s.dcs);
    out.insert(out.end(), s.validity.begin(), s.validity.end());
    out.push_back(s.udl);
    out.insert(out.end(), s.userData.begin(), s.userData.end());
    return out;
}

std::optional<Deliver> ParseDeliver(const Bytes& tpdu) {
    Deliver d;
    size_t pos = 0;
    if (tpdu.empty() || MessageType(tpdu[0]) != kMtiDeliver)
        return std::nullopt;
    d.firstOctet = tpdu[pos++];
    // After the address there must be room for two coding octets, the timestamp and the length, so
    // the reads below need no further checks.
    if (!DecodeAddress(tpdu, pos, d.originator) || pos + 2 + kTimestampOctets + 1 > tpdu.size())
        return std::nullopt;
    d.pid = tpdu[pos++];
    d.dcs = tpdu[pos++];
    d.timestamp.assign(tpdu.begin() + pos, tpdu.begin() + pos + kTimestampOctets);
    pos += kTimestampOctets;
    d.udl = tpdu[pos++];
    size_t octets = UserDataOctets(d.dcs, d.udl);
    if (octets > kMaxUserDataOctets || pos + octets != tpdu.size())
        return std::nullopt;
    d.userData.assign(tpdu.begin() + pos, tpdu.end());
    return d;
}

Bytes EncodeDeliver(const Deliver& d) {
    Bytes out{d.firstOctet};
    Bytes address = EncodeAddress(d.originator);
    out.insert(out.end(), address.begin(), address.end());
    out.push_back(d.pid);
    out.push_back(d.dcs);
    out.insert(out.end(), d.timestamp.begin(), d.timestamp.end());
    out.push_back(d.udl);
    out.insert(out.end(), d.userData.begin(), d.userData.end());
    return out;
}

// Turns a sent message into the one its receiver gets. The user data is copied unchanged, so the
// header flag must come along or the header would be read as text. The reference and validity
// period are not carried over.
Deliver DeliverFromSubmit(const Submit& s, const Address& originator, std::time_t when) {
    Deliver d;
    d.firstOctet = static_cast<std::uint8_t>(kMtiDeliver | kFoMoreMessages |
                                             (s.firstOctet & (kFoUserDataHeader | kFoReplyPath)));
    d.originator = originator;
    d.pid = s.pid;
    d.dcs = s.dcs;
    d.timestamp = EncodeTimestamp(when);
    d.udl = s.udl;
    d.userData = s.userData;
    return d;
}

// Needs two timestamps and a status after the address. Octets after the status are ignored, unlike
// in the other two parsers.
std::optional<StatusReport> ParseStatusReport(const Bytes& tpdu) {
    StatusReport r;
    size_t pos = 0;
    if (tpdu.size() < 2 || MessageType(tpdu[0]) != kMtiStatusReport)
        return std::nullopt;
    r.firstOctet = tpdu[pos++];
    r.reference = tpdu[pos++];
    if (!DecodeAddress(tpdu, pos, r.recipient) || pos + 2 * kTimestampOctets + 1 > tpdu.size())
        return std::nullopt;
    r.timestamp.assign(tpdu.begin() + pos, tpdu.begin() + pos + kTimestampOctets);
    pos += kTimestampOctets;
    r.discharge.assign(tpdu.begin() + pos, tpdu.begin() + pos + kTimestampOctets);
    pos += kTimestampOctets;
    r.status = tpdu[pos];
    return r;
}

Bytes EncodeStatusReport(const StatusReport& r) {
    Bytes out{r.firstOctet, r.reference};
    Bytes address = EncodeAddress(r.recipient);
    out.insert(out.end(), address.begin(), address.end());
    out.insert(out.end(), r.timestamp.begin(), r.timestamp.end());
    out.insert(out.end(), r.discharge.begin(), r.discharge.end());
    out.push_back(r.status);
    return out;
}

// Septet i starts at bit i * 7, lowest bits first. 0x68 and 0x65 become 0xE8 0x32: the low bit of
// the second fills the top of the first octet, and the rest moves on.
Bytes PackSeptets(const Bytes& septets) {
    Bytes out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        size_t bit = i * 7;
        unsigned value = septets[i] & 0x7F;
        out[bit / 8] |= static_cast<std::uint8_t>(value << (bit % 8));
        // From bit 2 upwards seven bits no longer fit in the octet. The next one exists because
        // the size was rounded up.
        if (bit % 8 > 1)
            out[bit / 8 + 1] |= static_cast<std::uint8_t>(value >> (8 - bit % 8));
    }
    return out;
}

// The count is needed because seven octets can hold either 7 or 8 septets. It is an upper limit:
// reading stops when the octets run out.
Bytes UnpackSeptets(const Bytes& octets, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        size_t bit = i * 7;
        if (bit / 8 >= octets.size())
            break;
        unsigned value = octets[bit / 8] >> (bit % 8);
        if (bit % 8 > 1 && bit / 8 + 1 < octets.size())
            value |= octets[bit / 8 + 1] << (8 - bit % 8);
        out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    return out;
}

std::u32string DecodeUserData(std::uint8_t dcs, std::uint8_t firstOctet, std::uint8_t udl,
                              const Bytes& ud) {
    size_t headerOctets = 0;
    // The first octet gives the header length without itself, hence the extra one.
    if ((firstOctet & kFoUserDataHeader) && !ud.empty())
        headerOctets = ud[0] + 1u;
    std::u32string out;
    switch (DcsAlphabet(dcs)) {
    case Alphabet::Default: {
        // Text after a header starts on a septet boundary. A header of 6 octets is 48 bits, so (48
        // + 6) / 7 = 7 septets are skipped, the last bit being fill.
        size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        // Unpacking starts at the header because the length field counts its septets too, and the
        // text's bit positions are measured from there.
        Bytes septets = UnpackSeptets(ud, udl);
        if (headerSeptets < septets.size())
            septets.erase(septets.begin(), septets.begin() + headerSeptets);
        else
            septets.clear();
        return FromGsm(septets);
    }
    case Alphabet::Ucs2:
        // Stops at the shorter of the length field and the data, and drops an odd last octet. Each
        // 16-bit unit becomes one character; surrogate pairs are not joined.
        for (size_t i = headerOctets; i + 1 < ud.size() && i + 1 < udl; i += 2)
            out += static_cast<char32_t>(ud[i] << 8 | ud[i + 1]);
        return out;
    case Alphabet::EightBit:
        for (size_t i = headerOctets; i < ud.size() && i < udl; ++i)
            out += static_cast<char32_t>(ud[i]);
        return out;
    }
    return out;
}

// Writes text only, with no user data header. On false the length is left untouched and the user
// data must not be used.
bool EncodeUserData(std::u32string_view text, std::uint8_t dcs, std::uint8_t& udl, Bytes& ud) {
    ud.clear();
    switch (DcsAlphabet(dcs)) {
    case Alphabet::Default: {
        Bytes septets = ToGsm(text);
        // The limit is checked on the converted septets, not on the characters of the text.
        if (septets.size() > kMaxSeptets)
            return false;
        udl = static_cast<std::uint8_t>(septets.size());
        ud = PackSeptets(septets);
        return true;
    }
    case Alphabet::Ucs2:
        for (char32_t c : text) {
            // Characters beyond 16 bits become '?', so each takes two octets and at most 70 fit.
            char32_t unit = c < 0x10000 ? c : U'?';
            ud.push_back(static_cast<std::uint8_t>(unit >> 8));
            ud.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        }
        break;
    case Alphabet::EightBit:
        for (char32_t c : text)
            ud.push_back(static_cast<std::uint8_t>(c < 0x100 ? c : '?'));
        break;
    }
    if (ud.size() > kMaxUserDataOctets)
        return false;
    udl = static_cast<std::uint8_t>(ud.size());
    return true;
}

} // namespace phonesim
