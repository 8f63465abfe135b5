/*
 * Brings the messages on the phone and the records of the store into line on a worker thread. A
 * posted message starts a run, which lists the current storage slot by slot, merges it, does the
 * same for the other supported storages, and then erases leftover records if nothing failed.
 * Merging raises a receive event for each unknown PDU and finishes deletions the user has already
 * made. A second posted message deletes one message on the same thread, so it never overlaps a
 * run. Abort flag, abort event and done event tie the thread to its controller: Stop returns only
 * once the run has signalled that it is done.
 */
#include "plugins/sms/SmsSyncThread.h"

#include "plugins/sms/SmsClock.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsTrace.h"

#include "framework/Events.h"
#include "framework/ServiceManager.h"
#include "gsm/AtReply.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEvents.h"
#include "gsm/SessionManager.h"
#include "gsm/Sms.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/SentMessageWait.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <memory>

namespace {

// Answers of GetReceivedSMS as the reading loops take them. Only kReadMessage brings a message,
// kNotReadable still counts as an occupied slot, kNoReply passes the slot over uncounted, and
// other values are retried as lost reads.
constexpr int kReadMessage = 2;
constexpr int kNotReadable = 1;
constexpr int kNoReply = 0;
constexpr int kLost = -1;

// The prefix is tried on a copy, so a reply without it is still parsed from its very start.
CAtReply StorageReply(const CString& reply) {
    CAtReply reader(reply);
    CAtReply prefixed = reader;
    if (prefixed.Prefix(L"+CPMS"))
        return prefixed;
    return reader;
}

// Without preferences this is empty and so differs from a named storage, which makes the callers
// select the storage explicitly.
CString CachedStorage() {
    return gsmpref != nullptr ? gsmpref->m_strPrefMessageStorage : CString();
}

DWORD DeviceType() {
    return gsmpref != nullptr ? gsmpref->m_dwDeviceType : 0;
}

// Frees each message before the entry that points to it. The list is emptied as well, so a second
// call does nothing.
void FreeList(std::vector<SMSININFO*>& list) {
    for (SMSININFO* info : list) {
        if (info != nullptr)
            delete info->message;
        delete info;
    }
    list.clear();
}

} // namespace

// "+CPMS: "SM",3,20,...": name, used and total of the current storage. A reply without its
// quoted name or its numbers is no storage status (it used to read as 0 of 0).
bool ParseCurrentStorage(const CString& reply, SmsStorageStatus& status) {
    // Cleared first, so a failed parse never leaves the figures of an earlier storage behind.
    status = SmsStorageStatus{};
    if (reply.IsEmpty())
        return false;
    CAtReply reader = StorageReply(reply);
    CString name;
    int used = 0;
    int total = 0;
    if (!reader.QuotedString(name) || !reader.Number(used) || !reader.Number(total))
        return false;
    if (name.IsEmpty() || used < 0 || total < 0)
        return false;
    status = SmsStorageStatus{name, used, total};
    return true;
}

// "+CPMS: 3,20,...": used and total of the storage just selected.
bool ParseSelectedStorage(const CString& reply, SmsStorageStatus& status) {
    if (reply.IsEmpty())
        return false;
    CAtReply reader = StorageReply(reply);
    int used = 0;
    int total = 0;
    if (!reader.Number(used) || !reader.Number(total) || used < 0 || total < 0)
        return false;
    // Written only after both numbers passed. The name is left alone because this reply carries
    // none; SelectStorage fills it in.
    status.used = used;
    status.total = total;
    return true;
}

