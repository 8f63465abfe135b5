/*
 * Tracks the state of one phone call and raises framework events as it changes. Operations such as
 * Call, Hangup and Answer test m_status and then run the overridable On... handlers, which change
 * the status and raise the event; the engine's notifications end in handlers of the same kind.
 * Logon makes the session idle, but a call can be placed only once OnNetworkStatus has also set
 * m_bOnline. Work meant for another thread goes as a window message to the owned CThreadSwitcher.
 */
#include "gsm/SessionBase.h"

#include "framework/Events.h"
#include "framework/Trace.h"
#include "gsm/GsmEventValues.h"
#include "gsm/SessionTrace.h"
#include "gsm/ThreadSwitcher.h"

#include "platform/win/Message.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kSessionBaseName = L"CSessionBase";

// The callers build their events on the stack, so a receiver must not keep a pointer to one after
// Notify returns.
void Deliver(CBaseEvent& event) {
    event.Notify();
}

} // namespace

CSessionBase::CSessionBase() {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CSessionBase::CSessionBase() (ctor)\n");
}

CSessionBase::~CSessionBase() {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CSessionBase::~CSessionBase() (dtor)\n");
    // Cleared before the delete, so that code reaching this object during the switcher's
    // destruction finds null and sends nothing.
    CThreadSwitcher* switcher = m_pSwitcher;
    m_pSwitcher = nullptr;
    delete switcher;
}

const wchar_t* CSessionBase::getnclassname() const {
    return kSessionBaseName;
}

const wchar_t* CSessionBase::getnclass() const {
    return kSessionBaseName;
}

bool CSessionBase::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, getnclassname()) == 0;
}

// Knows the base name alone; a derived class that wants to be found under its own name has to
// override this.
bool CSessionBase::isnclassderivedfrom(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, kSessionBaseName) == 0;
}

// The status is idle before the event goes out, so a handler already sees the new state. m_bOnline
// stays as it was.
bool CSessionBase::Logon() {
    m_status = SESSIONSTATUS_IDLE;
    COnDeviceStatus event(GSMDEVICESTATUS_INITIALISING, GSMDEVICEREASON_NONE);
    Deliver(event);
    return true;
}

// The other way round from Logon: handlers of the disconnect event still see the old status.
void CSessionBase::Logoff() {
    COnDeviceDisconnect event;
    Deliver(event);
    m_status = SESSIONSTATUS_LOST;
}

bool CSessionBase::Call(const CString& name, const CString& number) {
    // Stored for OnDoCall, which uses a name given here as it is and looks one up when it is
    // empty.
    m_strCurrentName = name;
    if (m_status != SESSIONSTATUS_IDLE || !m_bOnline)
        return false;
    return PlaceCall(number);
}

bool CSessionBase::PlaceCall(const CString& number) {
    const CString translated = TranslateNumber(number);
    // Set before dialling, so that a notification arriving while MakeCall runs finds a call being
    // placed.
    m_status = SESSIONSTATUS_PLACING;
    if (!MakeCall(translated))
        m_status = SESSIONSTATUS_IDLE;
    // The call events are raised whether or not dialling worked.
    OnDoCall(translated, number);
    return true;
}

bool CSessionBase::Call(const CString& number) {
    return Call(CString(), number);
}

// A connected call ends through OnHangup, one still being set up through OnReject, which derives
// the reason from the status. Idle and lost sessions answer false.
bool CSessionBase::Hangup() {
    if (IsConnected()) {
        OnHangup(true);
        return true;
    }
    if (IsConnecting()) {
        OnReject(true);
        return true;
    }
    return false;
}

bool CSessionBase::Answer() {
    if (!IsConnecting())
        return false;
    OnAnswer(true);
    return true;
}

bool CSessionBase::Reject() {
    if (!IsConnecting())
        return false;
    OnReject(true);
    return true;
}

// A hook for derived classes; PlaceCall dials and reports what it returns.
CString CSessionBase::TranslateNumber(const CString& number) {
    return number;
}

void CSessionBase::EventHandler(int /*code*/, DWORD_PTR /*value*/) {}

void CSessionBase::TimerEventHandler(int /*id*/) {}

void CSessionBase::SetThreadSwitcher(CThreadSwitcher* switcher) {
    // Without this test, setting the same switcher again would delete the one being kept.
    if (switcher == m_pSwitcher)
        return;
    CThreadSwitcher* old = m_pSwitcher;
    m_pSwitcher = switcher;
    delete old;
}

