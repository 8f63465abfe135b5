/*
 * Runs the slow parts of starting the phone on threads of their own: logging on to the device, and
 * asking whether calls are diverted. The logon thread sleeps until its start event is set, takes
 * the session it was given and tries until the logon succeeds, the attempts run out or it is
 * killed. Its stop event cuts the sleeps short and its done event tells Kill that the routine has
 * ended; the session pointer is shared under a lock. The second thread waits for the device to be
 * initialised, then posts to the phone window. Display texts are posted as well, so neither thread
 * touches a window directly.
 */
#include "plugins/phone/DeviceInitThread.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneTrace.h"

#include "common/MuxControl.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/SerialDeviceSupport.h"
#include "framework/ServiceManager.h"
#include "framework/Timer.h"
#include "framework/Trace.h"
#include "gsm/CallForwarding.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"

#include <memory>

using dialmere::PhoneTrace;
using dialmere::Tr;

namespace {

constexpr const wchar_t* kBluetoothPort = L"BTC1:";
constexpr DWORD kBluetoothPollMs = 5000;
constexpr int kStartupThreadPriority = THREAD_PRIORITY_BELOW_NORMAL;
// How often a line another program holds is looked at until it is given back.
constexpr DWORD kLineHolderPollMs = 250;

// Null when there is no service manager or no such preference; Work then uses its own defaults.
PhonePreferences* FindPhonePreferences() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    ModulePreferences* preference =
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"PhonePreferences");
    return static_cast<PhonePreferences*>(preference);
}

// Null for no session and for a session of another kind, so callers need only one check.
CGSMSession* AsGsmSession(CSessionBase* session) {
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

} // namespace

// Waits like WaitForSingleObject but lets messages sent by other threads through. Without that, a
// thread that sends to a window of the waiting thread would block on it while it waits for that
// thread to end.
DWORD WaitHandlingSentMessages(HANDLE handle, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (true) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            // Each handled message restarts the wait with what is left: of 1000 ms, 700 remain
            // after a message at 300. The unsigned difference stays right when the tick count
            // wraps.
            const DWORD spent = GetTickCount() - start;
            if (spent >= milliseconds)
                return WAIT_TIMEOUT;
            left = milliseconds - spent;
        }
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT)
            return result;
        // Anything but "a message is there" goes back to the caller, so a failed wait does not
        // loop for ever.
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        // Looking at the queue handles what other threads sent; nothing posted is taken.
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}

