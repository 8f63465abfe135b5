/*
 * Opens a serial port, sets its timeouts, baud rate and event mask, and moves bytes through it
 * with blocking calls. A second thread sleeps in the port's event wait and turns arriving
 * characters into a set event, on which the device thread waits before it reads. The port handle
 * and status are atomics because several threads use them, and the last error text has its own
 * lock. The port must outlive the event thread, so that thread is stopped before the port is
 * deleted.
 */
#include "gsm/ComPort.h"

#include "framework/AppManager.h"
#include "framework/Trace.h"
#include "gsm/DeviceThread.h"
#include "gsm/GsmCoreTrace.h"
#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Time.h"
#include "platform/win/Comm.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kMessageBoxCaption = L"    "; // four blanks
constexpr UINT kPlainMessageBox = 0;                   // MB_OK

// A read ends when its buffer is full or after multiplier * size + constant ms. With 0 and 1 that
// is 1 ms for any size, so a loop that drains the port ends soon after the last byte. The interval
// 0 switches off the timeout between bytes.
constexpr DWORD kDefaultReadMultiplier = 0;
constexpr DWORD kDefaultReadConstant = 1; // a read returns what came within 1 ms
constexpr DWORD kDefaultReadInterval = 0;
// A write of 200 bytes may thus take 200 * 1 + 1000 = 1200 ms before it gives up.
constexpr DWORD kDefaultWriteMultiplier = 1;  // 1 ms a byte ...
constexpr DWORD kDefaultWriteConstant = 1000; // ... plus one second

// ClearCommError's error bits, in the order they are traced.
struct LineError {
    DWORD bit;
    const wchar_t* text;
};
constexpr LineError kLineErrors[] = {
    {CE_BREAK, L"EV_ERR: CE_BREAK \n"},       {CE_FRAME, L"EV_ERR: CE_FRAME \n"},
    {CE_IOE, L"EV_ERR: CE_IOE \n"},           {CE_MODE, L"EV_ERR: CE_MODE \n"},
    {CE_OVERRUN, L"EV_ERR: CE_OVERRUN \n"},   {CE_RXOVER, L"EV_ERR: CE_RXOVER \n"},
    {CE_RXPARITY, L"EV_ERR: CE_RXPARITY \n"}, {CE_TXFULL, L"EV_ERR: CE_TXFULL \n"},
};
// The sum of the bits in kLineErrors: 0x1F for the five receive errors, 0x100 for CE_TXFULL, 0x400
// for CE_IOE and 0x8000 for CE_MODE. A new entry in the table needs its bit here too, or it is
// also traced as unknown.
constexpr DWORD kKnownLineErrors = 0x851F;

CPartTrace& trace() {
    return GetGsmCoreTrace();
}

} // namespace

// The timer is created on the first call, so code that runs during static initialisation can
// already use it.
Timer& GetGsmCoreTimer() {
    static Timer* timer = new Timer(); // never destroyed: traced from static destructors too
    return *timer;
}

namespace {
// Started with the library, as the TIME traces measure from it.
[[maybe_unused]] const bool timerStarted = (GetGsmCoreTimer(), true);
} // namespace

// Nine characters just fit: \\.\COM10 is taken, \\.\COM100 is refused.
bool COMSETTINGS::setportname(const CString& name) {
    if (name.GetLength() > kMaxPortName) {
        portname[0] = 0;
        trace().Output(TRACE_ERROR, L"Port name '%s' is longer than %d characters\n", name,
                       kMaxPortName);
        return false;
    }
    // wcsncpy writes no terminator when the name has exactly kMaxPortName characters, so the next
    // line sets it.
    std::wcsncpy(portname, static_cast<LPCWSTR>(name), kMaxPortName);
    portname[name.GetLength()] = 0;
    return true;
}

// ---- CComPort ---------------------------------------------------------------------------

CComPort::CComPort(std::unique_ptr<COMSETTINGS> settings) : m_pSettings(std::move(settings)) {}

CComPort::~CComPort() {
    if (isopen())
        close();
}

// Common end of the failed configuration steps. The format takes the error code as its one
// argument and has no line end, since the same text goes into the message box. The result is
// always false, so that a caller can return it directly.
bool CComPort::configfailure(const wchar_t* format) {
    setlasterror(format, static_cast<DWORD>(GetLastError()));
    trace().Output(TRACE_ERROR, L"%s\n", getlasterror());
    if (CAppManager* app = CAppManager::GetAppManager())
        app->MessageBoxW(getlasterror(), kPlainMessageBox, kMessageBoxCaption);
    return false;
}

