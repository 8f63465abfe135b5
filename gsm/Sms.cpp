/*
 * Turns SMS messages into hexadecimal PDU text and back, and reads the text-mode form too.
 * Decoding walks a reader through the fields in their fixed order; encoding appends them in that
 * order, so a change on one side needs its match on the other. Both directions share the base
 * class for the user data, whose alphabet follows from m_dataCoding, so that must be set first.
 * Header elements are heap objects owned by the item arrays and are cloned with a message.
 * Decoders fill members as they go, so a failure can leave an object partly filled.
 */
#include "gsm/Sms.h"

#include "gsm/AtReply.h"

#include "framework/Trace.h"
#include "gsm/CharacterSet.h"
#include "gsm/EmsItemManager.h"
#include "gsm/GsmCoreTrace.h"
#include "gsm/PduCodec.h"

#include <algorithm>
#include <string>

namespace {

constexpr BYTE kMessageTypeMask = 0x03;
constexpr BYTE kMessageTypeDeliver = 0x00;
constexpr BYTE kMessageTypeSubmit = 0x01;
constexpr BYTE kMessageTypeStatusReport = 0x02;
constexpr BYTE kMoreMessagesBit = 0x04;    // TP-MMS, and TP-RD in a submit
constexpr BYTE kValidityFormatBits = 0x18; // TP-VPF
constexpr BYTE kStatusReportBit = 0x20;    // TP-SRI, TP-SRR, TP-SRQ
constexpr BYTE kUserDataHeaderBit = 0x40;  // TP-UDHI
constexpr BYTE kReplyPathBit = 0x80;       // TP-RP
// The two limits are the same space: 140 octets are 1120 bits, which hold 160 septets of 7 bits.
constexpr int kMaxUserDataOctets = 140;
constexpr int kMaxSeptets = 160;
constexpr int kTimeStampCharacters = 14;
constexpr int kParameterProtocolIdentifier = 0x01;
constexpr int kParameterDataCoding = 0x02;
constexpr int kParameterUserData = 0x04;
constexpr int kParameterExtension = 0x80;

// Rounds the header up to whole septets, because the length of 7-bit user data counts the header
// in septets. A header of 6 octets has 48 bits: (48 + 6) / 7 = 7 septets.
int HeaderSeptets(int headerOctets) {
    return (headerOctets * 8 + 6) / 7;
}

// Bits left unused between the header and the first septet, so that the text starts on a septet
// boundary. 6 octets need 7 - 6 = 1 bit (48 + 1 = 49 = 7 * 7), 7 octets need none. It must agree
// with HeaderSeptets, or the text is shifted.
int FillBits(int headerOctets) {
    return headerOctets == 0 ? 0 : (7 - headerOctets % 7) % 7;
}

void TraceError(const wchar_t* text) {
    GetGsmCoreTrace().Output(TRACE_ERROR, text);
}

// A walk through a PDU's hexadecimal text, field by field.
class PduReader {
public:
    // Holds a view only, so the string of the PDU must outlive the reader.
    explicit PduReader(std::wstring_view pdu) : m_pdu(pdu) {}

    std::size_t Remaining() const { return m_pdu.size() - m_at; }
    bool Has(std::size_t characters) const { return Remaining() >= characters; }
    // substr cuts at the end of the text, so m_at never passes it and Remaining cannot wrap
    // around. A field may therefore come back shorter than asked; callers test Has first.
    std::wstring_view Take(std::size_t characters) {
        const std::wstring_view field = m_pdu.substr(m_at, characters);
        m_at += field.size();
        return field;
    }
    int TakeOctet() { return CPduCodec::OctetAt(Take(2), 0); }
    int PeekOctet() const { return CPduCodec::OctetAt(m_pdu.substr(m_at, 2), 0); }
    std::wstring_view Rest() const { return m_pdu.substr(m_at); }

private:
    std::wstring_view m_pdu;
    std::size_t m_at = 0;
};

// The texts are passed in so that received and submitted messages share the reading and still log
// their own errors.
struct ServiceCenterErrors {
    const wchar_t* missing;
    const wchar_t* tooShort;
};

bool ReadServiceCenter(PduReader& reader, CPduCodec& codec, CString& serviceCenter,
                       const ServiceCenterErrors& errors) {
    if (!reader.Has(2)) {
        TraceError(errors.missing);
        return false;
    }
    // Here the length counts octets, the type octet included: 7 means 14 characters, a type and 6
    // octets of digits. The addresses of the message itself count digits instead, see ReadAddress.
    const int length = reader.TakeOctet();
    // Zero is valid and means that no service centre was given; neither type nor digits follow.
    if (length == 0) {
        serviceCenter.Empty();
        return true;
    }
    if (!reader.Has(static_cast<std::size_t>(length) * 2)) {
        TraceError(errors.tooShort);
        return false;
    }
    // The -1 tells the codec that no digit count is known and that all the octets given belong to
    // the number.
    serviceCenter = codec.DecodeAddress(reader.Take(static_cast<std::size_t>(length) * 2), -1);
    return true;
}

// Originating, destination or recipient address: length in semi-octets, type, digits.
bool ReadAddress(PduReader& reader, CPduCodec& codec, CString& address, const wchar_t* missing,
                 const wchar_t* tooShort, BYTE* type = nullptr) {
    if (!reader.Has(2)) {
        TraceError(missing);
        return false;
    }
    // Only peeked, so nothing is consumed until the whole field is known to be there.
    const int digits = reader.PeekOctet();
    // Two characters of length, two of type, and the digits rounded up to whole octets, since two
    // share one. 11 digits give 4 + 6 * 2 = 16 characters.
    const std::size_t field = 4 + static_cast<std::size_t>((digits + 1) / 2) * 2;
    if (!reader.Has(field)) {
        TraceError(tooShort);
        return false;
    }
    reader.Take(2);
    const std::wstring_view typeAndDigits = reader.Take(field - 2);
    if (type != nullptr)
        *type = static_cast<BYTE>(CPduCodec::OctetAt(typeAndDigits, 0));
    // The digit count goes along so that the codec can tell the filler of an odd number from a
    // digit.
    address = codec.DecodeAddress(typeAndDigits, digits);
    return true;
}

bool ReadOctet(PduReader& reader, int& value, const wchar_t* missing) {
    if (!reader.Has(2)) {
        TraceError(missing);
        return false;
    }
    value = reader.TakeOctet();
    return true;
}

bool ReadTimeStamp(PduReader& reader, CTime& time, const wchar_t* missing, BYTE* zone = nullptr) {
    if (!reader.Has(kTimeStampCharacters)) {
        TraceError(missing);
        return false;
    }
    const std::wstring_view stamp = reader.Take(kTimeStampCharacters);
    time = CPduCodec::DecodeTimeStamp(stamp);
    // The last of the seven octets is the time zone. It is kept apart from the time, so that
    // Create can write the stamp back with the zone it came with.
    if (zone != nullptr)
        *zone = static_cast<BYTE>(CPduCodec::OctetAt(stamp, kTimeStampCharacters / 2 - 1));
    return true;
}

// The service center and the first octet of a received message, a delivered one or a status
// report, with the indications both carry in it.
bool ReadReceivedHead(PduReader& reader, CPduCodec& codec, CSmsIn& sms, int& firstOctet) {
    if (!ReadServiceCenter(
            reader, codec, sms.m_serviceCenter,
            {L"Failed to extract the Service Center Address in received SMS.\n",
             L"Failed to extract the Service Center Address Length in received SMS.\n"}))
        return false;
    if (!ReadOctet(reader, firstOctet, L"Failed to extract the First Octet in received SMS.\n"))
        return false;
    // The octet is kept whole as well as split into flags; CSmsIn::Create takes the message type
    // from it.
    sms.m_firstOctet = static_cast<BYTE>(firstOctet);
    sms.m_moreMessages = (firstOctet & kMoreMessagesBit) != 0;
    sms.m_statusReport = (firstOctet & kStatusReportBit) != 0;
    sms.m_userDataHeader = (firstOctet & kUserDataHeaderBit) != 0;
    return true;
}

// Every decoder starts here: a PDU with a character that is no hexadecimal digit is damaged,
// and reading it on would turn that character into a 0 digit.
bool IsDecodable(std::wstring_view pdu, const wchar_t* errorText) {
    if (CPduCodec::IsHexText(pdu))
        return true;
    TraceError(errorText);
    return false;
}

} // namespace

