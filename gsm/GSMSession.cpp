/*
 * Turns the device's notifications into call states, events for the services and commands back to
 * the device. A notification reaches EventHandler as a code and a value; it takes over heap
 * payloads and picks a handler. OnStateChangeEvent is the main state machine and moves m_status,
 * while OnCallStateChange adds the calls whose id is above 1. NotifyEvent runs the other way: it
 * hands an event from another thread to the switcher's window, which leads back into EventHandler.
 * The session must be constructed on the user-interface thread, since that fixes where the events
 * are delivered.
 */
#include "gsm/GSMSession.h"

#include "framework/Events.h"
#include "framework/Trace.h"
#include "gsm/GSMMonitor.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmEventValues.h"
#include "gsm/GsmEvents.h"
#include "gsm/SessionTrace.h"
#include "gsm/ThreadSwitcher.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"

#include <cwchar>
#include <memory>

namespace {

constexpr const wchar_t* kGSMSessionName = L"CGSMSession";

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

} // namespace

CGSMSession::CGSMSession() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMSession::CGSMSession() (ctor)\n");
    // Auto-reset: one SetEvent releases one waiter and the event clears itself for the next device
    // start.
    m_hDeviceInitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset: once set it stays set until reset explicitly, so an abort that comes just
    // before a wait begins still ends that wait.
    m_hAbortEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_emsItemManager.RegisterEmsHandlers();
    // The switcher's window belongs to the constructing thread: the user-interface thread.
    auto* switcher = new CThreadSwitcher(this);
    switcher->Create();
    SetThreadSwitcher(switcher);
}

CGSMSession::~CGSMSession() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMSession::~CGSMSession() (dtor)\n");
    // CreateEvent gives null on failure, so only handles that were really made are closed.
    if (m_hDeviceInitEvent != nullptr)
        CloseHandle(m_hDeviceInitEvent);
    if (m_hAbortEvent != nullptr)
        CloseHandle(m_hAbortEvent);
}

const wchar_t* CGSMSession::getnclassname() const {
    return kGSMSessionName;
}

const wchar_t* CGSMSession::getnclass() const {
    return kGSMSessionName;
}

bool CGSMSession::isnclass(const wchar_t* name) const {
    // Compares through the virtual name, so a derived session that overrides it matches its own
    // name here. The comparison is case-sensitive, and null matches nothing.
    return name != nullptr && std::wcscmp(name, getnclassname()) == 0;
}

bool CGSMSession::isnclassderivedfrom(const wchar_t* name) const {
    // The fixed name is used here, not the virtual one, so an object of a derived class still
    // counts as derived from CGSMSession. Other names go on up the base chain.
    if (name != nullptr && std::wcscmp(name, kGSMSessionName) == 0)
        return true;
    return CSessionBase::isnclassderivedfrom(name);
}

void CGSMSession::OnCalling() {
    CSessionBase::OnCalling();
}

void CGSMSession::OnCalling(const CString& number) {
    CSessionBase::OnCalling(number);
}

void CGSMSession::OnConnectionLost() {
    CSessionBase::OnConnectionLost();
}

void CGSMSession::OnNetworkStatus(bool online) {
    CSessionBase::OnNetworkStatus(online);
}

Ptr<CGSMDevice> CGSMSession::GetDevicePtr() {
    Trace().Output(TRACE_INFO, L"GetDevicePtr()\n");
    return Ptr<CGSMDevice>();
}

bool CGSMSession::IsDevice() {
    return false;
}

// ---- delivery on the user-interface thread ---------------------------------------------------

