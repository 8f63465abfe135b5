#pragma once

// One short message and its codec to and from PDU text: SMS-SUBMIT (CSmsOut), SMS-DELIVER
// (CSmsIn), SMS-STATUS-REPORT (CSmsStatusReport) and a received message read in text mode
// (CSmsText). The SMS and message writer plug-ins read and write the data members directly.

#include "gsm/EmsItem.h"
#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Time.h"

#include <string_view>
#include <vector>

class CCharacterSet;
class CEmsItemManager;
class CPduCodec;

using CEmsItemArray = CTypedPtrArray<CPtrArray, CEmsItemUnknown*>;

// Relative validity periods as the message writer offers them (TP-VP, relative form).
enum VALID_PERIODS : BYTE {
    VALID_5MINUTES = 0,
    VALID_1HOUR = 11,
    VALID_1DAY = 167,
    VALID_1WEEK = 173,
    VALID_MAXIMUM = 255,
};

class CSms {
public:
    // The alphabet a data coding scheme selects, by the coding groups of the GSM alphabet
    // standard; reserved codings read as the default alphabet.
    enum ALPHABET { ALPHABET_7BIT = 0, ALPHABET_8BIT = 1, ALPHABET_16BIT = 2 };
    static ALPHABET GetAlphabet(BYTE dataCoding);
    // The coding group says the text is compressed: no alphabet can show it as it stands.
    static bool IsCompressed(BYTE dataCoding);

    CSms() = default;
    // A copy holds a set of its own kind, so each can delete the one it holds.
    CSms(const CSms& other);
    CSms& operator=(const CSms& other);
    virtual ~CSms();

    virtual CString Create(CEmsItemManager* manager);
    virtual bool Extract(const CString& pdu, CEmsItemManager* manager);
    virtual CEmsConcatenatedShortMessage* GetConcatinatedItem();
    // The message owns the set from now on and deletes the one it held.
    virtual void SetCharacterSet(CCharacterSet* characterSet);
    virtual void Reset();

    BYTE GetFirstOctet() const { return m_firstOctet; }
    // False for a message whose user data is no text (received 8-bit data, compressed data);
    // its octets are kept in m_userData and m_text stays empty.
    bool IsDisplayable() const {
        return !IsCompressed(m_dataCoding) &&
               (GetAlphabet(m_dataCoding) != ALPHABET_8BIT || EightBitIsText());
    }
    // A message this system writes codes its text in 8 bits when asked to; a received one
    // with 8-bit data carries data (a port message, a ring tone), no text.
    virtual bool EightBitIsText() const { return false; }
    signed char GetProtocolIdentifier() const { return m_protocolIdentifier; }

    CString m_serviceCenter;
    CString m_address;
    CString m_text;
    CString m_pdu;
    BYTE m_dataCoding = 0;
    BYTE m_firstOctet = 0;
    signed char m_protocolIdentifier = 0;
    CCharacterSet* m_characterSet = nullptr;
    // The user data behind the header when it is no text (8-bit data such as a WAP push, or
    // compressed data), every octet as received; written back as it came.
    std::vector<BYTE> m_userData;
    // The type-of-address octet of m_address as received; 0 takes it from the number.
    BYTE m_addressType = 0;

protected:
    static int Hex2Dec(const CString& hex);
    CCharacterSet& CharacterSet();

    // The user-data header of `items` ("%02X" of the element octets, then the elements), or
    // empty when no element could be written. `wanted` asks for a header even without items.
    static CString BuildHeader(CEmsItemArray& items, CEmsItemManager* manager, bool wanted);
    // "%02X" of the user-data length, the header and the text encoded in the message's alphabet.
    CString EncodeUserData(CPduCodec& codec, const CString& header);
    // m_userData as hexadecimal text.
    CString EncodeKeptData(int& octets) const;
    // Reads the user-data length, header and text from `rest`; false (after tracing
    // `errorText`) when a length runs past the data or beyond one SMS.
    bool DecodeUserData(CPduCodec& codec, std::wstring_view rest, bool hasHeader,
                        CEmsItemArray& items, CEmsItemManager* manager, const wchar_t* errorText);