// ---- CSms ----

CSms::ALPHABET CSms::GetAlphabet(BYTE dataCoding) {
    // The upper four bits select the coding group, and the group decides what the lower bits mean.
    // Reserved groups are read as the default alphabet, so the function has an answer for every
    // value.
    switch (dataCoding >> 4) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3: // general data coding
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: // automatic deletion
        // Bits 2 and 3 name the alphabet in these groups: 0x08 gives 2, so 16 bit, and 0x04 gives
        // 1, so 8 bit. The values 0 and 3 mean 7 bit.
        switch ((dataCoding >> 2) & 3) {
        case 1:
            return ALPHABET_8BIT;
        case 2:
            return ALPHABET_16BIT;
        default:
            return ALPHABET_7BIT;
        }
    case 0xC:
    case 0xD: // message waiting, default alphabet; bit 3 is the indication sense
        return ALPHABET_7BIT;
    case 0xE: // message waiting, UCS2
        return ALPHABET_16BIT;
    case 0xF: // data coding and message class
        // Bit 2 alone decides in this group: 0xF5 is 8 bit, 0xF1 is 7 bit.
        return (dataCoding & 0x04) ? ALPHABET_8BIT : ALPHABET_7BIT;
    default: // reserved groups
        return ALPHABET_7BIT;
    }
}

// The test of the top bit matters because in higher groups bit 5 is part of the group number: 0x20
// is compressed, 0xE0 is not.
bool CSms::IsCompressed(BYTE dataCoding) {
    constexpr BYTE kCompressedBit = 0x20;
    // Only the general and the automatic-deletion groups (0x00-0x7F) carry the bit.
    return (dataCoding & 0x80) == 0 && (dataCoding & kCompressedBit) != 0;
}

// The character set is owned, so the copy needs a clone; sharing the pointer would delete it
// twice. A null one stays null and is replaced on first use.
CSms::CSms(const CSms& other)
    : m_serviceCenter(other.m_serviceCenter), m_address(other.m_address), m_text(other.m_text),
      m_pdu(other.m_pdu), m_dataCoding(other.m_dataCoding), m_firstOctet(other.m_firstOctet),
      m_protocolIdentifier(other.m_protocolIdentifier),
      m_characterSet(other.m_characterSet != nullptr ? other.m_characterSet->Clone() : nullptr),
      m_userData(other.m_userData), m_addressType(other.m_addressType) {}

CSms& CSms::operator=(const CSms& other) {
    if (this == &other)
        return *this;
    m_serviceCenter = other.m_serviceCenter;
    m_address = other.m_address;
    m_text = other.m_text;
    m_pdu = other.m_pdu;
    m_dataCoding = other.m_dataCoding;
    m_firstOctet = other.m_firstOctet;
    m_protocolIdentifier = other.m_protocolIdentifier;
    m_userData = other.m_userData;
    m_addressType = other.m_addressType;
    // The clone is made before SetCharacterSet deletes the old set, and the copy owns it from then
    // on.
    SetCharacterSet(other.m_characterSet != nullptr ? other.m_characterSet->Clone() : nullptr);
    return *this;
}

CSms::~CSms() {
    delete m_characterSet;
}

// The base has no PDU layout, so encoding gives an empty string and decoding below fails; CSmsIn
// and CSmsOut bring their own.
CString CSms::Create(CEmsItemManager*) {
    return CString();
}

bool CSms::Extract(const CString&, CEmsItemManager*) {
    return false;
}

CEmsConcatenatedShortMessage* CSms::GetConcatinatedItem() {
    return nullptr;
}

// Takes ownership. Passing the set already held changes nothing, since deleting it first would
// leave a dangling pointer; null is allowed and brings back the default on the next use.
void CSms::SetCharacterSet(CCharacterSet* characterSet) {
    if (characterSet == m_characterSet)
        return;
    delete m_characterSet;
    m_characterSet = characterSet;
}

// The character set is left out on purpose of the reset fields: an object that is reset and used
// again goes on converting with the set it was given.
void CSms::Reset() {
    m_serviceCenter.Empty();
    m_address.Empty();
    m_text.Empty();
    m_pdu.Empty();
    m_dataCoding = 0;
    m_firstOctet = 0;
    m_protocolIdentifier = 0;
    m_userData.clear();
    m_addressType = 0;
}

int CSms::Hex2Dec(const CString& hex) {
    return CPduCodec::HexToOctet(hex);
}

// Creates the default set on first use, so callers get a valid reference whether or not a set was
// assigned. The reference ends with the next SetCharacterSet.
CCharacterSet& CSms::CharacterSet() {
    if (m_characterSet == nullptr)
        m_characterSet = new CCharacterSetDefault();
    return *m_characterSet;
}