CDeviceInitThread::CDeviceInitThread() {
    PhoneTrace().Output(TRACE_CTORDTOR, L"CDeviceInitThread::CDeviceInitThread() (ctor)\n");
    // Set until a run starts, so Kill before any start does not wait.
    m_hDoneEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    // Manual reset: once set, it ends every later sleep of the run too, until Kill clears it.
    m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CDeviceInitThread::~CDeviceInitThread() {
    // The thread uses both events, so it must have ended before they are closed.
    Kill();
    CloseHandle(m_hStopEvent);
    CloseHandle(m_hDoneEvent);
    PhoneTrace().Output(TRACE_CTORDTOR, L"CDeviceInitThread::~CDeviceInitThread() (dtor)\n");
}

void CDeviceInitThread::SetSession(CSessionBase* session) {
    std::scoped_lock guard(m_sessionLock);
    m_pSession = session;
}

void CDeviceInitThread::SetBaseMessage(const CString& l1, const CString& l2) {
    // The display belongs to the user-interface thread; the window adopts the texts.
    auto text = std::make_unique<CBaseMessageText>(CBaseMessageText{l1, l2});
    // Once posted, the text belongs to the window and is released here. If there is no window or
    // the post fails, the pointer still owns it and frees it.
    if (m_hDisplayWindow != nullptr && PostMessage(m_hDisplayWindow, WM_DEVICEINITBASEMESSAGE, 0,
                                                   reinterpret_cast<LPARAM>(text.get())))
        text.release();
}

// Returns true when the logon may go on, and false only when the thread was told to stop. Ports
// whose name does not start with "MUX" do not wait.
bool CDeviceInitThread::WaitForTheLine(const CString& port) {
    if (port.Left(3).CompareNoCase(L"MUX") != 0)
        return true;
    // The statistics port reaches the channels' states without holding any line.
    HANDLE statistics = CreateFile(L"MUX3:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without the statistics port no holder can be found, so the logon is simply tried.
    if (statistics == INVALID_HANDLE_VALUE)
        return true;
    // Gives the channel that is connected, the extra one before the data one, or 0 when both are
    // free. A query that fails counts as free.
    const auto holder = [statistics]() -> DWORD {
        for (DWORD index : {mux::kPortExtra, mux::kPortData}) {
            DWORD state = 0, returned = 0;
            if (DeviceIoControl(statistics, mux::GET_PORTSTATE, &index, sizeof index, &state,
                                sizeof state, &returned, nullptr) &&
                state == mux::kStateConnected)
                return index;
        }
        return 0;
    };
    CString shown;
    for (DWORD index = holder(); index != 0 && !IsAborted(); index = holder()) {
        // A program names itself only after it took the line: the name may come later.
        char owner[mux::kOwnerNameBytes + 1] = {};
        DWORD returned = 0;
        // The buffer is zeroed and one byte longer than the call may fill, so the name is
        // terminated even at full length.
        DeviceIoControl(statistics, mux::IOCTL_SERIAL_NAME, &index, sizeof index, owner,
                        mux::kOwnerNameBytes, &returned, nullptr);
        CString text;
        if (owner[0] != 0)
            text.Format(Tr(L"Used by %s"), CString(owner).GetString());
        else
            text = Tr(index == mux::kPortData ? L"Data connection" : L"Extra connection");
        // The line is looked at four times a second, but the display is told only when the text
        // changes, for instance from the general name to the program's own.
        if (text != shown) {
            PhoneTrace().Output(TRACE_INFO, L"CDeviceInitThread. Line held: %s\n",
                                text.GetString());
            SetBaseMessage(text, Tr(L"Not ready"));
            shown = text;
        }
        if (!StopAwareSleep(kLineHolderPollMs))
            break;
    }
    CloseHandle(statistics);
    return !IsAborted();
}

// Returns true if the whole pause passed, false if a stop came before or during it. Callers leave
// their loop on false.
bool CDeviceInitThread::StopAwareSleep(DWORD ms) {
    if (IsAborted())
        return false;
    WaitForSingleObject(m_hStopEvent, ms);
    return !IsAborted();
}

// The two failures differ on purpose of the caller's loop: with no key at all the radio counts as
// on and the logon goes ahead, while a key without the value counts as off and keeps it waiting.
bool CDeviceInitThread::IsBluetoothRadioOn() {
    CRegistry registry;
    if (registry.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Compaq\\BTConfig", KEY_READ) != 0) {
        PhoneTrace().Output(TRACE_INFO, L"Failed to open BTConfig key\n");
        return true;
    }
    DWORD value = 0;
    if (registry.GetNumValue(L"AutostartRadio", &value) != 0) {
        PhoneTrace().Output(TRACE_INFO, L"Failed to read BTConfig AutostartRadio\n");
        return false;
    }
    return value != 0;
}

// The outer loop serves one start request at a time; the inner one repeats the logon for that
// request.
unsigned int CDeviceInitThread::Work() {
    PhoneTrace().Output(TRACE_INFO, L"CDeviceInitThread thread id: %X\n", GetCurrentThreadId());
    // From here on Kill has a run to wait for.
    ResetEvent(m_hDoneEvent);
    Timer stopwatch;
    int attempt = 0;
    PhonePreferences* preferences = FindPhonePreferences();
    // Without preferences the limit is -1, which the count of failures never equals, so the
    // attempts go on until a stop.
    const int logonAttempts = preferences != nullptr ? preferences->m_nLogonAttempts : -1;
    const DWORD pause =
        preferences != nullptr
            ? static_cast<DWORD>(std::max(0, preferences->m_nTimeBetweenCloseOpenPort))
            : 10000;
    bool stop = false;
    while (!stop && !IsAborted()) {
        HANDLE waits[] = {m_hStartEvent, m_hStopEvent};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // The request is taken before it is served, so one that comes during the logon is kept for
        // the next round.
        ResetEvent(m_hStartEvent);
        // Failures are counted anew for each request, while `attempt` keeps growing through the
        // run and serves the trace.
        int failed = 0;
        // A limit of 0 means no logon at all: the first request ends the routine.
        if (logonAttempts == 0)
            stop = true;
        if (stop || IsAborted())
            break;

        CGSMSession* session = nullptr;
        {
            // The lock covers only the reading of the pointer. Held through Logon, it would keep
            // Kill from reaching AbortLogon.
            std::scoped_lock guard(m_sessionLock);
            session = AsGsmSession(m_pSession);
        }
        if (session == nullptr)
            continue;

        if (!m_bFullLogon) {
            // The light start only sets the device's behaviour. If that fails, the progress call
            // reports that a full logon is needed, and the thread goes back to waiting.
            if (!session->SetDeviceBehaviour())
                OnProgress(kProgressFullLogon, 0);
            continue;
        }

        // The port is looked up again for each attempt, so a changed setting counts from the next
        // one.
        while (!stop && !IsAborted()) {
            CString port;
            if (gsmpref != nullptr && gsmpref->m_bVirtualPort) {
                CSerialDeviceSupport support;
                CString friendlyName;
                support.getrealport(friendlyName, port);
            } else if (gsmpref != nullptr) {
                port = gsmpref->m_strComPort;
            }
            if (port == kBluetoothPort) {
                bool wasOff = false;
                while (!IsBluetoothRadioOn()) {
                    if (!wasOff) {
                        PhoneTrace().Output(TRACE_INFO,
                                            L"CDeviceInitThread. Bluetooth radio turned off \n");
                        SetBaseMessage(Tr(L"Bluetooth turned off"), Tr(L"Not ready"));
                        wasOff = true;
                    }
                    if (!StopAwareSleep(kBluetoothPollMs))
                        break;
                }
                // The break above leaves only the radio loop; this leaves the attempts as well.
                if (IsAborted())
                    break;
                if (wasOff)
                    SetBaseMessage(Tr(L"Initializing"), Tr(L"Not ready"));
            }
            if (m_bWaitBeforeLogon && !StopAwareSleep(pause))
                break;
            // The switch refuses the phone's channel while another holds the line (a SIM
            // manager started first): the phone names it and logs on once it lets go. The
            // channel is the configured port; `port` is the line behind it.
            if (gsmpref != nullptr && !WaitForTheLine(gsmpref->m_strComPort))
                break;
            stopwatch.reset();
            ++attempt;
            PhoneTrace().Output(TRACE_INFO, L"Logon. Attempt: %d\n", attempt);
            if (session->Logon(reinterpret_cast<void*>(static_cast<intptr_t>(-1)))) {
                PhoneTrace().Output(TRACE_INFO, L"Logon %d completed. Time: %d\n", attempt,
                                    static_cast<int>(stopwatch.gettime()));
                // Logged on: the thread stays and waits for the next request.
                break;
            }
            PhoneTrace().Output(TRACE_INFO, L"Logon %d failed. Time: %d\n", attempt,
                                static_cast<int>(stopwatch.gettime()));
            ++failed;
            // With a limit of 3, the third failure ends the whole routine, not just this request.
            // Later requests then need a new run.
            if (failed == logonAttempts)
                stop = true;
            if (stop || !StopAwareSleep(pause))
                break;
        }
    }
    // Set on the way out of every path through the loop, since Kill waits for it without a time
    // limit.
    SetEvent(m_hDoneEvent);
    PhoneTrace().Output(TRACE_INFO, L"CDeviceInitThread, exit thread id: %X\n",
                        GetCurrentThreadId());
    return 0;
}

void CDeviceInitThread::Kill() {
    CWorkerThread::Kill();
    // Called again while a kill waits: from the base's Stop, or from a message handled during
    // the wait (a lost connection's log-off). The routine has ended when either goes on: the
    // second caller takes the session down next.
    if (m_bKilling) {
        WaitHandlingSentMessages(m_hDoneEvent, INFINITE);
        return;
    }
    m_bKilling = true;
    // Ends the sleeps and the wait for a request. A logon under way does not look at this event,
    // which is why the session is told separately below.
    SetEvent(m_hStopEvent);
    if (m_hStartEvent != nullptr)
        SetEvent(m_hStartEvent);
    {
        // Under the lock the session cannot be exchanged between the check and the call.
        std::scoped_lock guard(m_sessionLock);
        if (CGSMSession* session = AsGsmSession(m_pSession))
            session->AbortLogon();
    }
    PhoneTrace().Output(TRACE_INFO, L"CDeviceInitThread::Kill, before m_doneEvent\n");
    WaitHandlingSentMessages(m_hDoneEvent, INFINITE);
    PhoneTrace().Output(TRACE_INFO, L"CDeviceInitThread::Kill, after m_doneEvent\n");
    // The routine has left its loop; wait for the thread itself before a new Begin.
    Stop();
    // Cleared only now that the thread is gone; earlier, the old run could miss it, and left set
    // it would end the next run at once.
    ResetEvent(m_hStopEvent);
    // The start event was set only to wake this run: left set, the next run would take it
    // for a request and, with the request that starts it, log on twice, the second time on
    // a phone already logged on, whose unchanged network state is never reported again.
    if (m_hStartEvent != nullptr)
        ResetEvent(m_hStartEvent);
    // The session is forgotten, so the next run needs SetSession before its first request; without
    // one the request is dropped.
    SetSession(nullptr);
    m_bKilling = false;
}

IMPLEMENT_DYNAMIC(CStartupThread, CWinThread)

BEGIN_MESSAGE_MAP(CStartupThread, CWinThread)
ON_THREAD_MESSAGE(WM_STARTUP_QUERY, &CStartupThread::OnQuery)
ON_THREAD_MESSAGE(WM_STARTUP_END, &CStartupThread::OnEnd)
END_MESSAGE_MAP()

CStartupThread::CStartupThread(HWND phoneWindow, HANDLE deviceInitEvent)
    : m_hPhoneWindow(phoneWindow), m_hDeviceInitEvent(deviceInitEvent) {
    PhoneTrace().Output(TRACE_CTORDTOR, L"CStartupThread::CStartupThread() (ctor)\n");
    // The framework would otherwise delete the object when the thread ends, while its owner may
    // still use it.
    m_bAutoDelete = FALSE;
    m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CStartupThread::~CStartupThread() {
    CloseHandle(m_hStopEvent);
    PhoneTrace().Output(TRACE_CTORDTOR, L"CStartupThread::~CStartupThread() (dtor)\n");
}

BOOL CStartupThread::InitInstance() {
    PhoneTrace().Output(TRACE_INFO, L"CStartupThread thread id: %X\n", GetCurrentThreadId());
    return TRUE;
}

int CStartupThread::ExitInstance() {
    PhoneTrace().Output(TRACE_INFO, L"CStartupThread, exit thread id: %X\n", GetCurrentThreadId());
    return CWinThread::ExitInstance();
}

// Both are needed: a thread waiting inside OnQuery does not read its queue, so the event frees it
// first, and the quit message then ends its message loop.
void CStartupThread::Stop() {
    SetEvent(m_hStopEvent);
    PostThreadMessage(WM_QUIT, 0, 0);
}

void CStartupThread::OnQuery(WPARAM, LPARAM) {
    // Waits for the device to be initialised, or for the window to give up on this query.
    HANDLE waits[] = {m_hDeviceInitEvent, m_hStopEvent};
    // With no initialisation event, only the stop event is waited for, and the query then ends
    // without an answer.
    const DWORD count = m_hDeviceInitEvent != nullptr ? 2 : 1;
    HANDLE* first = m_hDeviceInitEvent != nullptr ? waits : waits + 1;
    if (WaitForMultipleObjects(count, first, FALSE, INFINITE) != WAIT_OBJECT_0 ||
        m_hDeviceInitEvent == nullptr)
        return;
    m_bBusy = true;
    m_bDivertActive = false;
    CSessionManager* manager = CSessionManager::GetManager();
    CGSMSession* session = manager != nullptr ? AsGsmSession(manager->GetSession(0)) : nullptr;
    // Both events may have been set, and the wait reports the first in the array. The stop is
    // therefore asked for again before the query to the network.
    if (session != nullptr && WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        CCallForwarding forwarding(session->GetDevicePtr());
        if (forwarding.Query(CCallForwarding::UNCONDITIONAL, 1)) {
            QUERY_STRUCT result;
            // A divert counts as active when the first character of its number is not the
            // terminator. If the query fails or there is no session, the flag stays false.
            if (forwarding.GetQueryResult(&result, 1))
                m_bDivertActive = result.szNumber[0] != L'\0';
        }
    }
    m_bBusy = false;
    // The flags are written before the message is posted, so the window finds them ready. It is
    // told also when the query failed, but not after a stop, when it no longer waits for an
    // answer.
    if (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0)
        ::PostMessage(m_hPhoneWindow, WM_STARTUP_DONE, 0, 0);
}

void CStartupThread::OnEnd(WPARAM, LPARAM) {}
