// The SMS operations of the GSM session: sending in text and PDU mode, EMS messages as their
// parts, listing, reading and deleting stored messages, the message store, and new messages and
// status reports turned into COnSmsReceive.

#include "gsm/GSMSession.h"

#include "framework/Events.h"
#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/CharacterSet.h"
#include "gsm/EmsMessage.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEvents.h"
#include "gsm/SessionTrace.h"
#include "gsm/Sms.h"

#include <algorithm>
#include <memory>

namespace {

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

constexpr int kStoreTimeout = 5000;
constexpr int kListTimeout = 15000;
constexpr int kReadTimeout = 3000;
constexpr int kDeleteTimeout = 3000;
constexpr int kNoticeReadTries = 2;
constexpr int kTypeDeliver = 0;
constexpr int kTypeStatusReport = 2;
constexpr const wchar_t* kListPrefix = L"+CMGL: ";

bool TextMode() {
    return gsmpref != nullptr && gsmpref->m_dwSMSMode != 0;
}

const GSMDIALECT& Dialect() {
    return GetDialect(gsmpref != nullptr ? gsmpref->m_dwDeviceType : DEVICETYPE_UNIDENTIFIED);
}

CString CachedStore() {
    return gsmpref != nullptr ? gsmpref->m_strPrefMessageStorage : CString();
}

// The listing status of a PDU-mode "+CMGR" header: "<stat>,[<alpha>],<length>" as the standard
// has it (some phones leave the alpha field out), "<index>,<stat>,[<alpha>],<length>" as others
// write it, or the length alone or behind an empty status, when the message counts as received
// and read.
bool ReadHeaderStatus(const CString& line, int& status) {
    CAtReply header(line);
    if (!header.Prefix(L"+CMGR"))
        return false;
    int length = 0;
    switch (header.FieldCount()) {
    case 1:
        status = SMS_REC_READ;
        return header.Number(length);
    case 2:
    case 3:
        // An empty status (",,<length>" from some phones) is a received message all the same.
        if (header.IsEmptyField()) {
            status = SMS_REC_READ;
            return true;
        }
        return header.Number(status);
    case 4:
        return header.Skip() && header.Number(status);
    default:
        return false;
    }
}

// A decoded received message or status report, or null when the PDU is neither or unreadable.
CSms* DecodeReceived(const CString& line, CEmsItemManager& manager) {
    const CString pdu = CSmsHelper::TrimPduLine(line);
    const int type = CSmsHelper::GetMessageType(pdu);
    std::unique_ptr<CSmsIn> message;
    if (type == kTypeDeliver)
        message = std::make_unique<CSmsIn>();
    else if (type == kTypeStatusReport)
        message = std::make_unique<CSmsStatusReport>();
    else
        return nullptr;
    if (!message->Extract(pdu, &manager))
        return nullptr;
    message->m_pdu = pdu;
    return message.release();
}

// The name a service gives the number, asked on the user-interface thread.
CString ResolveOnUiThread(CGSMSession& session, const CString& number) {
    COnResolveNumber event(number);
    session.NotifyEvent(&event, false);
    return event.m_strName;
}

CString ResolveHere(const CString& number) {
    COnResolveNumber event(number);
    event.Notify();
    return event.m_strName;
}

} // namespace

// ---- sending ---------------------------------------------------------------------------------

bool CGSMSession::SendSMS(const CString& number, const CString& text) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    const CString name = ResolveOnUiThread(*this, number);
    const CString translated = TranslateNumber(number);
    const CString dial = StripNumber(translated);

    auto message = std::make_unique<CSmsOut>();
    message->m_text = text;
    message->m_address = translated;
    if (gsmpref != nullptr)
        message->m_serviceCenter = gsmpref->m_strSMSC;
    message->m_pdu = message->Create(&m_emsItemManager);

    bool sent = false;
    if (IsDevice() && !dial.IsEmpty()) {
        Ptr<CGSMDevice> device = GetDevicePtr();
        sent = !device.isnull() && device->execute_sms(dial, text);
    }
    COnSmsSent event;
    event.m_bFailed = !sent;
    event.m_nReference = sent ? 1 : 0;
    event.m_strName = name;
    event.m_strNumber = number;
    event.m_pMessage = message.get();
    NotifyEvent(&event, false);
    return sent;
}

