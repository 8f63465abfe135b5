#include "gsm/GSMOffSession.h"

#include "framework/Events.h"
#include "framework/Trace.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEventValues.h"
#include "gsm/SessionTrace.h"

#include <cwchar>
#include <mutex>

namespace {

constexpr const wchar_t* kOffSessionName = L"CGSMOffSession";

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

// The device of the off-line session: opened on demand, ended when the last user lets go.
class COffLineDevice : public CGSMDevice {
public:
    COffLineDevice(CGSMCorePref* preferences, CGSMOffSession* owner)
        : CGSMDevice(preferences), m_owner(owner) {}

    void destroy() override;

    CGSMOffSession* m_owner; // guarded by EngineLock()
};

// Guards the shared device pointer between its creation and its end; lives as long as the
// library.
std::recursive_mutex& EngineLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

COffLineDevice* g_sharedDevice = nullptr; // guarded by EngineLock()

void COffLineDevice::destroy() {
    CGSMOffSession* owner = nullptr;
    {
        std::scoped_lock lock(EngineLock());
        if (g_sharedDevice == this)
            g_sharedDevice = nullptr;
        owner = m_owner;
        m_owner = nullptr;
        if (owner != nullptr)
            owner->OnDeviceDestroy();
    }
    CGSMDevice::destroy(); // stops the device thread and deletes the object
}

} // namespace

CGSMOffSession::CGSMOffSession(bool /*ignored*/) {
    Trace().Output(TRACE_CTORDTOR, L"CGSMOffSession::CGSMOffSession() (ctor)\n");
    InitializeCriticalSection(&m_deviceLock);
    m_status = SESSIONSTATUS_IDLE;
}

CGSMOffSession::~CGSMOffSession() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMOffSession::~CGSMOffSession() (dtor)\n");
    {
        // A device still held by a plug-in thread must not call back into a deleted session.
        std::scoped_lock lock(EngineLock());
        if (g_sharedDevice != nullptr && g_sharedDevice->m_owner == this)
            g_sharedDevice->m_owner = nullptr;
    }
    DeleteCriticalSection(&m_deviceLock);
}

const wchar_t* CGSMOffSession::getnclassname() const {
    return kOffSessionName;
}

const wchar_t* CGSMOffSession::getnclass() const {
    return kOffSessionName;
}

bool CGSMOffSession::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, getnclassname()) == 0;
}

bool CGSMOffSession::isnclassderivedfrom(const wchar_t* name) const {
    if (name != nullptr && std::wcscmp(name, kOffSessionName) == 0)
        return true;
    return CGSMSession::isnclassderivedfrom(name);
}

bool CGSMOffSession::Logon(void* /*p*/) {
    return true;
}

void CGSMOffSession::Logoff() {
    CGSMSession::Logoff();
}

bool CGSMOffSession::IsDevice() {
    return true;
}

Ptr<CGSMDevice> CGSMOffSession::GetDevicePtr() {
    Trace().Output(TRACE_INFO, L"GetDevicePtr()\n");
    CSyncLock sessionLock(&m_deviceLock);
    Ptr<CGSMDevice> device;
    CGSMOffSession* owner = nullptr;
    {
        std::scoped_lock lock(EngineLock());
        // A device whose last reference is already gone is being ended; a new one is made.
        if (g_sharedDevice == nullptr || g_sharedDevice->refcount() == 0) {
            g_sharedDevice = new COffLineDevice(gsmpref, this);
        }
        device = Ptr<CGSMDevice>(g_sharedDevice);
        if (device->refcount() == 1)
            owner = g_sharedDevice->m_owner;
    }
    if (owner != nullptr && !owner->OnDeviceCreate(device.get())) {
        // Hand back the failed device: it is released with this reference unless another
        // thread holds it, and the next operation makes a new one.
    }
    return device;
}

