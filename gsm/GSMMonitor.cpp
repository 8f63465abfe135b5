/*
 * Runs a worker thread that polls a phone through the session's device and hands the results to
 * the session. The constructor starts the thread and InitInstance makes its events; start waits
 * for them, then posts the message that does the first poll and sets the timer for later ones.
 * Other threads steer it through atomic flags, a wake event and posted messages, while the polling
 * itself stays on the monitor thread. exit must return before the object is deleted, because the
 * thread uses its members until it ends.
 */
#include "gsm/GSMMonitor.h"

#include "framework/Events.h"
#include "framework/Trace.h"
#include "gsm/GSMOnSession.h"
#include "gsm/SessionTrace.h"
#include "platform/win/SentMessageWait.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <memory>

namespace {

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

// Five failed posts end start, with four sleeps of 10 ms between them, so it gives up after some
// 40 ms.
constexpr int kPostAttempts = 5;
constexpr DWORD kPostRetryMs = 10;
// Signal quality is read on every third poll.
constexpr int kQualityEvery = 3;
// How long start waits for a thread that never comes up (it failed to make its events).
constexpr DWORD kCreatedGuardMs = 10000;

} // namespace

// The timer has no window, so WM_TIMER arrives in the thread's own queue and is mapped like the
// posted commands. The handlers run one after another, so a state query waits for a poll in
// progress.
BEGIN_MESSAGE_MAP(CGSMMonitor, CWinThread)
ON_THREAD_MESSAGE(CGSMMonitor::kStartPollingMessage, &CGSMMonitor::OnStartPolling)
ON_THREAD_MESSAGE(CGSMMonitor::kStopPollingMessage, &CGSMMonitor::OnStopPolling)
ON_THREAD_MESSAGE(WM_TIMER, &CGSMMonitor::OnTimer)
ON_THREAD_MESSAGE(CGSMMonitor::kQueryStateMessage, &CGSMMonitor::OnQueryState)
END_MESSAGE_MAP()

CGSMMonitor::CGSMMonitor(CGSMOnSession* session) : m_session(session) {
    Trace().Output(TRACE_CTORDTOR, L"CGSMMonitor::CGSMMonitor() (ctor)\n");
    // The owner deletes the object after exit, so it must not delete itself when the thread ends.
    m_bAutoDelete = FALSE;
    m_hCreatedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Without a thread nothing would set the created event; m_bEnded makes start return at once
    // instead of waiting out its ten seconds.
    if (!CreateThread())
        m_bEnded = true;
}

CGSMMonitor::~CGSMMonitor() {
    for (HANDLE* event : {&m_hWakeEvent, &m_hExitEvent, &m_hCreatedEvent}) {
        if (*event != nullptr)
            CloseHandle(*event);
        *event = nullptr;
    }
    Trace().Output(TRACE_CTORDTOR, L"CGSMMonitor::~CGSMMonitor() (dtor)\n");
}

BOOL CGSMMonitor::InitInstance() {
    Trace().Output(TRACE_INFO, L"CGSMMonitor thread id: %X\n",
                   static_cast<unsigned>(GetCurrentThreadId()));
    // Starts out set, so polls run freely until Pause resets it.
    m_hWakeEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    m_hExitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (m_hWakeEvent == nullptr || m_hExitEvent == nullptr) {
        Trace().Output(TRACE_ERROR, L"Failed to create exitevent signal\n");
        return FALSE;
    }
    // Set last: once start sees this event, the wake and exit events exist.
    if (!SetEvent(m_hCreatedEvent)) {
        Trace().Output(TRACE_ERROR, L"Failed to set createdevent signal, error %d\n",
                       static_cast<int>(GetLastError()));
        return FALSE;
    }
    return TRUE;
}

// Kills a timer that OnStopPolling has not already dealt with; this has to happen on the thread
// that set it. After m_bEnded is set, QueryStateNow posts nothing more.
int CGSMMonitor::ExitInstance() {
    if (m_nTimerId != 0) {
        KillTimer(nullptr, m_nTimerId);
        m_nTimerId = 0;
    }
    m_bEnded = true;
    if (m_hExitEvent != nullptr)
        SetEvent(m_hExitEvent);
    Trace().Output(TRACE_INFO, L"CGSMMonitor, exit thread id: %X\n",
                   static_cast<unsigned>(GetCurrentThreadId()));
    return CWinThread::ExitInstance();
}

void CGSMMonitor::start(int intervalMs) {
    m_nInterval = intervalMs;
    m_bStop = false;
    Trace().Output(TRACE_INFO, L"CGSMMonitor::start(%d)\n", intervalMs);
    // A thread that could not make its events never sets the created event; give up on it
    // instead of waiting for ever.
    if (m_hCreatedEvent == nullptr || m_bEnded ||
        WaitHandlingSentMessages(m_hCreatedEvent, kCreatedGuardMs) != WAIT_OBJECT_0)
        return;
    int failed = 0;
    // InitInstance can set the created event before the thread has a message queue, and posting
    // fails until there is one, hence the retries.
    while (!PostThreadMessage(kStartPollingMessage, 0, 0)) {
        Trace().Output(TRACE_WARNING, L"CGSMMonitor::start().FAILED\n");
        if (++failed >= kPostAttempts)
            return;
        Sleep(kPostRetryMs);
    }
    Trace().Output(TRACE_INFO, L"CGSMMonitor::start(), failed %d times\n", failed);
}

