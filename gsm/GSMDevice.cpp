/*
 * Holds the one shared modem device: its lifetime, the state other threads ask for, the events
 * posted to a window and the control calls to the multiplexer port. Ptr copies count references
 * under a global lock, and dropping the last one unpublishes the device and destroys it. Call,
 * network, GPRS and command data each have their own critical section, so a reader of one does not
 * wait for another. init must run before events can reach the window, since it stores the window
 * and message codes and starts the device thread.
 */
#include "gsm/GSMDevice.h"

#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GSMDeviceInternal.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Time.h"
#include "platform/win/Comm.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"

#include <cwchar>
#include <mutex>
#include <string>

// Read and written only under SingletonLock, and cleared before the object is destroyed.
CGSMDevice* CGSMDevice::m_instance = nullptr;

namespace {

using gsm::detail::ToBytes;

// Guards CGSMDevice::m_instance and every reference count change: the monitor, SMS, SIM and
// user-interface threads copy the pointer at the same time.
std::mutex& SingletonLock() {
    // A function-local static is built on first use, so the lock works even when another static
    // object's constructor needs it.
    static std::mutex lock;
    return lock;
}

CPartTrace& Trace() {
    return gsm::detail::DeviceTrace();
}

constexpr DWORD kReadReturnsAtOnce = MAXDWORD; // as the read interval, with no totals

// Multiplexer port control codes.
constexpr DWORD kIoctlPortStatus = 0x1B2008;
constexpr DWORD kIoctlRegister = 0x1B200C;
constexpr DWORD kIoctlUnregister = 0x1B2010;
constexpr DWORD kIoctlOwnerName = 0x1B201C;
constexpr DWORD kPortStatusActive = 1;
constexpr DWORD kPortStatusSuspended = 2;
// A fixed field: a name of full length has no terminating zero.
constexpr int kOwnerNameBytes = 15;
constexpr DWORD kMuxChannel = 1;

} // namespace

// ---- lifetime --------------------------------------------------------------------------------

CGSMDevice::CGSMDevice(CGSMCorePref* preferences)
    : CDeviceThread(preferences != nullptr ? preferences->m_strComPort : CString()),
      m_pref(preferences) {
    // The locks come first, before anything that could use them. Without preferences the port name
    // is empty and the speed keeps its existing setting.
    InitializeCriticalSection(&m_commandLock);
    InitializeCriticalSection(&m_stateLock);
    InitializeCriticalSection(&m_networkLock);
    InitializeCriticalSection(&m_gprsLock);
    if (m_pref != nullptr)
        setbaudrate(m_pref->m_dwSpeed);
    Trace().Output(TRACE_CTORDTOR, L"CGSMDevice::CGSMDevice() (ctor)\n");
}

CGSMDevice::~CGSMDevice() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMDevice::~CGSMDevice() (dtor)\n");
    // No thread may still hold or wait for these locks, so the object must be deleted only after
    // its threads have ended.
    DeleteCriticalSection(&m_gprsLock);
    DeleteCriticalSection(&m_networkLock);
    DeleteCriticalSection(&m_stateLock);
    DeleteCriticalSection(&m_commandLock);
}

// Gives the existing device if there is one, and then ignores the preferences passed. It counts no
// reference, so the pointer does not keep the device alive.
CGSMDevice* CGSMDevice::create(CGSMCorePref* preferences) {
    std::scoped_lock lock(SingletonLock());
    if (m_instance == nullptr)
        m_instance = new CGSMDevice(preferences);
    return m_instance;
}

Ptr<CGSMDevice> CGSMDevice::createptr(CGSMCorePref* preferences) {
    std::scoped_lock lock(SingletonLock());
    if (m_instance == nullptr)
        m_instance = new CGSMDevice(preferences);
    // Counted under the same lock as the lookup; otherwise another thread could drop the last
    // reference between finding the device and counting it. The Ptr adopts this reference.
    ++m_instance->m_refCount;
    return Ptr<CGSMDevice>::Adopt(m_instance);
}