void CGSMSession::EventHandler(int code, DWORD_PTR value) {
    // The value is a plain number for the state codes and an address for the text, event and call
    // record codes; the code alone tells which, so sender and receiver must agree on it.
    const DWORD_PTR pointer = value;
    // The heap payloads of the device and of posted events are adopted here, once: each
    // handler only borrows them, and every path frees them.
    switch (code) {
    case kCodeCallState:
        OnStateChangeEvent(static_cast<int>(value));
        break;
    case kCodeSignalQuality:
        OnSignalQualityChangeEvent(static_cast<int>(value));
        break;
    case kCodeNewSms: {
        const std::unique_ptr<CString> text(reinterpret_cast<CString*>(pointer));
        OnNewSMS(text.get());
        break;
    }
    case kCodeNetworkState:
        OnNetworkStateChangeEvent(static_cast<int>(value));
        break;
    case kCodeNumber:
        OnNewNumberEvent();
        break;
    case kCodeSendEvent:
        // Not adopted, unlike kCodePostEvent: the sender is waiting in SwitchThreadAndWait and
        // still owns this event. Deleting it here would free it twice.
        OnNotifyServiceEvent(reinterpret_cast<CBaseEvent*>(pointer));
        break;
    case kCodeSecurityQuestion:
        AnswerSecurityQuestion();
        // The prompt may have run a long time: the session may be gone now, so nothing of it
        // is touched after the answer.
        return;
    case kCodeStatusReport: {
        const std::unique_ptr<CString> text(reinterpret_cast<CString*>(pointer));
        OnSMSStatusReport(text.get());
        break;
    }
    case kCodeDataState:
        OnDataStateChangeEvent(static_cast<int>(value));
        break;
    case kCodeGPRSNetworkState:
        OnGPRSNetworkStateChangeEvent(static_cast<int>(value));
        break;
    case kCodePostEvent: {
        const std::unique_ptr<CBaseEvent> event(reinterpret_cast<CBaseEvent*>(pointer));
        OnNotifyServiceEvent(event.get());
        break;
    }
    case kCodeCallProgress: {
        const std::unique_ptr<CALLSTATE> record(reinterpret_cast<CALLSTATE*>(pointer));
        OnCallStateChange(record.get());
        break;
    }
    default:
        // The value is not freed, because an unknown code does not tell whether it is a number or
        // an address.
        Trace().Output(TRACE_CRITICAL, L"Unknown session event received.");
        break;
    }
}

void CGSMSession::NotifyEvent(CBaseEvent* event, bool post) {
    // Ownership depends on the mode. With post set, the event must come from the heap and is given
    // away on every path; without it the caller keeps the event and may free it after the return.
    if (event == nullptr)
        return;
    const HWND switcher = m_pSwitcher != nullptr ? m_pSwitcher->GetSafeHwnd() : HWND{};
    if (post) {
        // A post that cannot be made would lose the heap event; it is freed here instead.
        if (switcher == nullptr || !PostMessage(switcher, CThreadSwitcher::kSessionEventMessage,
                                                kCodePostEvent, reinterpret_cast<LPARAM>(event)))
            delete event;
        return;
    }
    // Without a switcher window there is no thread to change to, so the event is delivered
    // directly on the calling thread.
    if (switcher == nullptr) {
        OnNotifyServiceEvent(event);
        return;
    }
    SwitchThreadAndWait(kCodeSendEvent, reinterpret_cast<DWORD_PTR>(event));
}

void CGSMSession::OnNotifyServiceEvent(CBaseEvent* event) {
    if (event != nullptr)
        event->Notify();
}

// ---- call state machine ----------------------------------------------------------------------

