#pragma once

// The serial port the engine talks to the phone through, and the thread that sleeps in the
// port's comm-event wait and wakes the device thread.

#include "framework/Timer.h"
#include "framework/WorkerThread.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <atomic>
#include <memory>
#include <mutex>

class CDeviceThread;

// The engine's millisecond clock for TIME traces, started with the library.
Timer& GetGsmCoreTimer();

// The port settings of one device thread.
struct COMSETTINGS {
    static constexpr int kMaxPortName = 9; // UTF-16 characters, without the terminator

    DWORD baudrate = 9600;
    wchar_t portname[kMaxPortName + 1] = L"COM1:";

    // A name longer than the field is refused: the port name is then empty and the port does
    // not open, rather than a cut name opening some other port.
    bool setportname(const CString& name);
};

class CComPort {
public:
    enum STATUS { STATUS_USABLE = 0, STATUS_CLOSED = 1, STATUS_WRITEFAILED = 2 };

    explicit CComPort(std::unique_ptr<COMSETTINGS> settings);
    // Closes the port if open; the settings record goes with it.
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    virtual bool setdefaultreadtimeouts();
    virtual bool setdefaultwritetimeouts();

    bool open();
    bool setreadtimeouts(DWORD multiplier, DWORD constant, DWORD interval);
    bool setwritetimeouts(DWORD multiplier, DWORD constant);
    bool setcommstate();
    bool setcommmask();
    bool waitforevent(DWORD& mask);
    bool write(const void* bytes, int length);
    int read(void* buffer, int size);
    bool purge(int which);
    bool flush();
    void close();
    bool resetwritefailure();

    bool isopen() const { return m_hPort.load() != nullptr; }
    HANDLE gethandle() const { return m_hPort.load(); }
    int getstatus() const { return m_status; }
    CString getlasterror() const {
        std::scoped_lock guard(m_lastErrorLock);
        return m_lastError;
    }
    COMSETTINGS* getsettings() const { return m_pSettings.get(); }

    // The comm event mask: received characters, CTS, DSR, line errors and the disconnect.
    static constexpr DWORD kEventMask = 0x10099;

private:
    bool configfailure(const wchar_t* format);

    std::unique_ptr<COMSETTINGS> m_pSettings;
    std::atomic<HANDLE> m_hPort{nullptr}; // read by the comm-event thread and by Kill
    // Written by the device thread and the command threads (a failed write), read by all.
    std::atomic<int> m_status{STATUS_CLOSED};
    // The comm-event thread and the device thread both report failures.
    template <typename... Args> void setlasterror(LPCWSTR format, const Args&... args) {
        CString text;
        text.Format(format, args...);
        std::scoped_lock guard(m_lastErrorLock);
        m_lastError = text;
    }
    mutable std::mutex m_lastErrorLock; // guards m_lastError
    CString m_lastError;
    DWORD m_openFlags = 0;
};

class CComEventThread : public CWorkerThread {
public:
    CComEventThread();
    ~CComEventThread() override;

    unsigned int Work() override;
    void Kill() override;
    // Kill, then wait until Work has returned (before the port it watches goes). The release
    // is repeated until it has: a wait begun just after a release would otherwise keep the
    // thread, and its device, for ever.
    void stopandwait() {
        do
            Kill();
        while (!WaitForEnd(kStopRetryMs));
    }

    // Auto-reset; set when characters arrived or when the device thread must look at its flags.
    HANDLE getdataready() const { return m_hDataReady; }
    void setport(CComPort* port) { m_pPort = port; }
    void setdevicethread(CDeviceThread* thread) { m_pDeviceThread = thread; }

    static constexpr DWORD kStopRetryMs = 200;
    // The multiplexer's wait-for-connect control code.
    static constexpr DWORD kWaitForConnect = 0x1B2014;

private:
    void traceerrors(DWORD errors);
    void lostport();

    HANDLE m_hDataReady = nullptr;
    CComPort* m_pPort = nullptr;
    CDeviceThread* m_pDeviceThread = nullptr;
};