bool CGSMSession::SendSMS(const CString& pdu, int length) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    auto message = std::make_unique<CSmsOut>();
    if (!message->Extract(pdu, &m_emsItemManager))
        return false;
    message->m_pdu = pdu;
    message->m_tpduLength = length;
    const CString recipient = message->m_address;
    const CString name = ResolveOnUiThread(*this, recipient);

    COnSmsSent event;
    event.m_strName = name;
    event.m_strNumber = recipient;
    event.m_pMessage = message.get();

    bool sent = false;
    int reference = -1;
    if (IsDevice()) {
        Ptr<CGSMDevice> device = GetDevicePtr();
        if (TextMode()) {
            if (recipient.IsEmpty())
                return false;
            sent = !device.isnull() && device->execute_sms(StripNumber(recipient), message->m_text);
            reference = sent ? 1 : 0;
        } else if (!device.isnull()) {
            reference = device->execute_sms(pdu, length);
            sent = reference >= 0;
        }
    }
    event.m_bFailed = !sent;
    event.m_nReference = reference;
    event.Notify(); // on the sending thread
    return sent;
}

bool CGSMSession::SendEms(CEmsMessage& message) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    const CString name = ResolveOnUiThread(*this, message.m_address);
    const CString translated = TranslateNumber(message.m_address);
    COnSmsSent event;
    event.m_strNumber = translated;
    event.m_strName = name;
    if (!IsDevice())
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;

    const bool textMode = TextMode();
    CSmsOutArray parts;
    if (textMode)
        message.GetTextSmsArray(parts);
    else
        message.GetSmsArray(parts);

    // A message that yields no parts was not sent.
    bool sent = false;
    const CString dial = StripNumber(translated);
    for (int i = 0; i < parts.GetSize(); ++i) {
        CSmsOut* part = parts[i];
        if (gsmpref != nullptr)
            part->m_serviceCenter = gsmpref->m_strSMSC;
        part->m_address = dial;
        int reference = -1;
        if (textMode) {
            Trace().Output(TRACE_INFO, L"%s\n", part->m_text.GetString());
            sent = device->execute_sms(dial, part->m_text);
            reference = sent ? 1 : 0;
        } else {
            part->m_pdu = part->Create(&m_emsItemManager);
            Trace().Output(TRACE_INFO, L"%s\n", part->m_pdu.GetString());
            reference = device->execute_sms(part->m_pdu, part->m_tpduLength);
            sent = reference >= 0;
        }
        event.m_pMessage = part;
        event.m_bFailed = !sent;
        event.m_nReference = reference;
        event.Consume(false);
        NotifyEvent(&event, false);
        if (!sent)
            break;
    }
    for (int i = 0; i < parts.GetSize(); ++i)
        delete parts[i];
    return sent;
}

// ---- listing and reading ---------------------------------------------------------------------