void CSessionBase::SwitchThread(int code, DWORD_PTR value) {
    if (m_pSwitcher != nullptr)
        PostMessage(m_pSwitcher->GetSafeHwnd(), CThreadSwitcher::kSessionEventMessage,
                    static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

// Unlike SwitchThread this returns only after the switcher's window has handled the message, so
// the caller must not hold anything that handler waits for.
void CSessionBase::SwitchThreadAndWait(int code, DWORD_PTR value) {
    if (m_pSwitcher != nullptr)
        SendMessage(m_pSwitcher->GetSafeHwnd(), CThreadSwitcher::kSessionEventMessage,
                    static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

void CSessionBase::StartSwitchTimer(int id, int milliseconds) {
    if (m_pSwitcher != nullptr)
        PostMessage(m_pSwitcher->GetSafeHwnd(), CThreadSwitcher::kStartTimerMessage,
                    static_cast<WPARAM>(id), static_cast<LPARAM>(milliseconds));
}

void CSessionBase::StopSwitchTimer(int id) {
    if (m_pSwitcher != nullptr)
        PostMessage(m_pSwitcher->GetSafeHwnd(), CThreadSwitcher::kStopTimerMessage,
                    static_cast<WPARAM>(id), 0);
}

void CSessionBase::OnHangup(bool /*local*/) {
    // Status and end time are settled before the event, so a handler calling GetSessionTime gets
    // the final duration.
    m_status = SESSIONSTATUS_IDLE;
    EndSession();
    // Origin 0 and reason 0 whichever side ended the call.
    COnHangup event(m_nSessionId, COriginEvent::LOCAL, m_nCallType, COnHangup::HANGEDUP);
    Deliver(event);
}

void CSessionBase::OnAnswer(bool /*local*/) {
    // The origin depends on the status before the answer: a call being placed was answered by the
    // other side, so it is REMOTE, otherwise LOCAL.
    const SESSIONSTATUS old = m_status;
    m_status = SESSIONSTATUS_CONNECTED;
    StartSession();
    COnAnswer event(m_nSessionId,
                    old == SESSIONSTATUS_PLACING ? COriginEvent::REMOTE : COriginEvent::LOCAL,
                    m_nCallType);
    Deliver(event);
}

// While placing, a local reject is ABORTED and a remote one REJECTED; while receiving, a local one
// is REJECTED and a remote one MISSED. From any other status the session just becomes idle,
// without an event.
void CSessionBase::OnReject(bool local) {
    const SESSIONSTATUS old = m_status;
    m_status = SESSIONSTATUS_IDLE;
    if (old == SESSIONSTATUS_PLACING) {
        COnHangup event(m_nSessionId, local ? COriginEvent::LOCAL : COriginEvent::REMOTE,
                        m_nCallType, local ? COnHangup::ABORTED : COnHangup::REJECTED);
        Deliver(event);
    } else if (old == SESSIONSTATUS_RECEIVING) {
        COnHangup event(m_nSessionId, local ? COriginEvent::LOCAL : COriginEvent::REMOTE,
                        m_nCallType, local ? COnHangup::REJECTED : COnHangup::MISSED);
        Deliver(event);
    }
}

// Works as a question: the handlers run by Notify fill in m_strName, which is read back from the
// same event.
CString CSessionBase::ResolveName(const CString& number) {
    COnResolveNumber event(number);
    Deliver(event);
    return event.m_strName;
}

void CSessionBase::OnDoCall(const CString& number, const CString& dialled) {
    if (number.IsEmpty())
        m_strCurrentName.Empty();
    else if (m_strCurrentName.IsEmpty())
        m_strCurrentName = ResolveName(number);
    m_strCurrentNumber = number;
    COnCall event(m_nSessionId, COriginEvent::LOCAL, m_nCallType, number, m_strCurrentName);
    event.m_strText = dialled;
    Deliver(event);
}

void CSessionBase::OnCalling() {
    COnCall event(m_nSessionId, COriginEvent::REMOTE, m_nCallType);
    Deliver(event);
    // Only an idle session starts to ring, so a second call signalled during a connected one does
    // not overwrite its status.
    if (m_status == SESSIONSTATUS_IDLE)
        m_status = SESSIONSTATUS_RECEIVING;
}

void CSessionBase::OnCalling(const CString& number) {
    // Emptied first, so that handlers of the resolve event cannot read the previous caller's name.
    m_strCurrentName.Empty();
    m_strCurrentNumber = number;
    m_strCurrentName = ResolveName(number);
    COnCall event(m_nSessionId, COriginEvent::REMOTE, m_nCallType, number, m_strCurrentName);
    Deliver(event);
    if (m_status == SESSIONSTATUS_IDLE)
        m_status = SESSIONSTATUS_RECEIVING;
}

// For a number that becomes known after the call was signalled: it updates name and number but
// leaves the status alone.
void CSessionBase::OnNewNumber(const CString& number) {
    m_strCurrentName.Empty();
    m_strCurrentNumber = number;
    m_strCurrentName = ResolveName(number);
    COnNumber event(m_nSessionId, m_nCallType, number, m_strCurrentName);
    Deliver(event);
}

void CSessionBase::OnBusy() {
    m_status = SESSIONSTATUS_IDLE;
    COnHangup event(m_nSessionId, COriginEvent::LOCAL, m_nCallType, COnHangup::BUSY);
    Deliver(event);
}

void CSessionBase::OnConnectionLost() {
    m_status = SESSIONSTATUS_IDLE;
    COnHangup event(m_nSessionId, COriginEvent::LOCAL, m_nCallType, COnHangup::CONNECTIONLOST);
    Deliver(event);
    EndSession();
}

void CSessionBase::OnNetworkStatus(bool online) {
    m_bOnline = online;
    COnNetworkStatus event(online, 7, CString());
    Deliver(event);
}

void CSessionBase::StartSession() {
    m_startTime = CTime::GetCurrentTime();
}

void CSessionBase::EndSession() {
    m_endTime = CTime::GetCurrentTime();
}

// A call still running is measured up to now, an ended one up to the stored end.
CTimeSpan CSessionBase::GetSessionTime() const {
    const CTime end = m_status == SESSIONSTATUS_IDLE ? m_endTime : CTime::GetCurrentTime();
    // CTime counts seconds since the epoch, so midnight and month ends need no care.
    return end - m_startTime;
}

bool CSessionBase::Calling(bool withNumber, const CString& number) {
    if (withNumber)
        OnCalling(number);
    else
        OnCalling();
    return true;
}

bool CSessionBase::GotCallingNumber(const CString& number) {
    OnNewNumber(number);
    return true;
}

bool CSessionBase::ConnectionLost() {
    OnConnectionLost();
    return true;
}

bool CSessionBase::SetNetworkStatus(bool online) {
    OnNetworkStatus(online);
    return true;
}
