#pragma once

// The on-line session's monitor thread: polls the phone every interval (signal quality every
// third poll), posts registration and signal changes to the session's switcher, and raises
// COnDeviceInit on the first poll after each logon.

#include "platform/base/Types.h"
#include "platform/win/WinThread.h"

#include <atomic>

class CGSMOnSession;

class CGSMMonitor : public CWinThread {
public:
    static constexpr UINT kStartPollingMessage = 0x496;
    static constexpr UINT kStopPollingMessage = 0x497;
    static constexpr UINT kQueryStateMessage = 0x498;

    explicit CGSMMonitor(CGSMOnSession* session);
    ~CGSMMonitor() override;

    void start(int intervalMs);
    // Stops polling and waits for the thread to end. The wait keeps handling messages sent
    // to the calling thread, so a poll that is delivering COnDeviceInit to the
    // user-interface thread can finish even when exit is called there.
    void exit();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Set again after each successful logon: the next poll raises COnDeviceInit.
    // A new logon (after a data call, or the phone being back) reports the signal again at the
    // next poll: the icons showed none meanwhile, and an unchanged reading was never posted.
    void SetFirstPoll() {
        m_bFirstPoll = true;
        m_bSignalDue = true;
    }
    // A reset wake event pauses polling (the port was taken by the port switch program).
    void Wake();
    void Pause();
    int GetPollCount() const { return m_nPollCount.load(); }
    // Asks the call state now instead of at the next poll (a dial the phone took, whose
    // answer only the call list tells).
    void QueryStateNow();

protected:
    LRESULT OnStartPolling(WPARAM, LPARAM);
    LRESULT OnStopPolling(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM id, LPARAM);
    LRESULT OnQueryState(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    void Poll(UINT_PTR timerId);

    std::atomic<bool> m_bFirstPoll{true};
    std::atomic<bool> m_bSignalDue{false};
    CGSMOnSession* m_session;
    UINT_PTR m_nTimerId = 0; // used on the monitor thread only
    int m_nInterval = 3000;
    std::atomic<int> m_nPollCount{0};
    int m_nCallState = 0;
    int m_nCallDirection = 0;
    int m_nLastQuality = -2;
    std::atomic<bool> m_bStop{false};
    HANDLE m_hWakeEvent = nullptr;    // manual reset; polls wait on it
    HANDLE m_hExitEvent = nullptr;    // set when the message loop has ended
    HANDLE m_hCreatedEvent = nullptr; // set once the thread's events exist
    std::atomic<bool> m_bEnded{false};
};