void CGSMMonitor::exit() {
    // The flag goes up before the wake event is set: a poll blocked by Pause then wakes, sees
    // m_bStop and returns. In the other order it could start on the device again.
    m_bStop = true;
    PostThreadMessage(kStopPollingMessage, 0, 0);
    if (m_hWakeEvent != nullptr)
        SetEvent(m_hWakeEvent);
    PostThreadMessage(WM_QUIT, 0, 0);
    Trace().Output(TRACE_INFO,
                   L"CGSMMonitor::exit(). Before WaitForSingleObject(m_exitevent, INFINITE);\n");
    // The thread object must outlive its thread; waiting for the thread itself covers both
    // the end of the message loop and a thread that ended early. Sent messages are handled
    // meanwhile: the first poll may be delivering COnDeviceInit to this very thread.
    if (m_hThread != nullptr)
        WaitHandlingSentMessages(m_hThread, INFINITE);
    Trace().Output(TRACE_INFO,
                   L"CGSMMonitor::exit(). After WaitForSingleObject(m_exitevent, INFINITE);\n");
}

void CGSMMonitor::Wake() {
    if (m_hWakeEvent != nullptr)
        SetEvent(m_hWakeEvent);
}

void CGSMMonitor::Pause() {
    if (m_hWakeEvent != nullptr)
        ResetEvent(m_hWakeEvent);
}

// Polls once straight away, so the first results do not wait for an interval. The timer is set
// only afterwards, and not at all if exit was called during that poll.
LRESULT CGSMMonitor::OnStartPolling(WPARAM, LPARAM) {
    if (Ptr<CGSMDevice> device = m_session->GetDevicePtr(); !device.isnull()) {
        m_nCallState = device->GetState();
        m_nCallDirection = device->GetCallDirection();
    }
    m_nLastQuality = -2;
    Poll(0);
    if (m_bStop)
        return 0;
    m_nTimerId = SetTimer(nullptr, 0, static_cast<UINT>(m_nInterval), nullptr);
    Trace().Output(TRACE_INFO, L"CGSMMonitor: SetTimer returned id %d\n",
                   static_cast<int>(m_nTimerId));
    return 0;
}

LRESULT CGSMMonitor::OnStopPolling(WPARAM, LPARAM) {
    if (m_nTimerId != 0)
        KillTimer(nullptr, m_nTimerId);
    m_nTimerId = 0;
    return 0;
}

// Posts instead of asking directly, so the caller does not wait for the phone and the device is
// queried from the monitor thread.
void CGSMMonitor::QueryStateNow() {
    if (!m_bEnded && !m_bStop)
        PostThreadMessage(kQueryStateMessage, 0, 0);
}

LRESULT CGSMMonitor::OnQueryState(WPARAM, LPARAM) {
    if (m_bStop || m_session->getstatus() == SESSIONSTATUS_LOST)
        return 0;
    if (Ptr<CGSMDevice> device = m_session->GetDevicePtr(); !device.isnull())
        device->querystate();
    return 0;
}

LRESULT CGSMMonitor::OnTimer(WPARAM id, LPARAM) {
    Poll(static_cast<UINT_PTR>(id));
    return 0;
}

// One round of queries. m_bStop is tested again between the steps, so exit does not have to wait
// for a whole round. A round cut short, or one without a device, leaves m_nPollCount and
// m_bFirstPoll as they were.
void CGSMMonitor::Poll(UINT_PTR timerId) {
    Trace().Output(TRACE_INFO, L"CGSMMonitor::OnTimer(%d)\n", static_cast<int>(timerId));
    if (m_hWakeEvent != nullptr)
        WaitForSingleObject(m_hWakeEvent, INFINITE);
    if (m_bStop || m_session->getstatus() == SESSIONSTATUS_LOST)
        return;

    Ptr<CGSMDevice> device = m_session->GetDevicePtr();
    if (device.isnull())
        return;
    // A failed state query gets one more try, unless the session was lost or is stopping.
    if (!device->querystate() && m_session->getstatus() != SESSIONSTATUS_LOST && !m_bStop)
        device->querystate();
    if (m_bStop)
        return;

    // Reads and clears the flag in one step, so a request made by SetFirstPoll in between is not
    // lost.
    const bool signalDue = m_bSignalDue.exchange(false);
    // Counts 0, 3 and 6 read the quality. If the last value was 15 and 15 is read again, it is
    // reported only when signalDue is set.
    if (signalDue || m_nPollCount % kQualityEvery == 0) {
        const int quality = device->querysignalquality();
        if (quality != m_nLastQuality || (signalDue && quality >= 0)) {
            m_session->NotifySignalQualityChange(quality);
            m_nLastQuality = quality;
        }
    }
    if (m_bStop)
        return;
    NETWORKSTATE network{};
    if (device->retrievenetworkstate(network))
        m_session->NotifyNetworkStateChange(network);
    if (m_bStop)
        return;
    GPRSNETWORKSTATE gprs{};
    if (device->retrievegprsnetworkstate(gprs))
        m_session->NotifyGPRSNetworkStateChange(gprs);
    if (m_bStop)
        return;

    // The event is delivered before Poll goes on, so it can be owned and freed here.
    if (m_bFirstPoll) {
        auto event = std::make_unique<COnDeviceInit>();
        m_session->NotifyEvent(event.get(), false);
        m_bFirstPoll = false;
        m_session->DeviceInitDone();
    }
    ++m_nPollCount;
}