// Stores the window and codes before starting the thread, which may post events as soon as it
// runs.
bool CGSMDevice::init(HWND window, UINT message, UINT stateCode, UINT numberCode, UINT smsCode,
                      UINT reportCode, UINT dataCode, UINT callStateCode) {
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_stateCode = stateCode;
    m_numberCode = numberCode;
    m_smsCode = smsCode;
    m_reportCode = reportCode;
    m_dataCode = dataCode;
    m_callStateCode = callStateCode;
    const bool started = CDeviceThread::init() && start();
    if (started) {
        // The reader reads only after the comm-event thread saw characters arrive, so a read
        // returns at once with what is there: a 1 ms total on every read cost more than 2 ms
        // per transaction (one read for the answer, one finding nothing more).
        CSyncLock port(getportlock());
        if (CComPort* comPort = getport())
            comPort->setreadtimeouts(0, 0, kReadReturnsAtOnce);
    }
    // Set last, so a device reported as initialized already has its read timeouts.
    m_initialized.store(started);
    return started;
}

// Only for a caller that already holds a reference; a new one starts with createptr.
void CGSMDevice::upcount() {
    std::scoped_lock lock(SingletonLock());
    ++m_refCount;
}

void CGSMDevice::downcount() {
    {
        std::scoped_lock lock(SingletonLock());
        // A device obtained through create alone has a count of zero, and an unmatched release
        // must not destroy it or push the count below zero.
        if (m_refCount <= 0)
            return;
        if (--m_refCount > 0)
            return;
        // The last reference: nobody can find the device from now on, so it can be destroyed
        // outside the lock (destroy joins the device thread).
        if (m_instance == this)
            m_instance = nullptr;
    }
    // The object may be gone after this call, so nothing may touch a member here.
    destroy();
}

int CGSMDevice::refcount() const {
    std::scoped_lock lock(SingletonLock());
    return m_refCount;
}

// Reached from the last downcount, or directly to end the device whatever its count; pointers
// still held then dangle. The lock is released before exit because exit waits for the thread,
// which may itself need the lock to release a reference.
void CGSMDevice::destroy() {
    {
        std::scoped_lock lock(SingletonLock());
        if (m_instance == this)
            m_instance = nullptr;
    }
    exit(); // deletes the object
}

// ---- plain accessors -------------------------------------------------------------------------

STATE CGSMDevice::GetState() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_state;
}

// Changes the value only; the window hears of it through statechange.
void CGSMDevice::SetState(STATE state) {
    CSyncLock lock(&m_stateLock);
    m_state = state;
}

DIRECTION CGSMDevice::GetCallDirection() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_direction;
}

CALLTYPE CGSMDevice::GetCalltype() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_callType;
}

CString CGSMDevice::GetCallerNumber() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_callerNumber;
}

CString CGSMDevice::GetDialledNumber() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_dialledNumber;
}

bool CGSMDevice::IsNumberKnown() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_numberKnown;
}

int CGSMDevice::GetRemoteEnded() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_remoteEnded;
}

// All three fields are read under one lock, so the answer cannot mix an old state with a new
// direction.
bool CGSMDevice::DialAwaitsAnswer() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_dialAccepted && m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING;
}

void CGSMDevice::SetCommandSuffix(const CString& suffix) {
    CSyncLock lock(&m_commandLock);
    m_suffix = suffix;
}

CString CGSMDevice::GetCommandSuffix() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_commandLock));
    return m_suffix;
}

// Looked up on each call, so a newly identified device type takes effect with the next command.
const GSMDIALECT& CGSMDevice::Dialect() const {
    return GetDialect(m_pref != nullptr ? m_pref->m_dwDeviceType : DEVICETYPE_UNIDENTIFIED);
}

// Reading clears the change flag: the state is copied out either way, but a change is reported to
// one caller only. Two pollers would therefore take changes from each other.
bool CGSMDevice::retrievenetworkstate(NETWORKSTATE& state, bool) {
    CSyncLock lock(&m_networkLock);
    state = m_networkState;
    const bool changed = m_networkChanged;
    m_networkChanged = false;
    return changed;
}

// Same read-and-clear rule as for the network state, with a separate flag and lock.
bool CGSMDevice::retrievegprsnetworkstate(GPRSNETWORKSTATE& state, bool) {
    CSyncLock lock(&m_gprsLock);
    state = m_gprsState;
    const bool changed = m_gprsChanged;
    m_gprsChanged = false;
    return changed;
}