// Joins the elements behind one length octet. A kept element 0x70 with the data AA BB becomes
// "7002AABB", four octets, so the header is "047002AABB". A registered handler takes precedence
// over writing the element as kept; an item that has no handler and is not a kept element is left
// out.
CString CSms::BuildHeader(CEmsItemArray& items, CEmsItemManager* manager, bool wanted) {
    std::wstring elements;
    for (int i = 0; i < items.GetSize(); ++i) {
        CEmsItemUnknown* item = items.GetAt(i);
        if (item == nullptr)
            continue;
        CEmsItemHandler* handler =
            manager != nullptr ? manager->GetHandler(item->GetIdentifier()) : nullptr;
        if (handler != nullptr) {
            const CString element = handler->CreatePdu(item);
            elements.append(element.View());
            continue;
        }
        // Kept elements go back out as they came in.
        if (auto* kept = dynamic_cast<CEmsUnknownElement*>(item)) {
            // The element length is a single octet, so it cannot announce more than 255 octets of
            // data.
            const int count = std::min(kept->m_data.GetSize(), 255);
            CPduCodec::AppendOctet(elements, kept->GetIdentifier() & 0xFF);
            CPduCodec::AppendOctet(elements, static_cast<unsigned>(count));
            for (int k = 0; k < count; ++k)
                CPduCodec::AppendOctet(elements, kept->m_data.GetAt(k));
        }
    }
    // With no elements there is normally no header. The exception is an empty array with `wanted`
    // set: the result is then "00", a header of length zero, so that a message whose indicator was
    // set keeps it.
    if (elements.empty() && (items.GetSize() > 0 || !wanted))
        return CString();
    std::wstring header;
    // Two characters make an octet, and the length does not count itself.
    CPduCodec::AppendOctet(header, static_cast<unsigned>(elements.size() / 2) & 0xFF);
    header += elements;
    return CString(std::move(header));
}

CString CSms::EncodeKeptData(int& octets) const {
    std::wstring out;
    out.reserve(m_userData.size() * 2);
    for (BYTE octet : m_userData)
        CPduCodec::AppendOctet(out, octet);
    octets = static_cast<int>(m_userData.size());
    return CString(std::move(out));
}

// Builds the length octet, the header and the text. The unit of the length depends on the
// alphabet: with a 6-octet header and the text "hello", 7 bit gives 7 + 5 = 12 septets, 16 bit
// gives 6 + 10 = 16 octets.
CString CSms::EncodeUserData(CPduCodec& codec, const CString& header) {
    const int headerOctets = header.GetLength() / 2;
    CString encoded;
    int userDataLength = 0;
    // Compressed data counts octets whatever the alphabet, and goes out as it came.
    const ALPHABET alphabet =
        IsCompressed(m_dataCoding) ? ALPHABET_8BIT : GetAlphabet(m_dataCoding);
    switch (alphabet) {
    case ALPHABET_16BIT: {
        int octets = 0;
        encoded = codec.EncodeUserData16(m_text, octets);
        userDataLength = octets + headerOctets;
        break;
    }
    case ALPHABET_8BIT: {
        int octets = 0;
        // Octets kept from a received message win over m_text, so binary data goes out unchanged;
        // the text is encoded only when there are none.
        encoded =
            m_userData.empty() ? codec.EncodeUserData8(m_text, octets) : EncodeKeptData(octets);
        userDataLength = octets + headerOctets;
        break;
    }
    case ALPHABET_7BIT: {
        int septets = 0;
        // The fill bits go in while the septets are packed, as they shift each character that
        // follows.
        encoded = codec.EncodeUserData7(m_text, FillBits(headerOctets), septets);
        userDataLength = septets + HeaderSeptets(headerOctets);
        break;
    }
    }
    std::wstring out;
    out.reserve(2 + static_cast<std::size_t>(header.GetLength() + encoded.GetLength()));
    CPduCodec::AppendOctet(out, static_cast<unsigned>(userDataLength) & 0xFF);
    out.append(header.View());
    out.append(encoded.View());
    return CString(std::move(out));
}

