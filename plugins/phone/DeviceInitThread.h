#pragma once

// Logging the phone on runs on a worker thread, retried as the preferences say; a second,
// short-lived thread asks the network once after registration whether every call is diverted.

#include "framework/WorkerThread.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/win/WinThread.h"

#include <atomic>
#include <mutex>

class CSessionBase;
class CWnd;

// The device initialisation thread's progress message; wParam 100: re-applying the settings
// failed, a full logon is wanted.
constexpr UINT WM_DEVICEINITPROGRESS = 0x5F4;
constexpr UINT kProgressFullLogon = 100;
// A base message for the phone display, posted by the thread to the phone window; lParam is a
// heap CBaseMessageText that the window adopts.
constexpr UINT WM_DEVICEINITBASEMESSAGE = 0x5F6;

struct CBaseMessageText {
    CString line1;
    CString line2;
};

class CDeviceInitThread : public CWorkerThread {
public:
    CDeviceInitThread();
    ~CDeviceInitThread() override;

    unsigned int Work() override;
    // Stops the routine and waits for it; a running logon is aborted, and the wait keeps
    // handling messages sent to the calling thread, so a logon waiting for the user-interface
    // thread (a PIN request) cannot deadlock against it.
    void Kill() override;

    // Handed over by the phone window before each start (null for a session that is no
    // "CGSMSession").
    void SetSession(CSessionBase* session);
    // Where base messages go, as WM_DEVICEINITBASEMESSAGE.
    void SetDisplayWindow(HWND window) { m_hDisplayWindow = window; }
    void SetStartEvent(HANDLE event) { m_hStartEvent = event; }
    void SetFullLogon(bool fullLogon) { m_bFullLogon = fullLogon; }
    bool GetFullLogon() const { return m_bFullLogon; }
    void SetWaitBeforeLogon(bool wait) { m_bWaitBeforeLogon = wait; }
    bool GetWaitBeforeLogon() const { return m_bWaitBeforeLogon; }
    HANDLE GetDoneEvent() const { return m_hDoneEvent; }

    // Whether the Bluetooth radio is on, from the stack's registry key.
    static bool IsBluetoothRadioOn();

private:
    void SetBaseMessage(const CString& l1, const CString& l2);
    // Sleeps, ending early when the thread is told to stop; false when stopped.
    bool StopAwareSleep(DWORD ms);
    // While another program holds the line of the multiplexer port `port` (the extra or the
    // data channel), shows who and waits until it is given back; false when stopped.
    bool WaitForTheLine(const CString& port);

    std::mutex m_sessionLock; // guards m_pSession against Kill
    CSessionBase* m_pSession = nullptr;
    HWND m_hDisplayWindow = nullptr;
    HANDLE m_hStartEvent = nullptr; // the phone window's
    HANDLE m_hDoneEvent = nullptr;  // owned
    HANDLE m_hStopEvent = nullptr;  // owned; set by Kill to end sleeps
    std::atomic<bool> m_bWaitBeforeLogon{false};
    std::atomic<bool> m_bFullLogon{true};
    bool m_bKilling = false; // user-interface thread only
};

// Thread messages of the start-up thread, and its report to the phone window.
constexpr UINT WM_STARTUP_QUERY = 0x40A;
constexpr UINT WM_STARTUP_END = 0x40B;
constexpr UINT WM_STARTUP_DONE = 0x40C;

class CStartupThread : public CWinThread {
    DECLARE_DYNAMIC(CStartupThread)
public:
    // The event the session sets when its device is initialised.
    CStartupThread(HWND phoneWindow, HANDLE deviceInitEvent);
    ~CStartupThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    bool IsBusy() const { return m_bBusy.load(); }
    bool IsDivertActive() const { return m_bDivertActive.load(); }
    // Ends a wait or a query early; the thread then reports nothing.
    void Stop();

protected:
    void OnQuery(WPARAM, LPARAM);
    void OnEnd(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    HWND m_hPhoneWindow = nullptr;
    HANDLE m_hDeviceInitEvent = nullptr; // the session's
    HANDLE m_hStopEvent = nullptr;       // owned
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bDivertActive{false};
};

// Waits for the handle while handling the messages other threads send to the calling thread,
// so a user-interface thread waiting for a worker never deadlocks against it. WAIT_OBJECT_0
// or WAIT_TIMEOUT.
DWORD WaitHandlingSentMessages(HANDLE handle, DWORD milliseconds);
