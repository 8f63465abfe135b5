/*
 * Turns one stored SMS message into what a reader sees: its text, its delivery-report sentence and
 * its dates in the user's locale. GetText walks the part slots in order, decodes each PDU as the
 * kind the item's flags name, and puts a marker where a slot has no PDU; a decoded status report
 * goes on to GetDeliveryReportText. The result is kept in m_strText, so the parts, flags and names
 * must be in place before the first call.
 */
#include "plugins/sms/SmsItem.h"

#include "plugins/sms/SmsCodec.h"

#include "gsm/Sms.h"

IMPLEMENT_DYNCREATE(CSmsItem, CBaseItem)

CSmsItem::CSmsItem(const CSmsItem& other) : CBaseItem() {
    *this = other;
}

// Copies field by field, and of the base class only m_strKey. The copy constructor and the reset
// at the start of CSmsMessageStore::LoadItem both rely on it, so a field added to the class but
// not here would keep its old value there.
CSmsItem& CSmsItem::operator=(const CSmsItem& other) {
    if (this == &other)
        return *this;
    m_strKey = other.m_strKey;
    m_parts = other.m_parts;
    m_sent = other.m_sent;
    m_strNumber = other.m_strNumber;
    m_strName = other.m_strName;
    m_nFolderId = other.m_nFolderId;
    m_nFlags = other.m_nFlags;
    m_time = other.m_time;
    m_nOnPhone = other.m_nOnPhone;
    m_bWideText = other.m_bWideText;
    m_strText = other.m_strText;
    m_bStub = other.m_bStub;
    return *this;
}

bool CSmsItem::IsStatusReport() const {
    if (!(m_nFlags & kSmsReceived))
        return false;
    // The first part that still has a PDU decides for the whole item; with no PDU left the answer
    // is false.
    for (const SmsPartRecord& part : m_parts)
        if (!part.pdu.IsEmpty())
            return CSmsHelper::GetMessageType(part.pdu) == 2;
    return false;
}

CString CSmsItem::GetText() {
    // The kept text is returned even if parts or flags changed since; emptying m_strText forces a
    // new build. A message whose text came out empty is built again on each call.
    if (!m_strText.IsEmpty())
        return m_strText;
    CString text;
    for (size_t slot = 0; slot < m_parts.size(); ++slot) {
        const SmsPartRecord& part = m_parts[slot];
        const int number = static_cast<int>(slot) + 1;
        // An empty PDU means different things by folder kind, so the flags pick the marker. For a
        // received message with slots 1 and 3 filled, slot 2 gives "[Missing Part 2]" between the
        // two texts.
        if (part.pdu.IsEmpty()) {
            CString marker;
            if (m_nFlags & kSmsReceived)
                marker.Format(SmsTranslate(L"\r\n[Missing Part %d]"), number);
            else if (m_nFlags & kSmsInOutbox)
                marker.Format(SmsTranslate(L"[Part %d sent]\r\n"), number);
            else if (m_nFlags & kSmsSent)
                marker.Format(SmsTranslate(L"\r\n[Part %d not sent]"), number);
            text += marker;
            continue;
        }
        textwell::PduKind kind;
        if (!textwell::KindForFlags(m_nFlags, kind))
            continue;
        std::unique_ptr<CSms> message = textwell::Decode(part.pdu, kind);
        if (!message)
            continue;
        if (auto* report = dynamic_cast<CSmsStatusReport*>(message.get()))
            text += GetDeliveryReportText(report->m_status);
        else
            text += message->m_text;
    }
    m_strText = text;
    return m_strText;
}

CString CSmsItem::GetDeliveryReportText(int status) const {
    struct Sentence {
        int status;
        const wchar_t* text;
    };
    static const Sentence sentences[] = {
        {0x00, L"Delivery report: Message received by %s."},
        {0x01, L"Delivery report: Message forwarded to %s but the SC is unable to confirm "
               L"delivery."},
        {0x02, L"Delivery report: Message to %s is replaced."},
        {0x20, L"Delivery report: Congestion."},
        {0x21, L"Delivery report: %s busy."},
        {0x22, L"Delivery report: No responce from %s."},
        {0x23, L"Delivery report: Service rejected."},
        {0x24, L"Delivery report: Quality of service not available."},
        {0x25, L"Delivery report: Error in %s."},
        {0x40, L"Delivery report: Remote procedure error."},
        {0x41, L"Delivery report: Incompatible destination."},
        {0x42, L"Delivery report: Connection rejected by %s."},
        {0x43, L"Delivery report: Not obtainable."},
        {0x44, L"Delivery report: Quality of service not available."},
        {0x45, L"Delivery report: No interworking available."},
        {0x46, L"Delivery report: Validity period for message to %s has expired."},
        {0x47, L"Delivery report: Message to %s deleted."},
        {0x48, L"Delivery report: Message to %s deleted by service centre administration."},
        {0x49, L"Delivery report: Message to %s does not exist."},
    };
    // The number stands in when the sender has no stored name.
    const CString recipient = m_strName.IsEmpty() ? m_strNumber : m_strName;
    for (const Sentence& sentence : sentences) {
        if (sentence.status != status)
            continue;
        // The pattern is translated with its %s still in it, so the translator gets the same text
        // whoever the recipient is.
        const CString pattern = SmsTranslate(sentence.text);
        // The recipient is outside text: it is put in place, never used as a format.
        CString result = pattern;
        result.Replace(L"%s", recipient);
        return result;
    }
    return SmsTranslate(L"Delivery report: Unknown delivery report.");
}

// Gives an empty string when the time cannot be converted or the locale call fails, so
// SmsDateAndTime then still returns the joining blank.
CString SmsShortDate(const CTime& time) {
    SYSTEMTIME fields{};
    wchar_t text[64] = {};
    if (!time.GetAsSystemTime(fields) ||
        GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, text, 64) == 0)
        return CString();
    return text;
}

CString SmsShortTime(const CTime& time) {
    SYSTEMTIME fields{};
    wchar_t text[64] = {};
    if (!time.GetAsSystemTime(fields) ||
        GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &fields, nullptr, text, 64) == 0)
        return CString();
    return text;
}

CString SmsDateAndTime(const CTime& time) {
    return SmsShortDate(time) + L" " + SmsShortTime(time);
}