// Reads the length, checks it against what is there, takes the header apart and then decodes the
// text. Elements are added to whatever `items` already holds, so an object used for a second
// message needs a Reset first. The array owns the elements added, also when a later step fails.
bool CSms::DecodeUserData(CPduCodec& codec, std::wstring_view rest, bool hasHeader,
                          CEmsItemArray& items, CEmsItemManager* manager,
                          const wchar_t* errorText) {
    if (rest.size() < 2) {
        TraceError(errorText);
        return false;
    }
    // Every character from here on must be a hex digit; the 7-bit text is checked while it is
    // read, the rest here.
    if (!CPduCodec::IsHexText(rest.substr(0, 2))) {
        TraceError(errorText);
        return false;
    }
    const int userDataLength = CPduCodec::OctetAt(rest, 0);
    const bool compressed = IsCompressed(m_dataCoding);
    const ALPHABET alphabet = compressed ? ALPHABET_8BIT : GetAlphabet(m_dataCoding);
    // A 7-bit length counts septets and includes the header; rounding up gives the octets that
    // hold them: 160 give (1120 + 7) / 8 = 140, and 12 give 91 / 8 = 11.
    const int octets = alphabet == ALPHABET_7BIT ? (userDataLength * 7 + 7) / 8 : userDataLength;
    const int limit = alphabet == ALPHABET_7BIT ? kMaxSeptets : kMaxUserDataOctets;
    std::wstring_view data = rest.substr(2);
    // Both tests are needed: the first refuses lengths the standard does not permit, the second a
    // text that ends before its declared length. After them the views below stay inside the data.
    if (userDataLength > limit || data.size() / 2 < static_cast<std::size_t>(octets)) {
        TraceError(errorText);
        return false;
    }
    // Octets behind the declared length are not decoded, yet a character there that is no digit
    // still marks the PDU as damaged.
    if (!CPduCodec::IsHexText(data.substr(static_cast<std::size_t>(octets) * 2))) {
        TraceError(errorText);
        return false;
    }
    data = data.substr(0, static_cast<std::size_t>(octets) * 2);

    int headerOctets = 0;
    if (hasHeader) {
        if (octets < 1) {
            TraceError(errorText);
            return false;
        }
        // The header length does not count its own octet, hence the 1. From here on headerOctets
        // means the whole header, as it does in EncodeUserData.
        headerOctets = CPduCodec::OctetAt(data, 0) + 1;
        if (headerOctets > octets ||
            !CPduCodec::IsHexText(data.substr(0, static_cast<std::size_t>(headerOctets) * 2))) {
            TraceError(errorText);
            return false;
        }
        // Every element must end inside the header; a damaged length refuses the message
        // instead of reading the text as elements.
        int at = 1;
        // Walks identifier, length and data of each element. For the header 05 00 03 2A 02 01,
        // headerOctets is 6: at 1 the length is 3, 1 + 2 + 3 = 6 still fits, and the loop ends
        // with `at` at 6.
        while (at < headerOctets) {
            if (at + 2 > headerOctets) {
                TraceError(errorText);
                return false;
            }
            const int identifier = CPduCodec::OctetAt(data, static_cast<std::size_t>(at));
            const int length = CPduCodec::OctetAt(data, static_cast<std::size_t>(at) + 1);
            if (at + 2 + length > headerOctets) {
                TraceError(errorText);
                return false;
            }
            // Starts at the length octet, not at the identifier, so a handler gets length and
            // data. That is why the kept branch below reads its data from index 1.
            const std::wstring_view element = data.substr(static_cast<std::size_t>(at + 1) * 2,
                                                          static_cast<std::size_t>(length + 1) * 2);
            CEmsItemHandler* handler =
                manager != nullptr ? manager->GetHandler(static_cast<WORD>(identifier)) : nullptr;
            if (handler != nullptr) {
                // A handler that returns null drops its element; the message itself is still read.
                if (CEmsItemUnknown* item = handler->ExtractPdu(CString(std::wstring(element))))
                    items.Add(item);
            } else {
                // Elements without a handler are kept as raw octets, so that BuildHeader can write
                // them back. The length comes from one octet, at most 255, and so fits the buffer.
                auto* kept = new CEmsUnknownElement(static_cast<WORD>(identifier));
                BYTE bytes[256];
                for (int k = 0; k < length; ++k)
                    bytes[k] = static_cast<BYTE>(
                        CPduCodec::OctetAt(element, static_cast<std::size_t>(k) + 1));
                kept->SetData(bytes, length);
                items.Add(kept);
            }
            at += 2 + length;
        }
    }

    // Cleared only once the header has passed its checks; after an earlier failure the previous
    // text and data are still in place.
    m_text.Empty();
    m_userData.clear();
    // No user data at all is a valid message with an empty text.
    if (userDataLength == 0)
        return true;
    const std::wstring_view body = data.substr(static_cast<std::size_t>(headerOctets) * 2);
    // The 7-bit body is left to the `damaged` flag of its decoder, so that the common case is read
    // once.
    if (alphabet != ALPHABET_7BIT && !CPduCodec::IsHexText(body)) {
        TraceError(errorText);
        return false;
    }
    if (alphabet == ALPHABET_8BIT) {
        // Binary data is data: every octet is kept, a zero octet included.
        m_userData.reserve(body.size() / 2);
        for (std::size_t i = 0; i < body.size() / 2; ++i)
            m_userData.push_back(static_cast<BYTE>(CPduCodec::OctetAt(body, i)));
    }
    // The octets are already in m_userData, unless the data is compressed and was not taken over;
    // in either case m_text stays empty.
    if (compressed || (alphabet == ALPHABET_8BIT && !EightBitIsText())) {
        // Data is no text: decoding it as such would show garbage cut at the first zero
        // octet; it stays as octets, not displayable.
        return true;
    }
    switch (alphabet) {
    case ALPHABET_16BIT:
        m_text = codec.DecodeUserData16(body);
        break;
    case ALPHABET_8BIT:
        m_text = codec.DecodeUserData8(body);
        break;
    case ALPHABET_7BIT: {
        // The length included the header, so its septets come off: 12 - 7 = 5 characters. The
        // result can be negative: a length of 6 septets occupies 6 octets, so a 6-octet header
        // passes the octet checks, but it needs 7 septets.
        const int septets = userDataLength - HeaderSeptets(headerOctets);
        if (septets < 0) {
            TraceError(errorText);
            return false;
        }
        bool damaged = false;
        // The fill count must come from the same header size the sender used, because the body
        // still begins with those bits.
        m_text = codec.DecodeUserData7(body, septets, FillBits(headerOctets), &damaged);
        if (damaged) {
            // Damage is known only after decoding, so the text already stored has to be taken
            // back.
            m_text.Empty();
            TraceError(errorText);
            return false;
        }
        break;
    }
    }
    return true;
}

// The array holds plain pointers: its entries must be deleted before it is emptied. Null entries
// do no harm.
void CSms::DeleteItems(CEmsItemArray& items) {
    for (int i = 0; i < items.GetSize(); ++i)
        delete items.GetAt(i);
    items.RemoveAll();
}

// Makes deep copies, so each message deletes its own elements. The target is emptied first, so
// both arguments must not be the same array; the assignment operators rule that out with their
// self test.
void CSms::CopyItems(CEmsItemArray& target, const CEmsItemArray& source) {
    DeleteItems(target);
    for (int i = 0; i < source.GetSize(); ++i)
        if (CEmsItemUnknown* item = source.GetAt(i))
            target.Add(item->Clone());
}

CEmsConcatenatedShortMessage* CSms::FindConcatenatedItem(const CEmsItemArray& items) {
    for (int i = 0; i < items.GetSize(); ++i) {
        CEmsItemUnknown* item = items.GetAt(i);
        // The identifier alone is not enough: without a handler the same element is stored as a
        // CEmsUnknownElement. The cast then fails and the search goes on. The pointer returned
        // still belongs to the array.
        if (item != nullptr && item->GetIdentifier() == CEmsConcatenatedShortMessage::kIdentifier)
            if (auto* concatenated = dynamic_cast<CEmsConcatenatedShortMessage*>(item))
                return concatenated;
    }
    return nullptr;
}

// ---- CSmsIn ----

CSmsIn::CSmsIn() = default;

// Carries over what a text-mode message provides. The header elements, the address type and the
// character set are not among it.
CSmsIn::CSmsIn(const CSmsText& text) {
    m_address = text.m_address;
    m_timeStamp = text.m_timeStamp;
    m_firstOctet = text.m_firstOctet;
    m_protocolIdentifier = text.m_protocolIdentifier;
    m_dataCoding = text.m_dataCoding;
    m_serviceCenter = text.m_serviceCenter;
    m_text = text.m_text;
}

CSmsIn::CSmsIn(const CSmsIn& other)
    : CSms(other), m_tpduLength(other.m_tpduLength), m_reserved(other.m_reserved),
      m_userDataHeader(other.m_userDataHeader), m_moreMessages(other.m_moreMessages),
      m_statusReport(other.m_statusReport), m_replyPath(other.m_replyPath),
      m_timeStamp(other.m_timeStamp), m_timeZone(other.m_timeZone) {
    CopyItems(m_items, other.m_items);
}

