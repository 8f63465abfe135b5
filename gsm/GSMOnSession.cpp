#include "gsm/GSMOnSession.h"

#include "framework/Trace.h"
#include "gsm/GSMMonitor.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/SessionTrace.h"

#include <cwchar>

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

bool CGSMOnSession::isnclassderivedfrom(const wchar_t* name) const {
    if (name != nullptr && std::wcscmp(name, kOnSessionName) == 0)
        return true;
    return CGSMSession::isnclassderivedfrom(name);
}

Ptr<CGSMDevice> CGSMOnSession::GetDevicePtr() {
    Trace().Output(TRACE_INFO, L"GetDevicePtr()\n");
    return m_pDevice != nullptr ? *m_pDevice : Ptr<CGSMDevice>();
}

bool CGSMOnSession::IsDevice() {
    return m_pDevice != nullptr && !m_pDevice->isnull() && IsOnline();
}

void CGSMOnSession::StopMonitor() {
    if (m_monitor == nullptr)
        return;
    Trace().Output(TRACE_INFO, L"Before m_monitor->exit()\n");
    m_monitor->exit();
    Trace().Output(TRACE_INFO, L"After m_monitor->exit()\n");
    delete m_monitor;
    m_monitor = nullptr;
}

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
        if (m_monitor != nullptr) {
            m_monitor->SetFirstPoll();
            m_monitor->Wake();
        } else {
            if (m_pDevice != nullptr && !m_pDevice->isnull()) {
                const DWORD type = gsmpref != nullptr ? gsmpref->m_dwDeviceType : 0;
                (*m_pDevice)->SetLostThreshold(static_cast<WORD>(GetDialect(type).lostThreshold));
            }
            m_monitor = new CGSMMonitor(this);
            m_monitor->start(kPollIntervalMs);
        }
        return true;
    }
    if (m_pDevice != nullptr && !m_pDevice->isnull() &&
        (*m_pDevice)->getdevicestate() == DEVICESTATE_SHUTTINGDOWN)
        return false;
    StopMonitor();
    ReleaseDevice();
    return false;
}

bool CGSMOnSession::SetDeviceBehaviour() {
    if (!CGSMSession::SetDeviceBehaviour())
        return false;
    if (m_monitor != nullptr) {
        m_monitor->SetFirstPoll();
        m_monitor->Wake();
    }
    ReportRingWhileAway();
    return true;
}

void CGSMOnSession::Logoff() {
    StopMonitor();
    SetNetworkStatus(false);
    if (m_pDevice != nullptr && !m_pDevice->isnull() &&
        (*m_pDevice)->getdevicestate() != DEVICESTATE_SHUTTINGDOWN)
        (*m_pDevice)->setdevicestate(DEVICESTATE_SHUTTINGDOWN);
    CGSMSession::Logoff();
    ReleaseDevice();
}
