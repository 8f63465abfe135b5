/*
 * Keeps one device reference and one monitor thread for a session that stays logged on. Logon
 * makes the device if there is none, logs on through the base class, then re-arms the running
 * monitor or starts a new one. The monitor calls back into the session for its device, so teardown
 * stops the monitor before it releases the device. m_monitorLock guards the monitor pointer, which
 * other threads may ask for.
 */
#include "gsm/GSMOnSession.h"

#include "framework/Trace.h"
#include "gsm/GSMMonitor.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/SessionTrace.h"

#include <cwchar>
#include <mutex>
#include <utility>

namespace {

constexpr const wchar_t* kOnSessionName = L"CGSMOnSession";
constexpr int kPollIntervalMs = 3000;

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

} // namespace

CGSMOnSession::CGSMOnSession(bool /*ignored*/) {
    Trace().Output(TRACE_CTORDTOR, L"CGSMOnSession::CGSMOnSession() (ctor)\n");
}

// After Logoff both calls find nothing left to do.
CGSMOnSession::~CGSMOnSession() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMOnSession::~CGSMOnSession() (dtor)\n");
    StopMonitor();
    ReleaseDevice();
}

const wchar_t* CGSMOnSession::getnclassname() const {
    return kOnSessionName;
}

const wchar_t* CGSMOnSession::getnclass() const {
    return kOnSessionName;
}

bool CGSMOnSession::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, getnclassname()) == 0;
}

// Tests this class's own name first, then lets the base class check the names above it.
bool CGSMOnSession::isnclassderivedfrom(const wchar_t* name) const {
    if (name != nullptr && std::wcscmp(name, kOnSessionName) == 0)
        return true;
    return CGSMSession::isnclassderivedfrom(name);
}

// Hands out a counted reference, so the device outlasts a ReleaseDevice while the caller holds it.
// The result is null when there is no device, which callers must test.
Ptr<CGSMDevice> CGSMOnSession::GetDevicePtr() {
    Trace().Output(TRACE_INFO, L"GetDevicePtr()\n");
    return m_pDevice != nullptr ? *m_pDevice : Ptr<CGSMDevice>();
}

bool CGSMOnSession::IsDevice() {
    return m_pDevice != nullptr && !m_pDevice->isnull() && IsOnline();
}

void CGSMOnSession::StopMonitor() {
    // Taken out first: a logon or a state change on another thread then finds no monitor,
    // instead of one being deleted under it.
    CGSMMonitor* monitor = nullptr;
    {
        std::scoped_lock guard(m_monitorLock);
        monitor = std::exchange(m_monitor, nullptr);
    }
    if (monitor == nullptr)
        return;
    Trace().Output(TRACE_INFO, L"Before m_monitor->exit()\n");
    // Called without the lock, because it can wait for a whole device command and GetMonitor would
    // block meanwhile.
    monitor->exit();
    Trace().Output(TRACE_INFO, L"After m_monitor->exit()\n");
    delete monitor;
}

// The member is cleared before the holder is deleted, so a call to GetDevicePtr during the
// device's end gets null and not a dying holder.
void CGSMOnSession::ReleaseDevice() {
    Ptr<CGSMDevice>* holder = m_pDevice;
    m_pDevice = nullptr;
    delete holder;
}

bool CGSMOnSession::Logon(void* p) {
    if (m_pDevice == nullptr) {
        Ptr<CGSMDevice> device = CGSMDevice::createptr(gsmpref);
        if (!device.isnull())
            m_pDevice = new Ptr<CGSMDevice>(std::move(device));
    }
    if (CGSMSession::Logon(p)) {
        bool running = false;
        // The flags are set before the wake, so a paused poll sees them when it resumes. running
        // stays false if there is no monitor to call the lambda with.
        UseMonitor([&running](CGSMMonitor& monitor) {
            monitor.SetFirstPoll();
            monitor.Wake();
            running = true;
        });
        if (!running) {
            if (m_pDevice != nullptr && !m_pDevice->isnull()) {
                const DWORD type = gsmpref != nullptr ? gsmpref->m_dwDeviceType : 0;
                (*m_pDevice)->SetLostThreshold(static_cast<WORD>(GetDialect(type).lostThreshold));
            }
            // Started before it is shared, so a wake from another thread finds its events.
            auto* monitor = new CGSMMonitor(this);
            monitor->start(kPollIntervalMs);
            std::scoped_lock guard(m_monitorLock);
            m_monitor = monitor;
        }
        return true;
    }
    // A device that is shutting down is left alone here; Logoff, which sets that state, does its
    // own stop and release.
    if (m_pDevice != nullptr && !m_pDevice->isnull() &&
        (*m_pDevice)->getdevicestate() == DEVICESTATE_SHUTTINGDOWN)
        return false;
    StopMonitor();
    ReleaseDevice();
    return false;
}

// Once the phone is set up again, the next full poll raises COnDeviceInit and reports the signal
// anew.
bool CGSMOnSession::SetDeviceBehaviour() {
    if (!CGSMSession::SetDeviceBehaviour())
        return false;
    UseMonitor([](CGSMMonitor& monitor) {
        monitor.SetFirstPoll();
        monitor.Wake();
    });
    ReportRingWhileAway();
    return true;
}

// The monitor goes first, so no poll uses the device while it shuts down. The device is released
// last, after the base class has logged off.
void CGSMOnSession::Logoff() {
    StopMonitor();
    SetNetworkStatus(false);
    if (m_pDevice != nullptr && !m_pDevice->isnull() &&
        (*m_pDevice)->getdevicestate() != DEVICESTATE_SHUTTINGDOWN)
        (*m_pDevice)->setdevicestate(DEVICESTATE_SHUTTINGDOWN);
    CGSMSession::Logoff();
    ReleaseDevice();
}