CSmsIn& CSmsIn::operator=(const CSmsIn& other) {
    if (this == &other)
        return *this;
    CSms::operator=(other);
    CopyItems(m_items, other.m_items);
    m_tpduLength = other.m_tpduLength;
    m_reserved = other.m_reserved;
    m_userDataHeader = other.m_userDataHeader;
    m_moreMessages = other.m_moreMessages;
    m_statusReport = other.m_statusReport;
    m_replyPath = other.m_replyPath;
    m_timeStamp = other.m_timeStamp;
    m_timeZone = other.m_timeZone;
    return *this;
}

CSmsIn::~CSmsIn() {
    DeleteItems(m_items);
}

CString CSmsIn::Create(CEmsItemManager* manager) {
    CPduCodec codec(CharacterSet());
    // Built before anything else, because the indicator in the first octet depends on whether a
    // header results. An indicator without items asks for the empty header.
    const CString header =
        BuildHeader(m_items, manager, m_userDataHeader && m_items.GetSize() == 0);
    m_userDataHeader = !header.IsEmpty();
    // Rebuilt from the flags; just the two message type bits survive from the old value. To change
    // an indication, set its flag, since a change to m_firstOctet would be lost here.
    m_firstOctet = static_cast<BYTE>(
        (m_firstOctet & kMessageTypeMask) | (m_moreMessages ? kMoreMessagesBit : 0) |
        (m_statusReport ? kStatusReportBit : 0) | (m_userDataHeader ? kUserDataHeaderBit : 0) |
        (m_replyPath ? kReplyPathBit : 0));
    const CString serviceCenter = codec.EncodeAddress(m_serviceCenter, true);
    CString pdu = serviceCenter;
    pdu += codec.EncodeOctet(m_firstOctet);
    pdu += codec.EncodeAddress(m_address, false, m_addressType);
    // The type of the member selects the EncodeOctet overload, signed char for the identifier and
    // BYTE for the coding, so changing a member's type changes its encoder.
    pdu += codec.EncodeOctet(m_protocolIdentifier);
    pdu += codec.EncodeOctet(m_dataCoding);
    pdu += codec.EncodeTimeStamp(m_timeStamp, m_timeZone);
    pdu += EncodeUserData(codec, header);
    m_pdu = pdu;
    // Counts octets without the service centre, as the length in the AT commands for PDU mode
    // does. With the service centre "00" and 60 characters in all it is 29.
    m_tpduLength = (pdu.GetLength() - serviceCenter.GetLength()) / 2;
    return m_pdu;
}

// Each step returns at the first field that is missing, with the members before it already set.
bool CSmsIn::Extract(const CString& pdu, CEmsItemManager* manager) {
    CPduCodec codec(CharacterSet());
    PduReader reader(pdu.View());
    int firstOctet = 0;
    if (!ReadReceivedHead(reader, codec, *this, firstOctet))
        return false;
    m_replyPath = (firstOctet & kReplyPathBit) != 0;
    if (!ReadAddress(reader, codec, m_address,
                     L"Failed to extract the Originating Address in received SMS.\n",
                     L"Failed to extract the Originating Address Length in received SMS.\n",
                     &m_addressType))
        return false;
    // Kept, so that a message written back (a voice-mail or replace-type indication) keeps
    // what it was.
    int protocolIdentifier = 0;
    if (!ReadOctet(reader, protocolIdentifier,
                   L"Failed to extract the Protocol Identifier in received SMS.\n"))
        return false;
    m_protocolIdentifier = static_cast<signed char>(protocolIdentifier);
    int dataCoding = 0;
    if (!ReadOctet(reader, dataCoding,
                   L"Failed to extract the Data Coding Scheme in received SMS.\n"))
        return false;
    m_dataCoding = static_cast<BYTE>(dataCoding);
    if (!ReadTimeStamp(reader, m_timeStamp,
                       L"Failed to extract the Service Center Time Stamp in received SMS.\n",
                       &m_timeZone))
        return false;
    // The fields so far are checked here, the user data as it is read: every received message
    // passes, and a second walk over its text would cost as much as the decoding.
    const std::wstring_view rest = reader.Rest();
    // Covers exactly the part the reader has walked: the whole length less what is left.
    if (!IsDecodable(pdu.View().substr(0, pdu.View().size() - rest.size()),
                     L"The received SMS is not hexadecimal text.\n"))
        return false;
    // Only the indicator says whether a header is there; text that merely begins like one is
    // text.
    return DecodeUserData(codec, rest, m_userDataHeader, m_items, manager,
                          L"Failed to extract the User Data in received SMS.\n");
}

CEmsConcatenatedShortMessage* CSmsIn::GetConcatinatedItem() {
    return FindConcatenatedItem(m_items);
}

void CSmsIn::Reset() {
    CSms::Reset();
    m_reserved = false;
    m_userDataHeader = false;
    m_moreMessages = false;
    m_statusReport = false;
    m_replyPath = false;
    m_dataCoding = 0;
    m_tpduLength = 0;
    m_timeZone = 0;
    DeleteItems(m_items);
}

bool CSmsIn::IsValidType(const CString& pdu) {
    return CPduCodec::GetMessageType(pdu) == kMessageTypeDeliver;
}

// ---- CSmsOut ----

CSmsOut::CSmsOut() {
    // Shares its defaults with Reset, so a new object and a reset one start alike.
    ResetSubmit();
}

CSmsOut::CSmsOut(const CSmsOut& other)
    : CSms(other), m_tpduLength(other.m_tpduLength), m_rejectDuplicates(other.m_rejectDuplicates),
      m_validityFormat(other.m_validityFormat), m_statusReportRequest(other.m_statusReportRequest),
      m_replyPath(other.m_replyPath), m_messageReference(other.m_messageReference),
      m_validityRelative(other.m_validityRelative), m_validityAbsolute(other.m_validityAbsolute),
      m_reserved(other.m_reserved), m_userDataHeader(other.m_userDataHeader) {
    std::copy_n(other.m_validityEnhanced, kEnhancedValidityOctets, m_validityEnhanced);
    CopyItems(m_items, other.m_items);
}

CSmsOut& CSmsOut::operator=(const CSmsOut& other) {
    if (this == &other)
        return *this;
    CSms::operator=(other);
    CopyItems(m_items, other.m_items);
    m_tpduLength = other.m_tpduLength;
    m_rejectDuplicates = other.m_rejectDuplicates;
    m_validityFormat = other.m_validityFormat;
    m_statusReportRequest = other.m_statusReportRequest;
    m_replyPath = other.m_replyPath;
    m_messageReference = other.m_messageReference;
    m_validityRelative = other.m_validityRelative;
    m_validityAbsolute = other.m_validityAbsolute;
    m_reserved = other.m_reserved;
    m_userDataHeader = other.m_userDataHeader;
    std::copy_n(other.m_validityEnhanced, kEnhancedValidityOctets, m_validityEnhanced);
    return *this;
}