// "+CPMS: ("SM","ME"),(...)": the names of the first list, each once.
bool ParseSupportedStorages(const CString& reply, std::vector<CString>& names) {
    if (reply.IsEmpty())
        return false;
    CAtReply reader = StorageReply(reply);
    if (!reader.OpenList())
        return false;
    // Tells a list that held at least one string, even an empty one, from a list with none. Names
    // are appended to what the caller passed in: "SM","ME","SM" adds SM and ME.
    bool any = false;
    while (true) {
        CString name;
        if (!reader.String(name))
            break;
        any = true;
        if (!name.IsEmpty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (reader.CloseList())
            break;
    }
    return any;
}

// ---- CSmsSync --------------------------------------------------------------------------------

CSmsSync::CSmsSync(HANDLE abortEvent) : m_hAbort(abortEvent) {}

CSmsSync::~CSmsSync() = default;

// Returns false once an abort is seen, even if the session has connected meanwhile, so callers can
// give up without a separate check.
bool CSmsSync::WaitWhileConnecting(CGSMSession& session, DWORD poll) {
    while (session.IsConnecting()) {
        if (m_bAbort || textwell::AbortableSleep(m_hAbort, poll))
            return false;
    }
    return !m_bAbort;
}

bool CSmsSync::StorageStatus(CGSMSession& session, SmsStorageStatus& status) {
    if (!WaitWhileConnecting(session, kConnectingPoll))
        return false;
    m_bFullScan = false;
    if (!ParseCurrentStorage(session.GetPrefMessageStorage(), status))
        return false;
    NoteFullness(status);
    return true;
}

// Keeps the set of full storages current with each status read: 20 used of 20 enters the name, 19
// of 20 takes it out again. A total of 0 never counts as full.
void CSmsSync::NoteFullness(const SmsStorageStatus& status) {
    const std::wstring name(status.name.View());
    if (status.total > 0 && status.used >= status.total)
        m_fullStorages.insert(name);
    else
        m_fullStorages.erase(name);
}

// Changes the storage that later reads and deletions by index refer to. On failure the name in
// status is already set, but the numbers keep their former values.
bool CSmsSync::SelectStorage(CGSMSession& session, const CString& name, SmsStorageStatus& status) {
    if (!WaitWhileConnecting(session, kConnectingPoll))
        return false;
    m_bFullScan = false;
    status.name = name;
    if (!ParseSelectedStorage(session.SetPrefMessageStorage(name), status))
        return false;
    NoteFullness(status);
    return true;
}

bool CSmsSync::SupportedStorages(CGSMSession& session, std::vector<CString>& names) {
    if (!WaitWhileConnecting(session, kConnectingPoll))
        return false;
    return ParseSupportedStorages(session.GetSupportedMessageStorage(), names);
}

// Appends entries that the caller must free, also when the result is false, since an abort or a
// failed slot can come after some messages were read.
bool CSmsSync::ListStorage(CGSMSession& session, const SmsStorageStatus& storage,
                           std::vector<SMSININFO*>& list) {
    if (m_bAbort)
        return false;
    // Held for the whole listing, because the slot indexes mean something only while the same
    // storage stays selected.
    auto storeLock = session.LockMessageStore();
    // Other session classes list a storage in a single call; a CGSMOnSession is read index by
    // index below.
    if (!session.isnclassderivedfrom(L"CGSMOnSession")) {
        CArray<SMSININFO*, SMSININFO*> listed;
        const bool ok = session.ListReceivedSMSMessages(SMS_ALL, storage.name, listed);
        for (int i = 0; i < listed.GetSize(); ++i)
            list.push_back(listed[i]);
        return ok;
    }
    if (storage.name != CachedStorage()) {
        SmsStorageStatus selected;
        if (!SelectStorage(session, storage.name, selected))
            return false;
    }
    int found = 0;
    for (int index = 1; index <= storage.total; ++index) {
        // Stops as soon as the reported number of messages has been met, as used slots may have
        // gaps. With 3 used of 20 in slots 1, 2 and 7, the loop reads up to 7 and ends at 8. A
        // full scan goes on to the last slot.
        if (found >= storage.used && !m_bFullScan)
            break;
        int lostReads = 0;
        while (true) {
            if (m_bAbort)
                return false;
            // One pause at most while connecting; the read is then attempted anyway, and a lost
            // answer falls under the retry limit.
            if (session.IsConnecting() && textwell::AbortableSleep(m_hAbort, kReadRetryPause))
                return false;
            SMSININFO* info = nullptr;
            const int answer = session.GetReceivedSMS(index, &info);
            if (answer == kReadMessage && info != nullptr) {
                list.push_back(info);
                ++found;
                break;
            }
            // An occupied slot that can't be read must count too, or the early stop would never be
            // reached and the empty slots behind it would all be queried.
            if (answer == kNotReadable) {
                ++found;
                break;
            }
            if (answer == kNoReply)
                break;
            // A lost read is tried again, a few times: a phone that keeps failing ends the
            // listing as failed instead of holding the thread for ever.
            if (++lostReads >= kMaxLostReads) {
                SmsTrace().Output(TRACE_ERROR, L"UpDateSmsBox: index %d of %s unreadable\n", index,
                                  storage.name.GetString());
                return false;
            }
            if (textwell::AbortableSleep(m_hAbort, kReadRetryPause))
                return false;
        }
    }
    return true;
}

// The entries stay the caller's. A PDU already in the store raises no event, so repeated runs
// don't bring in the same message twice.
bool CSmsSync::MergeStorage(CGSMSession& session, const CString& name,
                            const std::vector<SMSININFO*>& list) {
    for (SMSININFO* info : list) {
        if (m_bAbort)
            return false;
        if (info == nullptr || info->message == nullptr || (info->status != 0 && info->status != 1))
            continue;
        SmsPartRecord record;
        if (m_store.FindByPdu(info->message->m_pdu, record)) {
            // The user deleted this message but the phone still has it, so the phone copy goes
            // now.
            if (record.onPhone == 0) {
                auto storeLock = session.LockMessageStore();
                bool selected = true;
                // An index is valid only within its own storage; with another one selected the
                // deletion would hit a different message.
                if (name != CachedStorage()) {
                    SmsStorageStatus status;
                    selected = SelectStorage(session, name, status);
                }
                // The record goes only after the phone copy did. Dropped earlier, its PDU would be
                // unknown in the next run and the deleted message would come back as new.
                if (selected && session.DeleteSMSInPrefMesStore(info->index))
                    m_store.DeleteRecord(record.id);
            }
            continue;
        }
        // Resolved before the receive event is built, so that event already carries the sender's
        // name.
        COnResolveNumber resolve(info->message->m_address);
        if (CServiceManager::ServiceManagerExists())
            CServiceManager::GetServiceManager()->Notify(resolve);
        COnSmsReceive receive;
        receive.m_strNumber = info->message->m_address;
        receive.m_strName = resolve.m_strName;
        receive.m_strStore = name;
        receive.m_nIndex = info->index;
        // Still owned by the list, which is freed at the end of the run, so the pointer is good
        // only until then.
        receive.m_pMessage = info->message;
        receive.m_bSynchronising = true;
        receive.Notify();
    }
    return true;
}

// Needs the messages of all storages: a PDU missing from a partial list would not prove that the
// phone copy is gone. OnLogOn therefore skips this call after a failure or an abort.
void CSmsSync::CleanUpDB(const std::vector<SMSININFO*>& all) {
    SmsTrace().Output(TRACE_INFO, L"CSmsSync::CleanUpDB. We have %d sms on the phone.\n",
                      static_cast<int>(all.size()));
    std::vector<CString> pdus;
    for (SMSININFO* info : all)
        if (info != nullptr && info->message != nullptr)
            pdus.push_back(info->message->m_pdu);
    // Only records the user deleted can go: those are read whole, the others not at all.
    std::vector<CString> erase;
    for (const CString& id : m_store.ListDeleted(kSmsFolderReceived)) {
        SmsPartRecord record;
        if (!m_store.ReadRecord(id, record) || record.onPhone != 0)
            continue;
        if (std::find(pdus.begin(), pdus.end(), record.pdu) != pdus.end())
            continue;
        erase.push_back(record.id);
    }
    // Ids are collected first and erased afterwards, so the store isn't changed while its deleted
    // records are being examined.
    for (const CString& id : erase) {
        SmsTrace().Output(TRACE_INFO,
                          L"CSmsSync::CleanUpDB. We have a not needed connection to a sms. "
                          L"ERASE.\n");
        m_store.DeleteRecord(id);
    }
}

// ---- SmsSyncThread ---------------------------------------------------------------------------

SmsSyncThread::SmsSyncThread(HWND view)
    : m_hAbort(CreateEvent(nullptr, TRUE, FALSE, nullptr)), m_sync(m_hAbort), m_hView(view) {
    SmsTrace().Output(TRACE_CTORDTOR, L"SmsSyncThread::SmsSyncThread() (ctor)\n");
    // With automatic deletion the object would destroy itself at thread end, while Quit still
    // waits on its handles.
    m_bAutoDelete = FALSE;
    // Created signalled, so a Stop before the first Start returns at once. It is manual-reset and
    // stays set between runs.
    m_hDoneEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    m_hExitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hWakeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Comes after the events are created, because the thread uses them as soon as it runs.
    CreateThread();
    SetThreadPriority(THREAD_PRIORITY_NORMAL);
}

// The thread must have ended, which Quit ensures, as it works with these handles to its last step.
SmsSyncThread::~SmsSyncThread() {
    SmsTrace().Output(TRACE_CTORDTOR, L"SmsSyncThread::~SmsSyncThread() (dtor)\n");
    CloseHandle(m_hDoneEvent);
    CloseHandle(m_hExitEvent);
    CloseHandle(m_hWakeEvent);
    CloseHandle(m_hAbort);
}

BOOL SmsSyncThread::InitInstance() {
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    return TRUE;
}

int SmsSyncThread::ExitInstance() {
    SetEvent(m_hExitEvent);
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread, exit thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    return CWinThread::ExitInstance();
}

// Messages posted to the thread have no window, so they are picked out here before normal
// dispatch. Returning TRUE ends their handling.
BOOL SmsSyncThread::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->hwnd == nullptr && pMsg->message == kLogOn) {
        OnLogOn();
        return TRUE;
    }
    if (pMsg->hwnd == nullptr && pMsg->message == CSmsMessageStore::kDeleteMessage) {
        OnDeleteMessage(reinterpret_cast<CString*>(pMsg->wParam));
        return TRUE;
    }
    return CWinThread::PreTranslateMessage(pMsg);
}

