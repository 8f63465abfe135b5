#pragma once
// One SMS message as the folders show it: a received message, status report, sent or queued
// message with all its parts. The item keeps PDU texts only and decodes them on demand.

#include "plugins/boxes/BaseItem.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Time.h"
#include "platform/base/Types.h"

#include <vector>

// SMS folder ids and the flag word of a message.
enum : WORD {
    kSmsFolderSent = 1,
    kSmsFolderReceived = 2,
    kSmsFolderOutbox = 3,
    kSmsFolderNotSent = 4,
    kSmsFirstUserFolder = 8,
};
enum : WORD {
    kSmsUnread = 0x01,
    kSmsReceived = 0x02,
    kSmsSent = 0x04,
    kSmsInOutbox = 0x08,
    kSmsHighPriority = 0x10,
    kSmsNotSent = 0x20,
};

// The in-memory image of one store record.
struct SmsPartRecord {
    CString id;          // 101
    WORD folder = 0;     // 102
    CString pdu;         // 104
    WORD tpduLength = 0; // 105
    CString name;        // 106
    WORD flags = 0;      // 103
    CTime time;          // 107
    CTime written;       // 108
    CString parts;       // 109 "%d(%d)"
    CString links;       // 110
    WORD phoneIndex = 0; // 111
    CString storage;     // 112
    WORD onPhone = 1;    // 113
};

class CSmsItem : public CBaseItem {
    DECLARE_DYNCREATE(CSmsItem)
public:
    CSmsItem() = default;
    CSmsItem(const CSmsItem& other);
    CSmsItem& operator=(const CSmsItem& other);
    ~CSmsItem() override = default;

    // The message text, built once from the parts (markers for parts that are missing, sent
    // or not sent; the delivery-report sentence for a status report).
    CString GetText();
    CString GetDeliveryReportText(int status) const;
    // The item's EMS text formatting, positions counted over the whole text.
    bool IsStatusReport() const;

    std::vector<SmsPartRecord> m_parts;
    std::vector<int> m_sent;
    CString m_strNumber;
    CString m_strName;
    WORD m_nFolderId = 0;
    WORD m_nFlags = 0;
    CTime m_time;
    WORD m_nOnPhone = 1;
    bool m_bWideText = false;
    CString m_strText;
    // Only what a row's place needs was read (CSmsMessageStore::ListNewest): the folder loads
    // the rest before the item is drawn or used.
    bool m_bStub = false;
};

// "Missing part" style markers and report sentences go through the plug-in's translator.
CString SmsTranslate(const wchar_t* text);

// Dates as the user's locale writes them: the short date, the time without seconds, and both
// joined by a blank (rows, the detail header, the export).
CString SmsShortDate(const CTime& time);
CString SmsShortTime(const CTime& time);
CString SmsDateAndTime(const CTime& time);