CSmsOut::~CSmsOut() {
    DeleteItems(m_items);
}

void CSmsOut::ResetSubmit() {
    m_validityFormat = VALIDITY_RELATIVE;
    // The largest value of the octet, which the SMS standard reads as 63 weeks.
    m_validityRelative = 255;
    m_validityAbsolute = CTime::GetCurrentTime();
    std::fill_n(m_validityEnhanced, kEnhancedValidityOctets, BYTE{0});
    m_messageReference = 0;
    m_rejectDuplicates = false;
    m_statusReportRequest = false;
    m_replyPath = false;
    m_reserved = false;
    m_userDataHeader = false;
    m_dataCoding = 0;
    m_tpduLength = 0;
    DeleteItems(m_items);
}

void CSmsOut::Reset() {
    CSms::Reset();
    ResetSubmit();
}

CString CSmsOut::Create(CEmsItemManager* manager) {
    CPduCodec codec(CharacterSet());
    const CString header =
        BuildHeader(m_items, manager, m_userDataHeader && m_items.GetSize() == 0);
    // The indicator follows the header actually written: set without one, the receiver would
    // take the text for a header.
    m_userDataHeader = !header.IsEmpty();
    // The values of the validity format are the bits as they stand in the octet, so they are
    // masked in without a shift. They also tell the receiver how long the validity field is.
    m_firstOctet = static_cast<BYTE>(
        kMessageTypeSubmit | (m_rejectDuplicates ? kMoreMessagesBit : 0) |
        (m_validityFormat & kValidityFormatBits) | (m_statusReportRequest ? kStatusReportBit : 0) |
        (m_userDataHeader ? kUserDataHeaderBit : 0) | (m_replyPath ? kReplyPathBit : 0));
    const CString serviceCenter = codec.EncodeAddress(m_serviceCenter, true);
    std::wstring pdu(serviceCenter.View());
    pdu.append(codec.EncodeOctet(m_firstOctet).View());
    pdu.append(codec.EncodeOctet(m_messageReference).View());
    pdu.append(codec.EncodeAddress(m_address, false, m_addressType).View());
    pdu.append(codec.EncodeOctet(m_protocolIdentifier).View());
    pdu.append(codec.EncodeOctet(m_dataCoding).View());
    // What is written here must match the format bits above: one octet, the enhanced octets, a
    // time stamp, or nothing. A mismatch would make the receiver take validity octets for the user
    // data length.
    switch (m_validityFormat & kValidityFormatBits) {
    case VALIDITY_RELATIVE:
        CPduCodec::AppendOctet(pdu, m_validityRelative);
        break;
    case VALIDITY_ENHANCED: {
        BYTE octets[kEnhancedValidityOctets];
        // Changed in a copy, so that encoding does not alter the period the caller set.
        std::copy_n(m_validityEnhanced, kEnhancedValidityOctets, octets);
        // An enhanced period that was never filled in falls back to the relative one.
        if (std::all_of(octets, octets + kEnhancedValidityOctets, [](BYTE b) { return b == 0; })) {
            // Functionality indicator 1: a relative period in the next octet.
            octets[0] = 0x01;
            octets[1] = m_validityRelative;
        }
        for (BYTE octet : octets)
            CPduCodec::AppendOctet(pdu, octet);
        break;
    }
    case VALIDITY_ABSOLUTE:
        pdu.append(codec.EncodeTimeStamp(m_validityAbsolute).View());
        break;
    default:
        break;
    }
    pdu.append(EncodeUserData(codec, header).View());
    m_pdu = CString(std::move(pdu));
    m_tpduLength = (m_pdu.GetLength() - serviceCenter.GetLength()) / 2;
    return m_pdu;
}

bool CSmsOut::Extract(const CString& pdu, CEmsItemManager* manager) {
    // Clears the old elements and flags first, so the object describes this PDU alone, even when
    // reading it fails.
    Reset();
    if (!IsDecodable(pdu.View(), L"The SMS is not hexadecimal text.\n"))
        return false;
    CPduCodec codec(CharacterSet());
    PduReader reader(pdu.View());
    if (!ReadServiceCenter(reader, codec, m_serviceCenter,
                           {L"Failed to extract the Service Center Address in the SMS.\n",
                            L"Failed to extract the Service Center Address Length in the SMS.\n"}))
        return false;
    int firstOctet = 0;
    if (!ReadOctet(reader, firstOctet, L"Failed to extract the First Octet in the SMS.\n"))
        return false;
    m_firstOctet = static_cast<BYTE>(firstOctet);
    m_rejectDuplicates = (firstOctet & kMoreMessagesBit) != 0;
    // Stays masked but unshifted, so that the switch below and Create can compare it directly with
    // the VALIDITY_ constants.
    m_validityFormat = firstOctet & kValidityFormatBits;
    m_statusReportRequest = (firstOctet & kStatusReportBit) != 0;
    m_userDataHeader = (firstOctet & kUserDataHeaderBit) != 0;
    m_replyPath = (firstOctet & kReplyPathBit) != 0;
    int reference = 0;
    if (!ReadOctet(reader, reference, L"Failed to extract the Message Reference in the SMS.\n"))
        return false;
    m_messageReference = static_cast<short>(reference);
    if (!ReadAddress(
            reader, codec, m_address, L"Failed to extract the Destination Address in the SMS.\n",
            L"Failed to extract the Destination Address Length in the SMS.\n", &m_addressType))
        return false;
    int protocolIdentifier = 0;
    if (!ReadOctet(reader, protocolIdentifier,
                   L"Failed to extract the Protocol Identifier in the SMS.\n"))
        return false;
    m_protocolIdentifier = static_cast<signed char>(protocolIdentifier);
    int dataCoding = 0;
    if (!ReadOctet(reader, dataCoding, L"Failed to extract the Data Coding Scheme in the SMS.\n"))
        return false;
    m_dataCoding = static_cast<BYTE>(dataCoding);
    const wchar_t* validityError = L"Failed to extract the Service Center Time Stamp in the SMS.\n";
    switch (m_validityFormat) {
    case VALIDITY_RELATIVE: {
        int relative = 0;
        if (!ReadOctet(reader, relative, validityError))
            return false;
        m_validityRelative = static_cast<BYTE>(relative);
        break;
    }
    case VALIDITY_ENHANCED: {
        if (!reader.Has(2 * kEnhancedValidityOctets)) {
            TraceError(validityError);
            return false;
        }
        for (BYTE& octet : m_validityEnhanced)
            octet = static_cast<BYTE>(reader.TakeOctet());
        // The low three bits of the first octet name the kind of period; 1 says that the next
        // octet is a relative one, so it is mirrored into the member used for that.
        if ((m_validityEnhanced[0] & 0x07) == 0x01)
            m_validityRelative = m_validityEnhanced[1];
        break;
    }
    case VALIDITY_ABSOLUTE:
        if (!ReadTimeStamp(reader, m_validityAbsolute, validityError))
            return false;
        break;
    default:
        break;
    }
    return DecodeUserData(codec, reader.Rest(), m_userDataHeader, m_items, manager,
                          L"Failed to extract the User Data in the SMS.\n");
}

