/*
 * Sends queued messages on a worker thread. Work sleeps until the view's send event is set, takes
 * items from the Outbox one by one and hands each to SendItem, whose outcome decides whether the
 * item is deleted, left waiting or moved to Not Sent. Progress is written to the store part by
 * part, and the view hears of it through posted messages. Kill sets the events that end the waits,
 * then blocks until Work signals that it is done. The view is used unchecked, so SetView must come
 * before the thread starts.
 */
#include "plugins/sms/SmsOutboxThread.h"

#include "plugins/sms/SmsClock.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsTrace.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "gsm/GSMSession.h"
#include "platform/base/Registry.h"
#include "platform/win/Message.h"
#include "platform/win/SentMessageWait.h"
#include "platform/win/Sync.h"

#include <memory>

CSmsOutboxThread::CSmsOutboxThread() {
    SmsTrace().Output(TRACE_CTORDTOR, L"CSmsOutboxThread::CSmsOutboxThread() (ctor)\n");
    // All three events are manual-reset and stay set until reset by hand. The done event starts
    // set, so a wait on it returns at once when Work has never run.
    m_hNextItemEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hDoneEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    m_hAbortEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CSmsOutboxThread::~CSmsOutboxThread() {
    // Work uses the event handles until its end, so they are closed only after Kill has waited for
    // it.
    Kill();
    Stop();
    SmsTrace().Output(TRACE_CTORDTOR, L"CSmsOutboxThread::~CSmsOutboxThread() (dtor)\n");
    CloseHandle(m_hNextItemEvent);
    CloseHandle(m_hDoneEvent);
    CloseHandle(m_hAbortEvent);
}

// Read anew for each item, so a changed setting counts from the next message. A stored 2 gives
// three attempts, -1 becomes 0 and 150 becomes 99; a value that cannot be read means one attempt.
DWORD CSmsOutboxThread::ReadResendTimes() {
    const CAppManager* context = CAppManager::GetAppManager();
    if (context == nullptr)
        return 0;
    CRegistry key;
    if (key.OpenKey(context->GetRegRoot(), context->GetRegPath() + L"\\MessageWriter",
                    KEY_ALL_ACCESS) != 0)
        return 0;
    int times = 0;
    if (key.GetNumValue(L"ResendTimes", &times) != 0)
        return 0;
    if (times < 0)
        return 0;
    return static_cast<DWORD>(times) > kMaxResendTimes ? kMaxResendTimes
                                                       : static_cast<DWORD>(times);
}

void CSmsOutboxThread::Kill() {
    // Once woken, Work asks IsAborted whether to leave, so the base class hears of the kill before
    // the events are set.
    CWorkerThread::Kill();
    SetEvent(m_hAbortEvent);
    SetEvent(m_hNextItemEvent);
    // Between rounds Work waits for this event alone, without watching the abort event, so it must
    // be set too.
    if (m_hSendEvent != nullptr)
        SetEvent(m_hSendEvent);
    if (!IsRunning())
        return;
    SmsTrace().Output(TRACE_INFO, L"CSmsOutboxThread::Kill, before m_doneEvent\n");
    // The thread may be handing a store change to this thread: keep serving it.
    WaitHandlingSentMessages(m_hDoneEvent, INFINITE);
    SmsTrace().Output(TRACE_INFO, L"CSmsOutboxThread::Kill, after m_doneEvent\n");
}

// Decides whether another item is begun and, after a failed send, whether the phone is gone or the
// message was refused.
bool CSmsOutboxThread::DeviceUsable() const {
    return m_pSession != nullptr && m_pSession->getstatus() != SESSIONSTATUS_LOST &&
           m_pSession->IsDevice();
}

// With ResendTimes 2 the counter runs through 0, 1 and 2: three attempts, then Failed. If the
// second of three parts is refused, the attempt ends there, and the next one skips the first part
// and goes on with the second.
CSmsOutboxThread::Outcome CSmsOutboxThread::SendItem(CSmsItem& item) {
    const HWND view = m_pView->GetSafeHwnd();
    const DWORD resendTimes = ReadResendTimes();
    m_nAttempts = 0;
    while (static_cast<DWORD>(m_nAttempts) <= resendTimes) {
        PostMessage(view, CSmsDlg::kFlashOutbox, 1, 0);
        bool failed = false;
        for (size_t slot = 0; slot < item.m_parts.size(); ++slot) {
            SmsPartRecord& part = item.m_parts[slot];
            // A repeated attempt sends only what did not go out: no duplicates at the
            // recipient, no second Sent record.
            if (part.pdu.IsEmpty() || item.m_sent[slot] != 0)
                continue;
            // No part is handed over while the session is connecting; this looks again every two
            // seconds, and an abort ends the sleep early.
            while (m_pSession->IsConnecting() && !IsAborted())
                textwell::AbortableSleep(m_hAbortEvent, kCallPoll);
            if (IsAborted())
                return Outcome::Stopped;
            if (!m_pSession->SendSMS(part.pdu, part.tpduLength)) {
                failed = true;
                break;
            }
            item.m_sent[slot] = 1;
            // The part leaves the queued record: after a crash or a failed attempt it is not
            // sent a second time.
            part.pdu.Empty();
            m_pView->GetStore()->WriteRecord(part);
            // The pause separates parts, so three parts take two pauses, about eight seconds, and
            // none follows the last.
            const bool last = slot + 1 == item.m_parts.size();
            if (!last && textwell::AbortableSleep(m_hAbortEvent, kPartPause))
                return Outcome::Stopped;
        }
        ++m_nAttempts;
        if (!failed) {
            PostMessage(view, CSmsDlg::kFlashOutbox, 0, 0);
            return Outcome::Sent;
        }
        // An unplugged phone is no failed message: the item waits in the Outbox.
        if (!DeviceUsable()) {
            PostMessage(view, CSmsDlg::kFlashOutbox, 0, 0);
            return Outcome::DeviceLost;
        }
        // The pause follows the last failed attempt too: with ResendTimes 0 a refused message
        // comes back as Failed after about five seconds.
        const bool aborted = textwell::AbortableSleep(m_hAbortEvent, kAttemptPause);
        PostMessage(view, CSmsDlg::kFlashOutbox, 0, 0);
        if (aborted)
            return Outcome::Stopped;
    }
    return Outcome::Failed;
}

unsigned int CSmsOutboxThread::Work() {
    SmsTrace().Output(TRACE_INFO, L"CSmsOutboxThread thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    ResetEvent(m_hDoneEvent);
    ResetEvent(m_hAbortEvent);
    while (true) {
        if (m_hSendEvent != nullptr)
            WaitForSingleObject(m_hSendEvent, INFINITE);
        // Reset before the Outbox is looked at: a request made during the round sets the event
        // again and brings another round instead of being lost.
        if (m_hSendEvent != nullptr)
            ResetEvent(m_hSendEvent);
        m_bBusy = true;
        if (IsAborted())
            break;
        SmsTrace().Output(TRACE_INFO, L"Start sending sms (CSmsOutboxThread)\n");
        COutSmsItemFolder* outbox = m_pView->GetOutbox();
        CSmsMessageStore* store = m_pView->GetStore();
        if (outbox->HasItems() && m_pSession != nullptr) {
            Ptr<CGSMDevice> device = m_pSession->GetDevicePtr();
            while (DeviceUsable() && !IsAborted()) {
                // The item belongs to this pass and is freed at its end. Whatever the outcome,
                // ItemDone is called for it once the store has been dealt with.
                std::unique_ptr<CSmsItem> item(outbox->GetItemToSend());
                if (!item)
                    break;
                const Outcome outcome = SendItem(*item);
                if (outcome == Outcome::Sent) {
                    store->DeleteItem(*item);
                    outbox->ItemDone();
                } else if (outcome == Outcome::DeviceLost) {
                    // The record stays in the Outbox. Parts already sent were stored with an empty
                    // PDU, so a later round sends only the rest.
                    outbox->ItemDone();
                    break;
                } else {
                    // Failed after its attempts, or stopped with the item in hand.
                    item->m_nFlags = kSmsNotSent;
                    store->SetItemFolder(*item, kSmsFolderNotSent);
                    outbox->ItemDone();
                    PostMessage(m_pView->GetSafeHwnd(), CSmsDlg::kMoveToNotSent, 0, 0);
                    if (outcome == Outcome::Stopped)
                        break;
                }
                if (outbox->HasItems()) {
                    // Only Kill sets the next-item event, so this is normally a five-second pause
                    // between items.
                    textwell::WaitEventOrAbort(m_hNextItemEvent, m_hAbortEvent, kNextItemWait);
                    ResetEvent(m_hNextItemEvent);
                }
            }
        }
        PostMessage(m_pView->GetSafeHwnd(), CSmsDlg::kSendFinished, 0, 0);
        SmsTrace().Output(TRACE_INFO, L"Stop sending sms (CSmsOutboxThread)\n");
        m_bBusy = false;
        if (IsAborted())
            break;
    }
    m_bBusy = false;
    SmsTrace().Output(TRACE_INFO, L"CSmsOutboxThread, exit thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    // Kill may return as soon as this is set and the destructor then closes the handles, so no
    // member may be used after it.
    SetEvent(m_hDoneEvent);
    return 0;
}
