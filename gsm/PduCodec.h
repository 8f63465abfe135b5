#pragma once

// Field codec of SMS PDUs in their hexadecimal text form (two upper-case digits per octet, as
// the PDU mode of the AT commands carries them): addresses, time stamps and user data.
// Internal to the library: the message classes create one on the stack per encode or decode.

#include "platform/base/String.h"
#include "platform/base/Time.h"
#include "platform/base/Types.h"

#include <string>
#include <string_view>

class CCharacterSet;

class CPduCodec {
public:
    // The set is not owned; the creating message keeps it alive.
    explicit CPduCodec(CCharacterSet& characterSet) : m_characterSet(characterSet) {}
    virtual ~CPduCodec() = default;

    // `keptType` is a type-of-address octet to keep (a received address written back); 0, or a
    // type that does not fit the number, takes the type from the number.
    CString EncodeAddress(const CString& number, bool serviceCenter, BYTE keptType = 0);
    // Message reference: "00" outside 0-255.
    CString EncodeOctet(short reference);
    // Data coding scheme and validity period.
    CString EncodeOctet(BYTE value);
    // Protocol identifier.
    CString EncodeOctet(signed char value);
    // `zone` is the time-zone octet as it stands in a PDU.
    CString EncodeTimeStamp(const CTime& time, BYTE zone = 0);
    CString EncodeUserData7(const CString& text, int fillBits, int& septets);
    CString EncodeUserData8(const CString& text, int& octets);
    CString EncodeUserData16(const CString& text, int& octets);

    // `typeAndDigits` starts at the type-of-address octet. `addressLength` is the address
    // length octet of an originating, destination or recipient address (semi-octets), or -1
    // for the service-centre form, whose digits are all the octets given.
    CString DecodeAddress(const CString& typeAndDigits, int addressLength = -1);
    static int HexToOctet(const CString& hex);
    static CTime DecodeTimeStamp(const CString& hex);
    CString DecodeUserData7(const CString& hex, int septets, int fillBits);
    static CString DecodeUserData8(const CString& hex);
    static CString DecodeUserData16(const CString& hex);

    // Two-digit years 90-99 are the 1990s, the others this century.
    static int FullYear(int twoDigits);
    // Hexadecimal digits only (either case): a PDU with anything else is not decodable.
    static bool IsHexText(std::wstring_view text);

    static int GetFirstOctet(const CString& pdu);
    static int GetMessageType(const CString& pdu);

    // The same work on views, for the message classes' own walk through a PDU.
    static int OctetAt(std::wstring_view hex, std::size_t index);
    static void AppendOctet(std::wstring& out, unsigned value);
    CString DecodeAddress(std::wstring_view typeAndDigits, int addressLength);
    static CTime DecodeTimeStamp(std::wstring_view hex);
    // `damaged`, when given, is set when `hex` holds a character that is no hexadecimal digit
    // (checked while the octets are read, so the 7-bit text costs no second pass).
    CString DecodeUserData7(std::wstring_view hex, int septets, int fillBits,
                            bool* damaged = nullptr);
    static CString DecodeUserData8(std::wstring_view hex);
    static CString DecodeUserData16(std::wstring_view hex);

    // Septets `text` takes in 7-bit user data, extension characters counted twice.
    int SeptetLength(std::wstring_view text);

private:
    CCharacterSet& m_characterSet;
};