// Splits at the first colon: "+CREG: 1,2" gives "+CREG" and "1,2". Later colons stay in the value.
// A line without a colon returns false and leaves both outputs untouched.
bool CGSMDevice::splitline(const CString& line, CString& prefix, CString& value) {
    const int colon = line.Find(L':');
    if (colon < 0)
        return false;
    prefix = line.Left(colon);
    // Only blanks go: a phone that writes "+CSQ:15,99" keeps the first digit.
    int start = colon + 1;
    while (start < line.GetLength() && line[start] == L' ')
        ++start;
    value = line.Mid(start);
    return true;
}

// ---- events to the notify window -------------------------------------------------------------

void CGSMDevice::PostToNotify(UINT code, LPARAM value) {
    // Posting does not wait for the window, so the device thread cannot be blocked by it. The
    // value is a plain number, so a failed post leaves nothing to free.
    if (m_notifyWindow != nullptr)
        PostMessage(m_notifyWindow, m_notifyMessage, code, value);
}

void CGSMDevice::statechange() {
    const STATE state = GetState();
    Trace().Output(TRACE_INFO, L"gsmdevice::statechange(%d) (m_dir=%d)\n", static_cast<int>(state),
                   static_cast<int>(GetCallDirection()));
    PostToNotify(m_stateCode, state);
    // Gives up the rest of the time slice so that a waiting thread can run.
    Sleep(0);
}

// The event carries no number; the receiver has to ask the device for it.
void CGSMDevice::numberchange() {
    Trace().Output(TRACE_INFO, L"gsmdevice::newnumberevent()\n");
    PostToNotify(m_numberCode, 0);
}

void CGSMDevice::newsms(const CString& text) {
    Trace().Output(TRACE_INFO, L"gsmdevice::newsms()\n");
    if (m_notifyWindow == nullptr)
        return;
    // A copy on the heap, since the message is handled after this call has returned and `text` may
    // be gone.
    auto* copy = new CString(text);
    // The receiver deletes it; a post that fails would leave it to nobody.
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_smsCode, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

void CGSMDevice::newsmsreport(const CString& text) {
    Trace().Output(TRACE_INFO, L"gsmdevice::newsmsreport()\n");
    if (m_notifyWindow == nullptr)
        return;
    // Ownership passes as in newsms: to the receiver once posted, otherwise it is freed here.
    auto* copy = new CString(text);
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_reportCode, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

// Sends identifier, state and number as one record, so the receiver sees them as they were at the
// event even if the device has moved on. A successful post makes the receiver its owner.
void CGSMDevice::PostCallState(WORD callId, DWORD callState, const CString& number) {
    if (m_notifyWindow == nullptr)
        return;
    auto* record = new CALLSTATE;
    record->callId = callId;
    record->callState = callState;
    std::wcsncpy(record->number, number, CALLSTATE::kNumberLength - 1);
    // wcsncpy writes no terminator when the number fills the field; longer numbers are cut to
    // kNumberLength - 1 characters.
    record->number[CALLSTATE::kNumberLength - 1] = L'\0';
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_callStateCode,
                     reinterpret_cast<LPARAM>(record)))
        delete record;
    Sleep(0);
}

// Leaving data mode discards what was known before it: the call is idle again and the network
// state unknown. The event is posted after that, so a window that queries the device on receiving
// it sees the reset values. The state lock is released before the network lock is taken, so the
// two are never nested here.
void CGSMDevice::datastatechange(bool inDataMode) {
    if (!inDataMode) {
        {
            CSyncLock state(&m_stateLock);
            m_state = STATE_IDLE;
            m_direction = DIRECTION_INCOMING;
        }
        m_haveResponse.store(true);
        if (CComPort* port = getport())
            port->resetwritefailure();
        CSyncLock network(&m_networkLock);
        m_networkState = NETWORKSTATE_UNKNOWN;
    }
    PostToNotify(m_dataCode, inDataMode ? 1 : 0);
}

// ---- port ------------------------------------------------------------------------------------