void CGSMSession::OnStateChangeEvent(int state) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    const int direction = device.isnull() ? 0 : device->GetCallDirection();
    Trace().Output(TRACE_INFO, L"OnStateChangeEvent(%d) %d (dir %d)\n", state,
                   static_cast<int>(m_status), direction);
    // These notices concern the ordinary call, so the id of a waiting call kept by
    // OnCallStateChange is forgotten here. Answer tests this id to choose between a plain answer
    // and a swap of calls.
    m_nCurrentCallId = 1;

    // Any state other than lost shows that the device answers again. The status becomes idle
    // before the switch below, so a set-up notice arriving right after a loss is still handled as
    // a new call.
    if (m_status == SESSIONSTATUS_LOST && state != STATE_LOST) {
        Trace().Output(TRACE_INFO, L"Talking to device again.\n");
        m_status = SESSIONSTATUS_IDLE;
        COnDeviceStatus back(GSMDEVICESTATUS_CONNECTED, GSMDEVICEREASON_NONE);
        back.Notify();
        if (!device.isnull()) {
            // Both network states are read afresh, as the loss cleared m_bOnline and what was
            // known before it may no longer hold. They are posted as ordinary notices, so their
            // handlers run after this one.
            NETWORKSTATE network{};
            device->retrievenetworkstate(network);
            NotifyNetworkStateChange(network);
            GPRSNETWORKSTATE gprs{};
            device->retrievegprsnetworkstate(gprs);
            NotifyGPRSNetworkStateChange(gprs);
        }
    }

    switch (state) {
    case STATE_IDLE:
        // Leaving early here also keeps the pending tones, which belong to the call being placed
        // and not to the one that ended.
        if (IsPlacingCall() && !device.isnull() && device->GetState() == STATE_SETUP &&
            device->GetCallDirection() == DIRECTION_OUTGOING) {
            // The end of an earlier call, noticed late: the call being placed goes on.
            Trace().Output(TRACE_INFO, L"Idle notice of an earlier call ignored\n");
            break;
        }
        if (m_status == SESSIONSTATUS_CONNECTED) {
            OnHangup(false);
        } else if (IsConnecting() && !device.isnull()) {
            // 0 is reported as OnReject(true) and 1 as OnReject(false). Any other answer raises no
            // rejection.
            const int remoteEnded = device->GetRemoteEnded();
            if (remoteEnded == 0)
                OnReject(true);
            else if (remoteEnded == 1)
                OnReject(false);
        }
        DropPendingDtmf();
        break;
    case STATE_SETUP:
        if (device.isnull())
            break;
        if (device->GetCallDirection() == DIRECTION_INCOMING) {
            // Taken before the call is announced, because Answer reads the type to decide how to
            // take the call. The number is left empty here; it follows with kCodeNumber.
            m_nCallType = device->GetCalltype();
            Calling(false, CString());
        } else if (device->DialAwaitsAnswer()) {
            UseMonitor([](CGSMMonitor& monitor) { monitor.QueryStateNow(); });
        } else if (m_status == SESSIONSTATUS_IDLE && device->GetState() != STATE_IDLE) {
            // A call not placed through Call (dialled on the phone itself). The notice of a
            // set-up that has ended meanwhile is no new call.
            m_status = SESSIONSTATUS_PLACING;
            // No name is known for a call dialled on the phone, and one left from an earlier call
            // must not be shown. The number therefore stands in for both arguments below.
            m_strCurrentName.Empty();
            const CString dialled = device->GetDialledNumber();
            OnDoCall(dialled, dialled);
        }
        break;
    case STATE_CONNECTED:
        // Idle is accepted too: the answer may be the first notice of a call whose set-up was
        // never seen.
        if (IsConnecting() || m_status == SESSIONSTATUS_IDLE)
            OnAnswer(false);
        SendPendingDtmf();
        break;
    case STATE_BUSY:
        DropPendingDtmf();
        // A busy notice without a call starts no timer. With the default preference of 5 the timer
        // runs 5000 ms; with no preferences the 0 starts none.
        if (m_status != SESSIONSTATUS_IDLE) {
            OnBusy();
            StartHangupTimer(gsmpref != nullptr ? static_cast<int>(gsmpref->m_dwAutoHangupTime)
                                                : 0);
        }
        break;
    case STATE_NOTREADY:
        Trace().Output(TRACE_ERROR, L"OnStateChangeEvent received ERR!\n");
        break;
    case STATE_LOST: {
        // A call in progress ends with the phone: the services hear of it as a lost
        // connection instead of keeping a call that no longer exists.
        if (IsConnected() || IsConnecting())
            ConnectionLost();
        DropPendingDtmf();
        m_bOnline = false;
        m_status = SESSIONSTATUS_LOST;
        // Asked of the switch now, the line may be back already (a short data call, or its
        // hang-up keeping the switch busy): the taking seen when it happened counts too.
        const bool taken = !device.isnull() && device->takelinetaken();
        // All of it is needed: the virtual port preference, a device, and a line that was or is
        // taken. With the preference off, a taken line is still reported as an ordinary loss and
        // the monitor is woken, not paused.
        const bool suspended = gsmpref != nullptr && gsmpref->m_bVirtualPort && !device.isnull() &&
                               (taken || device->IsPortSuspended());
        COnDeviceStatus lost(GSMDEVICESTATUS_LOST,
                             suspended ? GSMDEVICEREASON_SUSPENDED : GSMDEVICEREASON_NONE);
        lost.Notify();
        UseMonitor([suspended](CGSMMonitor& monitor) {
            if (suspended)
                monitor.Pause();
            else
                monitor.Wake();
        });
        break;
    }
    default:
        break;
    }
}