// Flags and events are reset before the message is posted. The other way round, a quick run could
// signal done first, and the reset would then leave Stop waiting for ever.
void SmsSyncThread::Start() {
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::Start\n");
    m_bRunning = true;
    m_bAllOk = true;
    m_sync.m_bAbort = false;
    ResetEvent(m_hAbort);
    ResetEvent(m_hDoneEvent);
    PostThreadMessage(kLogOn, 0, 0);
}

// The flag is set before the events, so a wait that wakes up already finds it. Flag and abort
// event stay set until the next Start.
void SmsSyncThread::Stop() {
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::Stop, before m_doneEvent\n");
    m_sync.m_bAbort = true;
    SetEvent(m_hAbort);
    SetEvent(m_hWakeEvent);
    // The run may be handing a message to the user-interface thread: keep serving it.
    WaitHandlingSentMessages(m_hDoneEvent, INFINITE);
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::Stop, after m_doneEvent\n");
}

// Must be called from another thread, since it waits for this one to end. The run is stopped first
// so the message loop gets to see WM_QUIT.
void SmsSyncThread::Quit() {
    Stop();
    PostThreadMessage(WM_QUIT, 0, 0);
    WaitHandlingSentMessages(m_hExitEvent, INFINITE);
    // The thread still runs its last lines after ExitInstance: the object stays until it ended.
    if (m_hThread != nullptr)
        WaitHandlingSentMessages(m_hThread, INFINITE);
}