DWORD CGSMDevice::getbaudrate() const {
    // Zero stands for "no settings" and is not a usable speed.
    const COMSETTINGS* settings = getsettings();
    return settings != nullptr ? settings->baudrate : 0;
}

// The speed is always stored in the settings, but an open port needs setcommstate to take it over
// at once.
void CGSMDevice::setbaudrate(DWORD baudrate) {
    COMSETTINGS* settings = getsettings();
    if (settings == nullptr)
        return;
    settings->baudrate = baudrate;
    CComPort* port = getport();
    if (port != nullptr && port->isopen())
        port->setcommstate();
}

CString CGSMDevice::getportname() const {
    const COMSETTINGS* settings = getsettings();
    return settings != nullptr ? CString(settings->portname) : CString();
}

// Runs one control call and waits for its result. The number of bytes returned is not passed on,
// so callers clear their output buffers first.
bool CGSMDevice::portcontrol(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
    CComPort* port = getport();
    if (port == nullptr || !port->isopen())
        return false;
    // DeviceIoControl requires this variable when no overlapped structure is given.
    DWORD returned = 0;
    return DeviceIoControl(port->gethandle(), code, in, inSize, out, outSize, &returned, nullptr) !=
           FALSE;
}

// ---- multiplexer port control ----------------------------------------------------------------

bool CGSMDevice::IsPortSuspended() {
    const CString name = getportname();
    // The port index is the run of digits just before the colon: in "COM3:" the colon is at 4, the
    // scan stops at 3, and "3" becomes index 3. A name without a colon or without digits before it
    // is reported as not suspended.
    const int colon = name.Find(L':');
    int digits = colon;
    while (digits > 0 && name[digits - 1] >= L'0' && name[digits - 1] <= L'9')
        --digits;
    if (colon < 0 || digits == colon)
        return false;
    int number = 0;
    if (!CAtReply(name.Mid(digits, colon - digits)).Number(number))
        return false;
    DWORD index = static_cast<DWORD>(number);
    // Stays 0 unless the driver fills it; a refused control call also counts as not suspended.
    DWORD status = 0;
    return portcontrol(kIoctlPortStatus, &index, sizeof(index), &status, sizeof(status)) &&
           status == kPortStatusSuspended;
}

// Returns the lowest active index from 1 to 4, or -1 when none is. A port whose query fails is
// passed over like an inactive one.
short CGSMDevice::GetActivePort() {
    for (DWORD index = 1; index <= 4; ++index) {
        DWORD status = 0;
        if (portcontrol(kIoctlPortStatus, &index, sizeof(index), &status, sizeof(status)) &&
            status == kPortStatusActive)
            return static_cast<short>(index);
    }
    return -1;
}

CString CGSMDevice::GetPortOwnerName(DWORD index) {
    // One byte more than the driver may write, and zeroed, so a 15-byte name is still terminated.
    char name[kOwnerNameBytes + 1] = {};
    if (!portcontrol(kIoctlOwnerName, &index, sizeof(index), name, kOwnerNameBytes))
        return CString();
    return CString(name);
}

bool CGSMDevice::SetPortOwnerName(const CString& name) {
    // Zero padding ends shorter names; longer ones are cut after 15 bytes. The control code is the
    // one used for reading, but here the name is the input and there is no output buffer.
    char field[kOwnerNameBytes] = {};
    const std::string bytes = ToBytes(name);
    for (size_t i = 0; i < bytes.size() && i < static_cast<size_t>(kOwnerNameBytes); ++i)
        field[i] = bytes[i];
    return portcontrol(kIoctlOwnerName, field, kOwnerNameBytes, nullptr, 0);
}

bool CGSMDevice::RegNotify(bool reg, DWORD mask, HWND window) {
    // Passed to the driver as raw memory, so the order and width of the three fields are fixed.
    // The window handle is narrowed to 32 bits, which keeps its value because Windows handles use
    // no more than that. Unregistering sends the same record under the other code.
    struct {
        DWORD mask;
        DWORD channel;
        DWORD window;
    } record{mask, kMuxChannel, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window))};
    return portcontrol(reg ? kIoctlRegister : kIoctlUnregister, &record, sizeof(record), nullptr,
                       0);
}