CEmsConcatenatedShortMessage* CSmsOut::GetConcatinatedItem() {
    return FindConcatenatedItem(m_items);
}

bool CSmsOut::IsValidType(const CString& pdu) {
    return CPduCodec::GetMessageType(pdu) == kMessageTypeSubmit;
}

// Create writes the period that the format names, so format and value are set together here.
void CSmsOut::SetValidityPeriod(CTime absolute) {
    m_validityFormat = VALIDITY_ABSOLUTE;
    m_validityRelative = 0;
    m_validityAbsolute = absolute;
}

void CSmsOut::SetValidityPeriod(VALID_PERIODS period) {
    // The cast selects the BYTE overload; without it the function would call itself.
    SetValidityPeriod(static_cast<BYTE>(period));
}

void CSmsOut::SetValidityPeriod(BYTE relative) {
    m_validityFormat = VALIDITY_RELATIVE;
    m_validityRelative = relative;
}

// ---- CSmsStatusReport ----

CSmsStatusReport::CSmsStatusReport(const CSmsStatusReport& other)
    : CSmsIn(other), m_messageReference(other.m_messageReference),
      m_dischargeTime(other.m_dischargeTime), m_status(other.m_status),
      m_reserved(other.m_reserved) {
    // The report has an array of its own besides the one the base copies, and both need clones.
    CopyItems(m_reportItems, other.m_reportItems);
}

CSmsStatusReport& CSmsStatusReport::operator=(const CSmsStatusReport& other) {
    if (this == &other)
        return *this;
    CSmsIn::operator=(other);
    CopyItems(m_reportItems, other.m_reportItems);
    m_messageReference = other.m_messageReference;
    m_dischargeTime = other.m_dischargeTime;
    m_status = other.m_status;
    m_reserved = other.m_reserved;
    return *this;
}

CSmsStatusReport::~CSmsStatusReport() {
    DeleteItems(m_reportItems);
}

// The address is the recipient's, and two stamps follow it: the time the service centre received
// the message and the time of the outcome. Everything up to the status is required, what comes
// after it is optional.
bool CSmsStatusReport::Extract(const CString& pdu, CEmsItemManager* manager) {
    if (!IsDecodable(pdu.View(), L"The received status report is not hexadecimal text.\n"))
        return false;
    CPduCodec codec(CharacterSet());
    PduReader reader(pdu.View());
    int firstOctet = 0;
    if (!ReadReceivedHead(reader, codec, *this, firstOctet))
        return false;
    int reference = 0;
    if (!ReadOctet(reader, reference,
                   L"Failed to extract the Message reference in received SMS.\n"))
        return false;
    m_messageReference = static_cast<WORD>(reference);
    if (!ReadAddress(reader, codec, m_address,
                     L"Failed to extract the Recipient Address in received SMS.\n",
                     L"Failed to extract the Originating Address Length in received SMS.\n"))
        return false;
    if (!ReadTimeStamp(reader, m_timeStamp,
                       L"Failed to extract the Service Center Time Stamp in received SMS.\n"))
        return false;
    if (!ReadTimeStamp(reader, m_dischargeTime,
                       L"Failed to extract the Discharge Time in received SMS.\n"))
        return false;
    int status = 0;
    if (!ReadOctet(reader, status, L"Failed to extract the Status in received SMS.\n"))
        return false;
    m_status = static_cast<WORD>(status);

    // The optional fields follow only as far as the parameter indicator names them.
    m_protocolIdentifier = 0;
    // A report that ends with its status is complete.
    if (!reader.Has(2))
        return true;
    int indicator = reader.TakeOctet();
    // The top bit says that another indicator octet follows. These are stepped over, while the
    // bits tested below come from the first: with 84 00, one octet is skipped and bit 0x04 still
    // announces user data.
    for (int extension = indicator; (extension & kParameterExtension) != 0 && reader.Has(2);)
        extension = reader.TakeOctet();
    // The fields stand in this order, each present only if its bit is set: 0x06 means a data
    // coding and user data, but no protocol identifier. The coding has to be read before the user
    // data, which is decoded by it.
    if ((indicator & kParameterProtocolIdentifier) != 0 && reader.Has(2))
        m_protocolIdentifier = static_cast<signed char>(reader.TakeOctet());
    if ((indicator & kParameterDataCoding) != 0 && reader.Has(2))
        m_dataCoding = static_cast<BYTE>(reader.TakeOctet());
    if ((indicator & kParameterUserData) != 0 && reader.Has(2)) {
        // A damaged optional text leaves the report itself readable.
        if (!DecodeUserData(codec, reader.Rest(), m_userDataHeader, m_reportItems, manager,
                            L"Failed to extract the User Data in received SMS.\n"))
            m_text.Empty();
    }
    return true;
}

void CSmsStatusReport::Reset() {
    CSmsIn::Reset();
    DeleteItems(m_reportItems);
    m_messageReference = 0;
    m_status = 0;
    m_reserved = 0;
}

bool CSmsStatusReport::IsValidType(const CString& pdu) {
    return CPduCodec::GetMessageType(pdu) == kMessageTypeStatusReport;
}

// ---- CSmsText ----