bool CGSMSession::ListReceivedSMSMessages(SMS_MESSAGE_STATUS status, const CString& store,
                                          CArray<SMSININFO*, SMSININFO*>& result) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    if (status != SMS_REC_UNREAD && status != SMS_REC_READ && status != SMS_ALL)
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    auto storeLock = LockMessageStore();

    CAtReply stores(GetPrefMessageStorage());
    CString current;
    int currentCount = 0;
    if (!stores.String(current) || !stores.Number(currentCount))
        return false;
    Trace().Output(TRACE_INFO, L"Prefered SMS memory %s\n", current.GetString());

    bool switched = false;
    int count = 0;
    if (store != current) {
        const CString answer = SetPrefMessageStorage(store);
        if (answer.IsEmpty())
            return false;
        switched = true;
        // The count only tells whether glued lines need repair; an unreadable one forces it.
        if (!CAtReply(answer).Number(count))
            count = -1;
    } else {
        count = currentCount;
    }
    // Every exit from here on leaves the phone in the store it was in.
    auto switchBack = [&] {
        if (switched)
            SetPrefMessageStorage(current);
    };

    CString command;
    command.Format(L"+CMGL=%d", static_cast<int>(status));
    CStringArray lines;
    if (!device->execute_generic(lines, command, kListTimeout, L"OK")) {
        switchBack();
        return false;
    }

    // Some phones glue the next header to the end of a PDU line.
    if (lines.GetSize() != 2 * count) {
        for (int i = 1; i < lines.GetSize(); i += 2) {
            const int glued = lines[i].Find(kListPrefix);
            if (glued > 0) {
                lines.InsertAt(i + 1, lines[i].Mid(glued));
                lines[i] = lines[i].Left(glued);
            }
        }
    }

    // Each header is followed by its PDU line. A line that is neither (a stray unsolicited
    // line, a damaged header) is passed over and does not end the listing, and a header
    // followed by another header has no PDU to read.
    for (int i = 0; i < lines.GetSize(); ++i) {
        CAtReply header(lines[i]);
        if (!header.Prefix(L"+CMGL")) {
            Trace().Output(TRACE_WARNING, L"Ignoring line in +CMGL answer (%s)\n",
                           lines[i].GetString());
            continue;
        }
        if (i + 1 >= lines.GetSize() || CAtReply(lines[i + 1]).Prefix(L"+CMGL"))
            continue;
        const CString& pdu = lines[++i];
        int index = 0;
        int listed = 0;
        if (!header.Number(index) || !header.Number(listed)) {
            Trace().Output(TRACE_WARNING, L"Damaged +CMGL header (%s)\n", lines[i - 1].GetString());
            continue;
        }
        if (listed != SMS_REC_UNREAD && listed != SMS_REC_READ)
            continue;
        CSms* message = DecodeReceived(pdu, m_emsItemManager);
        if (message == nullptr)
            continue;
        auto* record = new SMSININFO;
        record->index = index;
        record->status = listed;
        record->message = message;
        result.Add(record);
    }
    switchBack();
    return true;
}

GET_SMS_RESULT CGSMSession::GetReceivedSMS(int index, SMSININFO** out) {
    if (out == nullptr)
        return -1;
    *out = nullptr;
    if (m_status == SESSIONSTATUS_LOST)
        return -1;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return -1;
    CString command;
    command.Format(L"+CMGR=%d", index);
    CStringArray lines;
    const int answered = device->execute_genericNew(lines, command, kReadTimeout, L"OK");
    if (answered == 0)
        return 0;
    if (answered < 0)
        return -1;
    if (lines.GetSize() < 2)
        return 0;
    Trace().Output(TRACE_INFO, L"GetSMS, result: %s\n", lines[0].GetString());
    int listed = -1;
    if (!ReadHeaderStatus(lines[0], listed) || (listed != SMS_REC_UNREAD && listed != SMS_REC_READ))
        return 1;
    CSms* message = DecodeReceived(lines[1], m_emsItemManager);
    if (message == nullptr)
        return 1;
    auto* record = new SMSININFO;
    record->index = index;
    record->status = listed;
    record->message = message;
    *out = record;
    return 2;
}

// ---- stores and deletion ---------------------------------------------------------------------

CString CGSMSession::GetPrefMessageStorage() {
    if (m_status == SESSIONSTATUS_LOST)
        return CString();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return CString();
    return device->execute_question(L"+CPMS", L"?", kStoreTimeout, false, true);
}

