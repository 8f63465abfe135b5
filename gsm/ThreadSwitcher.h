#pragma once

// The hidden window through which the engine's threads hand work to the user-interface thread:
// message 0x401 carries a session event code and its value to the owning session's
// EventHandler; 0x402 and 0x403 start and stop one-shot timers for the session.

#include "platform/ui/Wnd.h"

class CSessionBase;

class CThreadSwitcher : public CWnd {
public:
    static constexpr UINT kSessionEventMessage = 0x401;
    static constexpr UINT kStartTimerMessage = 0x402;
    static constexpr UINT kStopTimerMessage = 0x403;

    explicit CThreadSwitcher(CSessionBase* owner);
    ~CThreadSwitcher() override;

    BOOL Create();

protected:
    LRESULT OnSessionEvent(WPARAM code, LPARAM value);
    LRESULT OnStartTimer(WPARAM id, LPARAM milliseconds);
    LRESULT OnStopTimer(WPARAM id, LPARAM ignored);
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    CSessionBase* m_owner; // not owned: the session owns this window
};