    static void DeleteItems(CEmsItemArray& items);
    static void CopyItems(CEmsItemArray& target, const CEmsItemArray& source);
    static CEmsConcatenatedShortMessage* FindConcatenatedItem(const CEmsItemArray& items);
};

class CSmsText;

// SMS-DELIVER: a received message.
class CSmsIn : public CSms {
public:
    CSmsIn();
    explicit CSmsIn(const CSmsText& text);
    CSmsIn(const CSmsIn& other);
    CSmsIn& operator=(const CSmsIn& other);
    ~CSmsIn() override;

    CString Create(CEmsItemManager* manager) override;
    bool Extract(const CString& pdu, CEmsItemManager* manager) override;
    CEmsConcatenatedShortMessage* GetConcatinatedItem() override;
    void Reset() override;

    static bool IsValidType(const CString& pdu);

    CEmsItemArray m_items;
    int m_tpduLength = 0;
    bool m_reserved = false;
    bool m_userDataHeader = false;
    bool m_moreMessages = false;
    bool m_statusReport = false;
    bool m_replyPath = false;
    CTime m_timeStamp;
    // The time-zone octet of the time stamp, as it stands in the PDU.
    BYTE m_timeZone = 0;
};

// SMS-SUBMIT: a message to send, or one stored as sent or unsent.
class CSmsOut : public CSms {
public:
    // TP-VPF values as they stand in the first octet.
    enum {
        VALIDITY_NONE = 0,
        VALIDITY_ENHANCED = 8,
        VALIDITY_RELATIVE = 16,
        VALIDITY_ABSOLUTE = 24
    };
    static constexpr int kEnhancedValidityOctets = 7;

    CSmsOut();
    CSmsOut(const CSmsOut& other);
    bool EightBitIsText() const override { return true; }
    CSmsOut& operator=(const CSmsOut& other);
    ~CSmsOut() override;

    CString Create(CEmsItemManager* manager) override;
    bool Extract(const CString& pdu, CEmsItemManager* manager) override;
    CEmsConcatenatedShortMessage* GetConcatinatedItem() override;
    void Reset() override;

    static bool IsValidType(const CString& pdu);
    void SetValidityPeriod(CTime absolute);
    void SetValidityPeriod(VALID_PERIODS period);
    void SetValidityPeriod(BYTE relative);

    CEmsItemArray m_items;
    int m_tpduLength = 0;
    bool m_rejectDuplicates = false;
    int m_validityFormat = VALIDITY_RELATIVE;
    bool m_statusReportRequest = false;
    bool m_replyPath = false;
    short m_messageReference = 0;
    BYTE m_validityRelative = 255;
    CTime m_validityAbsolute;
    bool m_reserved = false;
    bool m_userDataHeader = false;
    // The seven octets of an enhanced validity period; all 0 means "relative, from
    // m_validityRelative" when written.
    BYTE m_validityEnhanced[kEnhancedValidityOctets] = {};

private:
    void ResetSubmit();
};

// SMS-STATUS-REPORT.
class CSmsStatusReport : public CSmsIn {
public:
    CSmsStatusReport() = default;
    CSmsStatusReport(const CSmsStatusReport& other);
    CSmsStatusReport& operator=(const CSmsStatusReport& other);
    ~CSmsStatusReport() override;

    bool Extract(const CString& pdu, CEmsItemManager* manager) override;
    void Reset() override;

    static bool IsValidType(const CString& pdu);

    // Elements of the report's own user data.
    CEmsItemArray m_reportItems;
    // Reference and status are octets (0-255), compared with the positive "+CMGS" reference.
    WORD m_messageReference = 0;
    CTime m_dischargeTime;
    WORD m_status = 0;
    BYTE m_reserved = 0;
};

// A received message read in text mode.
class CSmsText : public CSms {
public:
    virtual bool Extract(const CString& headerAndBody);
    using CSms::Extract;

    CString GetUnicodeText(const CString& text, bool toUnicode);

    CTime m_timeStamp;
};

class CSmsHelper {
public:
    // TP-MTI: 0 deliver, 1 submit, 2 status report, 3 reserved; 255 when unreadable.
    static int GetMessageType(const CString& pdu);
    // A PDU line as phones send it, without the blanks around it and the stray closing quote
    // some write behind it; a character inside the PDU is left for the decoder to judge.
    static CString TrimPduLine(const CString& line);
};