CString CGSMSession::GetSupportedMessageStorage() {
    if (m_status == SESSIONSTATUS_LOST)
        return CString();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return CString();
    return device->execute_question(L"+CPMS", L"=?", kStoreTimeout, false, true);
}

CString CGSMSession::SetPrefMessageStorage(const CString& store) {
    if (m_status == SESSIONSTATUS_LOST)
        return CString();
    // The name goes between quotes; one holding a quote is no store name.
    if (store.IsEmpty() || store.Find(L'"') >= 0)
        return CString();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return CString();
    // A switch waits while another thread still reads or deletes in the store it chose.
    auto storeLock = LockMessageStore();
    CString suffix;
    suffix.Format(L"=\"%s\"", store.GetString());
    const CString answer = device->execute_question(L"+CPMS", suffix, kStoreTimeout, false, true);
    if (!answer.IsEmpty() && gsmpref != nullptr)
        gsmpref->m_strPrefMessageStorage = store;
    return answer;
}

bool CGSMSession::DeleteSMS(const CString& store, int index) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    auto storeLock = LockMessageStore();
    if (store != CachedStore() && SetPrefMessageStorage(store).IsEmpty())
        return false;
    return DeleteSMSInPrefMesStore(index);
}

bool CGSMSession::DeleteSMSInPrefMesStore(int index) {
    if (m_status == SESSIONSTATUS_LOST)
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    CString command;
    command.Format(L"+CMGD=%d", index);
    return device->execute_set(command, kDeleteTimeout);
}

// ---- new messages and status reports --------------------------------------------------------