void CGSMSession::OnCallStateChange(CALLSTATE* callState) {
    if (callState == nullptr)
        return;
    const int callId = callState->callId;
    const int state = static_cast<int>(callState->callState);
    // Call ids above 1 are calls beside the ordinary one; id 1 changes no status here, as its
    // states come through OnStateChangeEvent. The status is set first, so services hearing the
    // answer already find the session connected.
    if (callId > 1 && state == 3 && m_status == SESSIONSTATUS_PLACING) {
        m_status = SESSIONSTATUS_CONNECTED;
        // The call id stands in the event's call-type field.
        COnAnswer answer(m_nSessionId, COriginEvent::REMOTE, callId);
        answer.Notify();
    }
    // State 5 is a waiting call. For id 2 the session becomes receiving and keeps the 2, so that
    // Answer holds the active call and takes this one with "+CHLD=2".
    if (callId > 1 && state == 5) {
        m_status = SESSIONSTATUS_RECEIVING;
        m_nCurrentCallId = callId;
    }
    // Covers the statuses other than placing, such as a waiting call just taken; no answer event
    // is raised for these.
    if (callId > 1 && state == 3)
        m_status = SESSIONSTATUS_CONNECTED;
    // Raised for every record, id 1 included, after the status changes above.
    COnCallState event;
    event.m_nCallId = callId;
    event.m_nState = state;
    // The record's number may lack its terminator; it is read within its buffer only.
    event.m_strNumber = CString(
        callState->number, static_cast<int>(wcsnlen(callState->number, CALLSTATE::kNumberLength)));
    event.Notify();
}

void CGSMSession::OnDataStateChangeEvent(int connected) {
    Trace().Output(TRACE_INFO, L"OnDataStateChangeEvent (connected == %d) \n", connected);
    // Only the end of a data call is acted on. The result of takelinetaken is not used: the call
    // is made for its effect, where the lost case needs the answer.
    if (connected == 0) {
        if (Ptr<CGSMDevice> device = GetDevicePtr(); !device.isnull())
            device->takelinetaken();
        COnDeviceStatus event(GSMDEVICESTATUS_CONNECTED, GSMDEVICEREASON_DATAENDED);
        event.Notify();
    }
}

void CGSMSession::OnNewNumberEvent() {
    Ptr<CGSMDevice> device = GetDevicePtr();
    // Without a device an empty number is still passed on.
    GotCallingNumber(device.isnull() ? CString() : device->GetCallerNumber());
}

// ---- hang-up timer ---------------------------------------------------------------------------

void CGSMSession::StartHangupTimer(int seconds) {
    // Zero or a negative time means no automatic hang-up. Seconds become milliseconds, so 5 gives
    // 5000.
    if (seconds > 0)
        StartSwitchTimer(kHangupTimerId, seconds * 1000);
}

void CGSMSession::TimerEventHandler(int id) {
    if (!IsDevice())
        return;
    if (id == kHangupTimerId)
        OnHangupTimer();
    else
        Trace().Output(TRACE_CRITICAL, L"Unknown session timer event received.");
}

void CGSMSession::OnHangupTimer() {
    // A call begun while the timer ran leaves the status other than idle, and it must not be cut
    // off by the timer of the busy one.
    if (m_status != SESSIONSTATUS_IDLE)
        return;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!device.isnull())
        device->execute_hangup();
}

void CGSMSession::DeviceInitDone() {
    // Releases whoever waits on the handle given out by GetDeviceInitSyncHandle. The event is
    // auto-reset, so one call lets one waiter through.
    if (m_hDeviceInitEvent != nullptr)
        SetEvent(m_hDeviceInitEvent);
}

// ---- AT arguments ----------------------------------------------------------------------------

CString CGSMSession::QuoteArgument(const CString& text) {
    // The text a"b\c becomes "a\22b\5Cc" with its outer quotes. The backslash has to be escaped as
    // well, or a typed \22 would be read by the phone as a quote.
    CString quoted(L"\"");
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t ch = text[i];
        if (ch == L'"')
            quoted += L"\\22";
        else if (ch == L'\\')
            quoted += L"\\5C";
        else if (ch == L'\r' || ch == L'\n')
            continue; // a line end would end the command itself
        else
            quoted += ch;
    }
    quoted += L"\"";
    return quoted;
}