// The class is checked before the cast; callers get null when there is no manager, no first
// session or one of another kind.
CGSMSession* SmsSyncThread::Session() {
    if (CSessionManager::m_mgr == nullptr)
        return nullptr;
    CSessionBase* session = CSessionManager::m_mgr->GetSession(0);
    if (session == nullptr || !session->isnclassderivedfrom(L"CGSMSession"))
        return nullptr;
    return static_cast<CGSMSession*>(session);
}

// A GPRS PC card is asked for its storage status until it answers, with a pause between tries that
// the wake event cuts short. A wireless pack gets a single wait, other devices none. The wake
// event is reset by hand so that the next wait really waits. An abort isn't returned; callers
// notice it in their next step.
void SmsSyncThread::WaitForDevice(CGSMSession& session) {
    if (DeviceType() == DEVICETYPE_GPRS_PC_CARD) {
        SmsStorageStatus status;
        while (!m_sync.m_bAbort && !m_sync.StorageStatus(session, status)) {
            textwell::WaitEventOrAbort(m_hWakeEvent, m_hAbort, kType16Wait);
            ResetEvent(m_hWakeEvent);
        }
    } else if (DeviceType() == DEVICETYPE_WIRELESS_PACK && !m_sync.m_bAbort) {
        textwell::WaitEventOrAbort(m_hWakeEvent, m_hAbort, kType15Wait);
        ResetEvent(m_hWakeEvent);
    }
}