namespace {

// A number of `least` to `most` digits at `at`; the cursor moves behind it.
int Digits(std::wstring_view text, size_t& at, size_t least, size_t most) {
    int value = 0;
    size_t count = 0;
    // Stops at the first character that is no digit or after `most` digits, so a longer run leaves
    // its rest for the next check to refuse.
    while (at < text.size() && count < most && text[at] >= L'0' && text[at] <= L'9') {
        value = value * 10 + (text[at++] - L'0');
        ++count;
    }
    // Too few digits give -1, which no real number can be. The cursor has moved even then, so
    // callers give up on the text.
    return count >= least ? value : -1;
}

bool Separator(std::wstring_view text, size_t& at, wchar_t separator) {
    if (at >= text.size() || text[at] != separator)
        return false;
    ++at;
    return true;
}

// "yy/MM/dd,hh:mm:ss" with an optional zone ("+04", "-08") behind it, as the standard writes
// it; phones of one maker write a four-digit year and leave out leading zeros
// ("2009/8/18,19:11:45"), which reads alike.
bool ParseTextTimeStamp(std::wstring_view text, CTime& time) {
    size_t at = 0;
    const size_t yearStart = at;
    int parts[6];
    // Takes two to four digits; exactly three are refused below. "09" goes through FullYear and
    // becomes 2009, while "2009" is used as it is.
    parts[0] = Digits(text, at, 2, 4);
    const bool fullYear = at - yearStart == 4;
    if (parts[0] < 0 || at - yearStart == 3 || !Separator(text, at, L'/'))
        return false;
    const wchar_t separators[] = {L'/', L',', L':', L':'};
    for (size_t i = 1; i < 6; ++i) {
        // The slash behind the year is already consumed, so part i is followed by separators[i -
        // 1]: the month by a slash, the day by a comma, hour and minute by colons, and the seconds
        // by none.
        parts[i] = Digits(text, at, 1, 2);
        if (parts[i] < 0 || (i < 5 && !Separator(text, at, separators[i - 1])))
            return false;
    }
    // A zone, when present, is a sign and digits; anything else is no time stamp.
    if (at < text.size()) {
        // The zone is checked for its form but not applied; the time is the one written in the
        // stamp.
        if (text[at] != L'+' && text[at] != L'-')
            return false;
        ++at;
        if (Digits(text, at, 1, 3) < 0 || at != text.size())
            return false;
    }
    // Refuses values out of range before a CTime is built from them. Negative ones have been
    // turned away above.
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 ||
        parts[4] > 59 || parts[5] > 59)
        return false;
    time = CTime(fullYear ? parts[0] : CPduCodec::FullYear(parts[0]), parts[1], parts[2], parts[3],
                 parts[4], parts[5], -1);
    return true;
}

// The time stamp at the cursor: one quoted field as the standard writes it, or a date field
// and a time field as phones that do not quote it (or quote each half) send it. The cursor
// moves only when a stamp was read.
bool ReadTextTimeStamp(CAtReply& reply, CTime& time) {
    // Reading goes on in a copy, and the caller's cursor is replaced after success alone, so
    // another form can be tried from the same place.
    CAtReply at(reply);
    CString stamp;
    if (!at.String(stamp))
        return false;
    if (!ParseTextTimeStamp(stamp.View(), time)) {
        CString clock;
        // Without quotes the comma inside the stamp separates two fields: "09/08/18" and
        // "19:11:45" are joined again and parsed as one.
        if (!at.String(clock) || !ParseTextTimeStamp((stamp + L"," + clock).View(), time))
            return false;
    }
    reply = at;
    return true;
}

} // namespace

bool CSmsText::Extract(const CString& headerAndBody) {
    m_text.Empty();
    CString header = headerAndBody;
    const int lineEnd = headerAndBody.Find(L"\r\n");
    // The first line is the header, the rest the body, further line ends included. Without a line
    // end the whole input is header and the text stays empty.
    if (lineEnd >= 0) {
        header = headerAndBody.Left(lineEnd);
        m_text = GetUnicodeText(headerAndBody.Mid(lineEnd + 2), true);
    }
    // "<address>,[<alpha>],<time stamp>" and, with the details shown, the address type, first
    // octet, protocol identifier, coding, service centre, its type and the length. Some phones
    // leave the alpha field out entirely; the quoted time stamp tells which form came.
    CAtReply reply(header);
    CString address;
    if (!reply.String(address)) {
        TraceError(L"Failed to read received SMS.\n");
        return false;
    }
    m_address = address;
    // The stamp is tried right behind the address first; only if that fails is one field skipped
    // as the alpha field. The order matters, because skipping first would lose the stamp of phones
    // that leave that field out.
    CAtReply afterAddress(reply);
    if (ReadTextTimeStamp(afterAddress, m_timeStamp)) {
        reply = afterAddress;
    } else if (!reply.Skip() || !ReadTextTimeStamp(reply, m_timeStamp)) {
        // The number and the text are the message; a date no form here reads loses neither.
        TraceError(L"Unreadable time stamp in received SMS, the time of arrival is kept.\n");
        m_timeStamp = CTime::GetCurrentTime();
        return true;
    }
    // Counts what is left behind the stamp: none in the short form, seven with the details shown.
    // Any other number is refused.
    const int details = reply.FieldCount();
    if (details == 7) {
        int addressType = 0;
        int firstOctet = 0;
        int protocol = 0;
        int coding = 0;
        CString serviceCenter;
        // The values go into locals first, so the members change together or not at all; details
        // that cannot be read do not cost the message. The address type is read merely to get past
        // it.
        if (reply.OptionalNumber(addressType) && reply.Number(firstOctet) &&
            reply.Number(protocol) && reply.Number(coding) && reply.String(serviceCenter)) {
            m_firstOctet = static_cast<BYTE>(firstOctet);
            m_protocolIdentifier = static_cast<signed char>(protocol);
            m_dataCoding = static_cast<BYTE>(coding);
            m_serviceCenter = serviceCenter;
        }
    } else if (details != 0) {
        TraceError(L"Failed to read received SMS.\n");
        return false;
    }
    return true;
}

CString CSmsText::GetUnicodeText(const CString& text, bool toUnicode) {
    if (!toUnicode)
        return CharacterSet().ConvertFromUnicode(text);
    // After the conversion a line feed standing alone gets a carriage return: "a\nb" becomes
    // "a\r\nb", while an existing pair stays as it is.
    const CString converted = CharacterSet().ConvertToUnicode(text);
    std::wstring out;
    out.reserve(static_cast<std::size_t>(converted.GetLength()) + 4);
    const std::wstring_view view = converted.View();
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (view[i] == L'\n' && (i == 0 || view[i - 1] != L'\r'))
            out.push_back(L'\r');
        out.push_back(view[i]);
    }
    return CString(std::move(out));
}

// ---- CSmsHelper ----

int CSmsHelper::GetMessageType(const CString& pdu) {
    return CPduCodec::GetMessageType(pdu);
}

CString CSmsHelper::TrimPduLine(const CString& line) {
    const std::wstring_view text = line.View();
    // Quotes are removed at the end only; at the start just spaces and tabs go, so a leading quote
    // stays part of the line.
    const auto stray = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == L' ' || text[first] == L'\t'))
        ++first;
    while (last > first && stray(text[last - 1]))
        --last;
    // Nothing to trim: the line is returned without building a new string.
    if (first == 0 && last == text.size())
        return line;
    return CString(std::wstring(text.substr(first, last - first)));
}