namespace {

struct Received {
    CString store;
    int index = -1;
    CString body; // header + "\r\n" + PDU, or the text-mode lines
};

// Turns a posted notice (the session's event handler owns it) into the message's lines: a stored
// one
// ("#store#index") is read from its store, a directly delivered one is its own body. False
// when there is nothing to hand on.
bool TakeNotice(CGSMSession& session, CString* text, const wchar_t* handler, Received& received) {
    if (text == nullptr)
        return false;
    const CString notice = *text;
    if (!TextMode())
        Trace().Output(TRACE_INFO, L"%s(%s)\n", handler, notice.GetString());
    received = Received{CString(), -1, notice};
    if (notice.IsEmpty() || notice[0] != L'#')
        return true;
    if (session.getstatus() == SESSIONSTATUS_LOST)
        return false;
    const int second = notice.Find(L'#', 1);
    if (second < 0)
        return false;
    CString store;
    if (!CAtReply(notice.Mid(1, second - 1)).String(store) ||
        !CAtReply(notice.Mid(second + 1)).Number(received.index))
        return false;
    received.store = store;
    Ptr<CGSMDevice> device = session.GetDevicePtr();
    if (device.isnull())
        return false;
    auto storeLock = session.LockMessageStore();
    if (received.store != CachedStore())
        session.SetPrefMessageStorage(received.store);
    CString answer;
    for (int i = 0; i < kNoticeReadTries && answer.IsEmpty(); ++i)
        answer = device->readsmsfromsim(received.index);
    if (answer.IsEmpty())
        return false; // unread, so it stays in the store
    const int comma = answer.Find(L',');
    received.body = comma >= 0 ? answer.Mid(comma + 1) : answer;
    return true;
}

CString PduOf(const Received& received) {
    const int lineEnd = received.body.Find(L"\r\n");
    return lineEnd >= 0 ? CSmsHelper::TrimPduLine(received.body.Mid(lineEnd + 2)) : CString();
}

// True when a service stored the message.
bool NotifyReceived(const Received& received, const CString& address, CSms* message) {
    COnSmsReceive event;
    event.m_strNumber = address;
    event.m_strName = ResolveHere(address);
    event.m_strStore = received.store;
    event.m_nIndex = received.index;
    event.m_pMessage = message;
    event.Notify();
    return event.m_bStored;
}

enum class Delivery {
    Unreadable, // not decoded: nobody saw it
    Unstored,   // handed on, but no service took it into its store
    Stored,
};

// A text-mode message handed on; a status report goes without a message object, so no
// service can keep it and it counts as handled once handed on.
Delivery DeliverText(const Received& received, bool withMessage) {
    CSmsText sms;
    if (Dialect().modifiedCharacterSet)
        sms.SetCharacterSet(new CCharacterSetDefaultModified);
    if (!sms.Extract(received.body))
        return Delivery::Unreadable;
    if (!withMessage) {
        NotifyReceived(received, sms.m_address, nullptr);
        return Delivery::Stored;
    }
    CSmsIn message(sms);
    return NotifyReceived(received, sms.m_address, &message) ? Delivery::Stored
                                                             : Delivery::Unstored;
}

// A PDU-mode message (CSmsIn) or status report (CSmsStatusReport) decoded and handed on.
template <typename Message>
Delivery DeliverPdu(const Received& received, CEmsItemManager& manager) {
    const CString pdu = PduOf(received);
    Message message;
    if (!Message::IsValidType(pdu) || !message.Extract(pdu, &manager))
        return Delivery::Unreadable;
    message.m_pdu = pdu;
    return NotifyReceived(received, message.m_address, &message) ? Delivery::Stored
                                                                 : Delivery::Unstored;
}

// A directly delivered message the phone waits an acknowledgement for gets it only once a
// service stored it; without one (PDU mode says so at once) the network delivers it again.
void AcknowledgeDirect(CGSMSession& session, Delivery delivery, const wchar_t* what) {
    Ptr<CGSMDevice> device = session.GetDevicePtr();
    const bool waits = !device.isnull() && device->AcknowledgesDirect();
    if (delivery != Delivery::Stored)
        Trace().Output(TRACE_WARNING,
                       waits ? L"%s not stored, not acknowledged\n"
                             : L"%s not stored, the phone kept no copy\n",
                       what);
    if (!waits)
        return;
    if (delivery == Delivery::Stored)
        device->execute_set(L"+CNMA", kReadTimeout);
    else if (!TextMode())
        device->execute_set(L"+CNMA=2", kReadTimeout);
}

// The phone's copy is deleted only once a service stored the message: one that cannot be
// decoded, or that no store could write (a damaged database, a full disk), stays on the phone
// for the next synchronisation instead of being lost.
void ReleaseStored(CGSMSession& session, const Received& received, Delivery delivery,
                   const wchar_t* what) {
    if (received.index < 0) {
        AcknowledgeDirect(session, delivery, what);
        return;
    }
    if (delivery == Delivery::Unreadable) {
        Trace().Output(TRACE_ERROR, L"%s not readable, left in store %s at %d\n", what,
                       received.store.GetString(), received.index);
        return;
    }
    if (delivery == Delivery::Unstored) {
        Trace().Output(TRACE_WARNING, L"%s not stored, left in store %s at %d\n", what,
                       received.store.GetString(), received.index);
        return;
    }
    if (received.index >= 0 && !Dialect().keepsReadMessages)
        session.DeleteSMS(received.store, received.index);
}

} // namespace

void CGSMSession::OnNewSMS(CString* text) {
    Received received;
    if (!TakeNotice(*this, text, L"OnNewSms", received))
        return;
    const Delivery delivered =
        TextMode() ? DeliverText(received, true) : DeliverPdu<CSmsIn>(received, m_emsItemManager);
    ReleaseStored(*this, received, delivered, L"New SMS");
}

void CGSMSession::OnSMSStatusReport(CString* text) {
    Received received;
    if (!TakeNotice(*this, text, L"OnSMSStatusReport", received))
        return;
    const Delivery delivered = TextMode()
                                   ? DeliverText(received, false)
                                   : DeliverPdu<CSmsStatusReport>(received, m_emsItemManager);
    ReleaseStored(*this, received, delivered, L"Status report");
}