bool CGSMOffSession::OnDeviceCreate(CGSMDevice* device) {
    // Posted, not sent: this runs under the device lock, and the user-interface thread may
    // itself be waiting for that lock.
    NotifyEvent(new COnDeviceStatus(GSMDEVICESTATUS_INITIALISING, GSMDEVICEREASON_NONE), true);
    if (InitDevice(Ptr<CGSMDevice>(device))) {
        m_status = SESSIONSTATUS_IDLE;
        device->SetState(STATE_IDLE);
        NotifyEvent(new COnDeviceStatus(GSMDEVICESTATUS_PASSIVE, GSMDEVICEREASON_OPENED), true);
        return true;
    }
    m_status = SESSIONSTATUS_LOST;
    device->SetState(STATE_LOST);
    return false;
}

void CGSMOffSession::OnDeviceDestroy() {
    NotifyEvent(new COnDeviceStatus(GSMDEVICESTATUS_PASSIVE, GSMDEVICEREASON_RELEASED), true);
}

bool CGSMOffSession::Call(const CString& name, const CString& number) {
    m_bOnline = true;
    m_status = SESSIONSTATUS_IDLE;
    m_nCallType = 0;
    m_strCurrentName = name;
    const CString translated = TranslateNumber(number);
    m_status = SESSIONSTATUS_PLACING;
    const bool dialled = MakeCall(translated);
    m_status = SESSIONSTATUS_IDLE;
    // COnCall is raised either way; the phone carries the call and its progress is not
    // followed. The result says whether the number was dialled.
    OnDoCall(translated, number);
    m_status = SESSIONSTATUS_IDLE;
    return dialled;
}

bool CGSMOffSession::MakeCall(CString number) {
    number = StripNumber(number);
    Trace().Output(TRACE_INFO, L"MakeCall(%s)\n", number);
    if (number.IsEmpty())
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull() || m_status == SESSIONSTATUS_LOST)
        return false;
    if (m_nCallType == 1)
        return device->execute_call(number, CALLTYPE_DATA, false);
    if (m_nCallType != 0)
        return false;
    if (gsmpref != nullptr && GetDialect(gsmpref->m_dwDeviceType).keystrokeDial)
        return device->execute_keystroke_call(number);
    return device->execute_call(number, CALLTYPE_VOICE, false);
}

bool CGSMOffSession::SendSMS(const CString& number, const CString& text) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!InitDeviceSMS(device))
        return false;
    return CGSMSession::SendSMS(number, text);
}

bool CGSMOffSession::SendSMS(const CString& pdu, int length) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!InitDeviceSMS(device))
        return false;
    return CGSMSession::SendSMS(pdu, length);
}

bool CGSMOffSession::SendEms(CEmsMessage& message) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!InitDeviceSMS(device))
        return false;
    return CGSMSession::SendEms(message);
}

bool CGSMOffSession::ListReceivedSMSMessages(SMS_MESSAGE_STATUS status, const CString& store,
                                             CArray<SMSININFO*, SMSININFO*>& result) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!InitDeviceSMS(device))
        return false;
    return CGSMSession::ListReceivedSMSMessages(status, store, result);
}

GET_SMS_RESULT CGSMOffSession::GetReceivedSMS(int index, SMSININFO** out) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (!InitDeviceSMS(device))
        return -1;
    return CGSMSession::GetReceivedSMS(index, out);
}

void CGSMOffSession::OnStateChangeEvent(int /*state*/) {}
void CGSMOffSession::OnDataStateChangeEvent(int /*connected*/) {}
void CGSMOffSession::OnNewNumberEvent() {}
void CGSMOffSession::OnSignalQualityChangeEvent(int /*quality*/) {}
void CGSMOffSession::OnNetworkStateChangeEvent(int /*state*/) {}
void CGSMOffSession::OnGPRSNetworkStateChangeEvent(int /*state*/) {}
void CGSMOffSession::OnHangupTimer() {}

void CGSMOffSession::OnNewSMS(CString* /*text*/) {}

void CGSMOffSession::OnSMSStatusReport(CString* /*text*/) {}