void SmsSyncThread::OnLogOn() {
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::OnLogOn, UpDateSmsBox starts\n");
    std::vector<SMSININFO*> all;
    CGSMSession* session = Session();
    Ptr<CGSMDevice> device;
    if (session != nullptr) {
        device = session->GetDevicePtr();
        WaitForDevice(*session);
        SmsStorageStatus current;
        std::vector<SMSININFO*> listed;
        // The current storage is the base of the run: if its status, listing or merge fails, the
        // other storages aren't tried.
        if (m_sync.StorageStatus(*session, current) &&
            m_sync.ListStorage(*session, current, listed) &&
            m_sync.MergeStorage(*session, current.name, listed)) {
            // Ownership moves to the full list, and clearing the old one keeps FreeList below from
            // freeing the entries twice. After a failure that same call frees what was listed so
            // far.
            all.insert(all.end(), listed.begin(), listed.end());
            listed.clear();
            std::vector<CString> storages;
            if (m_sync.SupportedStorages(*session, storages)) {
                for (const CString& name : storages) {
                    if (m_sync.m_bAbort) {
                        m_bAllOk = false;
                        break;
                    }
                    if (name == current.name)
                        continue;
                    SmsStorageStatus other;
                    // A failing storage doesn't stop the others, but it clears m_bAllOk and so
                    // rules out the clean-up.
                    if (!m_sync.SelectStorage(*session, name, other)) {
                        m_bAllOk = false;
                        continue;
                    }
                    std::vector<SMSININFO*> more;
                    if (!m_sync.ListStorage(*session, other, more) ||
                        !m_sync.MergeStorage(*session, name, more))
                        m_bAllOk = false;
                    // Added even after a failure, so that partly listed entries are freed with the
                    // rest.
                    all.insert(all.end(), more.begin(), more.end());
                }
                // The loop changed the phone's selection, so the storage found at the start is
                // selected again.
                if (storages.size() > 1) {
                    SmsStorageStatus back;
                    m_sync.SelectStorage(*session, current.name, back);
                }
                if (m_bAllOk && !m_sync.m_bAbort)
                    m_sync.CleanUpDB(all);
            }
        } else {
            m_bAllOk = false;
        }
        FreeList(listed);
    } else {
        m_bAllOk = false;
    }
    ReportMemoryFull();
    // Posted after failed and aborted runs too, so the view learns that the run is over in either
    // case.
    if (m_hView != nullptr)
        PostMessage(m_hView, 0x659, 0, 0);
    // Cleared before the done event, so whoever Stop releases no longer sees the run as active.
    m_bRunning = false;
    SetEvent(m_hDoneEvent);
    FreeList(all);
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::OnLogOn, UpDateSmsBox ends\n");
}

// Posts 0 as well as 1, so the view can also take a memory-full notice back.
void SmsSyncThread::ReportMemoryFull() {
    if (m_hView != nullptr)
        PostMessage(m_hView, CSmsDlg::kMemoryFull, m_sync.AnyStorageFull() ? 1 : 0, 0);
}

void SmsSyncThread::OnDeleteMessage(CString* idText) {
    // Takes over the posted string, which frees it on every return below.
    std::unique_ptr<CString> id(idText);
    CGSMSession* session = Session();
    if (session == nullptr || id == nullptr)
        return;
    Ptr<CGSMDevice> device = session->GetDevicePtr();
    WaitForDevice(*session);
    SmsPartRecord record;
    // Without a PDU the slot's content couldn't be checked, and a non-zero onPhone means the
    // message isn't marked for deletion. Returning here leaves the record in the store.
    if (!m_sync.m_store.ReadRecord(*id, record) || record.pdu.IsEmpty() || record.onPhone != 0 ||
        session->getstatus() == SESSIONSTATUS_LOST)
        return;
    auto storeLock = session->LockMessageStore();
    if (record.storage != CachedStorage()) {
        SmsStorageStatus status;
        if (!m_sync.SelectStorage(*session, record.storage, status))
            return;
    }
    // A lost read is tried a few times; after that the deletion waits for the next
    // synchronisation, which finds the record hidden and the phone copy still there.
    for (int tries = 0; tries < CSmsSync::kMaxLostReads && !m_sync.m_bAbort; ++tries) {
        SMSININFO* info = nullptr;
        const int answer = session->GetReceivedSMS(record.phoneIndex, &info);
        if (answer == kReadMessage && info != nullptr) {
            // The slot may have been reused since the index was stored. If it holds another PDU,
            // only the record is dropped and the phone is left alone; if it matches, the record
            // goes only after the phone confirmed the deletion.
            const bool other = info->message == nullptr || info->message->m_pdu != record.pdu;
            delete info->message;
            delete info;
            if (other || session->DeleteSMSInPrefMesStore(record.phoneIndex))
                m_sync.m_store.DeleteRecord(record.id);
            // A deletion may have freed a slot of a full memory.
            SmsStorageStatus after;
            if (m_sync.StorageStatus(*session, after))
                ReportMemoryFull();
            break;
        }
        // The slot gave nothing to compare, so neither the phone nor the record is touched.
        if (answer == kNoReply || answer == kNotReadable)
            break;
        if (textwell::AbortableSleep(m_hAbort, CSmsSync::kReadRetryPause))
            break;
    }
    SmsTrace().Output(TRACE_INFO, L"SmsSyncThread::OnDeleteMessage\n");
}
