#pragma once
// Sends the Outbox one item at a time, part by part, through the session's PDU send; an item
// whose parts all went out leaves the Outbox, one that still fails after "ResendTimes" + 1
// attempts goes to Not Sent. Every wait ends at once on Kill.

#include "framework/WorkerThread.h"

#include "platform/base/Types.h"

#include <atomic>

class CGSMSession;
class CSmsDlg;
class CSmsItem;

class CSmsOutboxThread : public CWorkerThread {
public:
    static constexpr DWORD kPartPause = 4000;
    static constexpr DWORD kAttemptPause = 5000;
    static constexpr DWORD kCallPoll = 2000;
    static constexpr DWORD kNextItemWait = 5000;
    static constexpr DWORD kMaxResendTimes = 99;

    CSmsOutboxThread();
    ~CSmsOutboxThread() override;

    unsigned int Work() override;
    void Kill() override;
    using CWorkerThread::Stop;

    void SetView(CSmsDlg* view) { m_pView = view; }
    void SetSendEvent(HANDLE event) { m_hSendEvent = event; }
    void SetSession(CGSMSession* session) { m_pSession = session; }
    bool IsBusy() const { return m_bBusy; }

    // "ResendTimes" of the message writer's key, 0 when absent, kept inside 0-99.
    static DWORD ReadResendTimes();

private:
    enum class Outcome { Sent, Failed, Stopped, DeviceLost };
    Outcome SendItem(CSmsItem& item);
    bool DeviceUsable() const;

    int m_nAttempts = 0;
    HANDLE m_hSendEvent = nullptr; // the view's
    HANDLE m_hNextItemEvent = nullptr;
    CGSMSession* m_pSession = nullptr;
    std::atomic<bool> m_bBusy{false};
    HANDLE m_hDoneEvent = nullptr;
    HANDLE m_hAbortEvent = nullptr; // set by Kill: ends every wait at once
    CSmsDlg* m_pView = nullptr;
};