// Creates the handle only if there is none, then applies timeouts, line settings and event mask in
// either case. A second call on an open port therefore just sets it up again. When a setup step
// fails the handle stays, and the next call repeats the setup without opening.
bool CComPort::open() {
    if (m_hPort.load() == nullptr || m_hPort.load() == INVALID_HANDLE_VALUE) {
        const LPCWSTR name = m_pSettings ? m_pSettings->portname : L"";
        trace().Output(TRACE_INFO, L"Trying to open %s\n", name);
        const unsigned long started = GetGsmCoreTimer().gettime();
        // Share mode 0 gives this handle sole use of the port. m_openFlags is 0, so the handle is
        // not overlapped, and reads, writes and event waits return only when they are done.
        m_hPort = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              m_openFlags, nullptr);
        const HANDLE opened = m_hPort.load();
        trace().Output(TRACE_TIME, L"Time doing CreateFile %d\n",
                       static_cast<int>(GetGsmCoreTimer().gettime() - started));
        if (opened == INVALID_HANDLE_VALUE || opened == nullptr) {
            setlasterror(L"Unable to open the port, error %d\n",
                         static_cast<DWORD>(GetLastError()));
            trace().Output(TRACE_ERROR, L"%s", getlasterror());
            // isopen compares with null only, so INVALID_HANDLE_VALUE must not stay here: it would
            // count as an open port.
            m_hPort = nullptr;
            return false;
        }
    }
    if (!setdefaultreadtimeouts() || !setdefaultwritetimeouts() || !setcommstate() ||
        !setcommmask())
        return false;
    // Set last, because write refuses to send until the status is STATUS_USABLE.
    m_status = STATUS_USABLE;
    return true;
}

bool CComPort::setdefaultreadtimeouts() {
    return setreadtimeouts(kDefaultReadMultiplier, kDefaultReadConstant, kDefaultReadInterval);
}

bool CComPort::setdefaultwritetimeouts() {
    return setwritetimeouts(kDefaultWriteMultiplier, kDefaultWriteConstant);
}

// Reads the current timeouts first, since SetCommTimeouts replaces the whole structure: the write
// timeouts would otherwise fall to 0.
bool CComPort::setreadtimeouts(DWORD multiplier, DWORD constant, DWORD interval) {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(m_hPort, &timeouts))
        return configfailure(L"GetCommTimeouts failed, error %d");
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = constant;
    timeouts.ReadIntervalTimeout = interval;
    if (!SetCommTimeouts(m_hPort, &timeouts))
        return configfailure(L"SetCommTimeouts failed, error %d");
    trace().Output(TRACE_INFO, L"setreadtimeouts: %u, %u, %u\n", multiplier, constant, interval);
    return true;
}

// The counterpart of setreadtimeouts: here the read timeouts are carried over unchanged.
bool CComPort::setwritetimeouts(DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(m_hPort, &timeouts))
        return configfailure(L"GetCommTimeouts failed, error %d");
    timeouts.WriteTotalTimeoutMultiplier = multiplier;
    timeouts.WriteTotalTimeoutConstant = constant;
    if (!SetCommTimeouts(m_hPort, &timeouts))
        return configfailure(L"SetCommTimeouts failed, error %d");
    trace().Output(TRACE_INFO, L"setwritetimeouts: %u, %u\n", multiplier, constant);
    return true;
}

// Starts from the driver's present state and changes only the fields named below. Parity, stop
// bits and flow control stay as the driver has them.
bool CComPort::setcommstate() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_hPort, &dcb))
        return configfailure(L"GetCommState failed, error %d");
    dcb.BaudRate = m_pSettings ? m_pSettings->baudrate : CBR_9600;
    dcb.ByteSize = 8;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    if (!SetCommState(m_hPort, &dcb))
        return configfailure(L"SetCommState failed, error %d");
    trace().Output(TRACE_INFO, L"Baudrate set to %d\n", static_cast<int>(dcb.BaudRate));
    return true;
}

// The mask is 0x1 (EV_RXCHAR) + 0x8 (EV_CTS) + 0x10 (EV_DSR) + 0x80 (EV_ERR) + 0x10000 for the
// disconnect = 0x10099. Events outside it do not end the wait in waitforevent.
bool CComPort::setcommmask() {
    trace().Output(TRACE_INFO, L"setcommmask\n");
    if (!SetCommMask(m_hPort, kEventMask))
        return configfailure(L"SetCommMask failed, error %d");
    return true;
}

// Blocks until an event of the mask occurs. A change of the mask by another thread also ends the
// wait, successfully and with mask 0; CComEventThread::Kill uses this, so a true result does not
// prove that an event came.
bool CComPort::waitforevent(DWORD& mask) {
    trace().Output(TRACE_INFO, L"waitforevent\n");
    mask = 0;
    const bool ok = WaitCommEvent(m_hPort, &mask, nullptr) != FALSE;
    if (!ok) {
        setlasterror(L"WaitComEvent failed, error %d\n", static_cast<DWORD>(GetLastError()));
        trace().Output(TRACE_ERROR, L"%s", getlasterror());
    }
    trace().Output(TRACE_INFO, L"waitforevent(0x%X)\n", mask);
    return ok;
}

// Tells two failures apart. When the write timeout cuts a write short, say after 6 of 10 bytes,
// the result is false but the port stays usable. When WriteFile itself fails, the status becomes
// STATUS_WRITEFAILED and later writes are refused until resetwritefailure or a new open.
bool CComPort::write(const void* bytes, int length) {
    if (m_status != STATUS_USABLE || bytes == nullptr || length < 0)
        return false;
    DWORD written = 0;
    if (WriteFile(m_hPort, bytes, static_cast<DWORD>(length), &written, nullptr)) {
        if (written == static_cast<DWORD>(length))
            return true;
        setlasterror(L"Buffer len differ. buffer %d, sent %d\n", length, static_cast<int>(written));
        trace().Output(TRACE_ERROR, L"%s", getlasterror());
        return false;
    }
    m_status = STATUS_WRITEFAILED;
    setlasterror(L"Failed to write data, error %d\n", static_cast<DWORD>(GetLastError()));
    trace().Output(TRACE_ERROR, L"%s", getlasterror());
    return false;
}

// Returns the number of bytes read, 0 when none came within the timeout, and -1 on failure. Fewer
// bytes than asked for is the normal case, not an error.
int CComPort::read(void* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    DWORD got = 0;
    if (!ReadFile(m_hPort, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        setlasterror(L"Failed to read data, error %d\n", static_cast<DWORD>(GetLastError()));
        trace().Output(TRACE_ERROR, L"%s", getlasterror());
        return -1;
    }
    return static_cast<int>(got);
}

// 0 discards received bytes not yet read, 1 discards bytes not yet sent.
bool CComPort::purge(int which) {
    const DWORD flags = which == 0 ? PURGE_RXCLEAR : which == 1 ? PURGE_TXCLEAR : 0;
    if (PurgeComm(m_hPort, flags))
        return true;
    setlasterror(L"Failed to purge buffers (flags=0x%x), error %d\n", flags,
                 static_cast<DWORD>(GetLastError()));
    trace().Output(TRACE_ERROR, L"%s", getlasterror());
    return false;
}

// Waits until the buffered output has been written, whereas purge throws it away.
bool CComPort::flush() {
    if (FlushFileBuffers(m_hPort))
        return true;
    setlasterror(L"Failed to flush buffers, error %d\n", static_cast<DWORD>(GetLastError()));
    trace().Output(TRACE_ERROR, L"%s", getlasterror());
    return false;
}

// Handle and status change only when CloseHandle succeeds. After a failure isopen still answers
// true.
void CComPort::close() {
    if (CloseHandle(m_hPort.load())) {
        trace().Output(TRACE_INFO, L"Serial port closed\n");
        m_hPort = nullptr;
        m_status = STATUS_CLOSED;
        return;
    }
    setlasterror(L"CloseHandle failed, error %d", static_cast<DWORD>(GetLastError()));
    trace().Output(TRACE_ERROR, L"%s\n", getlasterror());
}

// The exchange happens only if the status is STATUS_WRITEFAILED at that moment. A port closed
// meanwhile by another thread thus stays STATUS_CLOSED, and the result is false.
bool CComPort::resetwritefailure() {
    int failed = STATUS_WRITEFAILED;
    return m_status.compare_exchange_strong(failed, STATUS_USABLE);
}

// ---- CComEventThread --------------------------------------------------------------------

CComEventThread::CComEventThread() {
    trace().Output(TRACE_CTORDTOR, L"CComEventThread::CComEventThread() (ctor)\n");
    // Created auto-reset and unset. Several sets before the reader waits count as one, so the
    // reader has to drain the port on each wake instead of reading once per event.
    m_hDataReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CComEventThread::~CComEventThread() {
    // Work uses the event and the port: it must end before they go.
    Stop();
    trace().Output(TRACE_CTORDTOR, L"CComEventThread::~CComEventThread() (dtor)\n");
    if (m_hDataReady)
        CloseHandle(m_hDataReady);
}

void CComEventThread::Kill() {
    CWorkerThread::Kill();
    // Any mask change releases the pending wait; the mask 0 also makes a wait that had not
    // begun yet fail at once, so the stop cannot slip between the flag test and the wait.
    if (m_pPort && m_pPort->isopen())
        SetCommMask(m_pPort->gethandle(), 0);
    // The device thread sleeps on this event without a timeout; it must wake to see that it should
    // stop.
    if (m_hDataReady)
        SetEvent(m_hDataReady);
    Sleep(0);
}

// Several bits may be set at once: 0x0A is traced as CE_FRAME (0x08) and then CE_OVERRUN (0x02),
// in table order.
void CComEventThread::traceerrors(DWORD errors) {
    if (errors == 0) {
        trace().Output(TRACE_ERROR, L"EV_ERR: 0x%X.\n", errors);
        return;
    }
    for (const auto& e : kLineErrors)
        if (errors & e.bit)
            trace().Output(TRACE_ERROR, e.text);
    if (errors & ~kKnownLineErrors)
        trace().Output(TRACE_ERROR, L"EV_ERR: Unknown EvtMask \n");
}

void CComEventThread::lostport() {
    if (m_pDeviceThread)
        m_pDeviceThread->markportlost();
}

// Runs until it is aborted, the wait fails or the line error cannot be cleared. A mask whose bits
// match no branch, such as EV_CTS alone, just leads to the next wait.
unsigned int CComEventThread::Work() {
    trace().Output(TRACE_INFO, L"CComEventThread thread id: %X\n", GetCurrentThreadId());
    while (!IsAborted()) {
        DWORD mask = 0;
        const bool waited = m_pPort != nullptr && m_pPort->waitforevent(mask);
        // Kill releases the wait by changing the mask, which can look like a failure or an event
        // without bits. Testing the flag first keeps a normal stop from being traced as an error.
        if (IsAborted())
            break;
        if (!waited) {
            DWORD status = 0;
            if (m_pPort == nullptr || !GetCommModemStatus(m_pPort->gethandle(), &status))
                trace().Output(TRACE_ERROR, L"GetCommModemStatus() failed");
            trace().Output(TRACE_ERROR, L"WaitCommEvent() failed\n");
            trace().Output(TRACE_ERROR, L"Event: 0x%04x, Status: 0x%04x\n", mask, status);
            break;
        }
        trace().Output(TRACE_INFO, L"Event: 0x%04x \n", mask);

        // Not part of the else chain below: a mask of 0x81 (EV_ERR and EV_RXCHAR) has its error
        // cleared here and then still wakes the reader.
        if (mask & EV_ERR) {
            DWORD errors = 0;
            COMSTAT stat{};
            if (!ClearCommError(m_pPort->gethandle(), &errors, &stat)) {
                if (GetLastError() == ERROR_INVALID_HANDLE)
                    trace().Output(TRACE_ERROR, L"ERROR_INVALID_HANDLE, Likely that the Service "
                                                L"Provider has closed the port.\n");
                else
                    trace().Output(TRACE_ERROR, L"ClearCommError: 0x%X.\n",
                                   static_cast<DWORD>(GetLastError()));
                lostport();
                if (m_pDeviceThread)
                    m_pDeviceThread->m_running = false;
                break;
            }
            traceerrors(errors);
        }

        if (mask & EV_DISC) {
            trace().Output(TRACE_INFO, L"EV_DISC detected\n");
            if (m_pDeviceThread)
                m_pDeviceThread->marklinetaken();
            lostport();
            // DeviceIoControl needs a place for the byte count when no OVERLAPPED is given, even
            // though no data is returned. The device may have been stopped during the wait, hence
            // the test of m_running after it.
            DWORD returned = 0;
            // Blocks on a multiplexer port until its channel is back; a plain port refuses it.
            if (DeviceIoControl(m_pPort->gethandle(), kWaitForConnect, nullptr, 0, nullptr, 0,
                                &returned, nullptr) &&
                m_pDeviceThread && m_pDeviceThread->m_running)
                m_pDeviceThread->datastatechange(false);
        } else if (mask & EV_RXCHAR) {
            // Characters that came together with a line error are still there to be read;
            // not waking the reader for them would leave them until the next arrival. No
            // yield after it: the reader runs as soon as a processor is free, and a yield only
            // cost this thread a trip through the scheduler on every answer.
            SetEvent(m_hDataReady);
        } else if (mask & EV_DSR) {
            // Stays 0 if the status cannot be read, which then counts as DSR inactive. Either way
            // the change is only traced.
            DWORD status = 0;
            GetCommModemStatus(m_pPort->gethandle(), &status);
            if (status & MS_DSR_ON)
                trace().Output(TRACE_INFO, L"Ignoring EV_DSR, changed to active\n");
            else
                trace().Output(TRACE_INFO,
                               L"EV_DSR detected, should break out of perform(), BUT DON'T!\n");
        }
    }
    trace().Output(TRACE_INFO, L"CComEventThread, exit thread id: %X\n", GetCurrentThreadId());
    return 0;
}
