#pragma once

// The progress popup: a small blinking text ("Connecting to phone." ...) on a user-interface
// thread of its own, so that it keeps painting while the program's thread waits on the phone.

#include "platform/base/String.h"
#include "platform/ui/Wnd.h"
#include "platform/win/Sync.h"
#include "platform/win/WinThread.h"

#include <atomic>

class CPopupWnd : public CWnd {
public:
    static constexpr UINT_PTR kBlinkTimer = 3;
    static constexpr UINT kBlinkPeriodMs = 600;
    static constexpr int kCounterModulo = 100;

    CPopupWnd();
    ~CPopupWnd() override;

    // Any thread: stores the text and repaints.
    void SetText(const CString& text);
    CString GetText();
    // The text shows while the counter is odd.
    int GetCounter() const { return m_nCounter.load(); }
    void Tick();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();

    CRITICAL_SECTION m_lock;
    CString m_strText; // guarded by m_lock
    std::atomic<int> m_nCounter{1};
};

class CPopupWndThread : public CWinThread {
    DECLARE_DYNAMIC(CPopupWndThread)
public:
    static constexpr UINT kQuit = 0x8067;
    static constexpr UINT kShow = 0x8068;
    static constexpr UINT kHide = 0x8069;
    static constexpr UINT kWindowId = 12345;

    CPopupWndThread();
    ~CPopupWndThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    std::atomic<HWND> m_hOwner{nullptr};
    // Set when the thread is resumed only to end: no window is made.
    std::atomic<bool> m_bEndOnly{false};
    CPopupWnd m_wnd;
};

class CPopupWndController {
public:
    static constexpr DWORD kStopWaitMs = 20000;

    CPopupWndController() = default;
    ~CPopupWndController();
    CPopupWndController(const CPopupWndController&) = delete;
    CPopupWndController& operator=(const CPopupWndController&) = delete;

    bool Start();
    void SetOwner(CWnd* owner) { m_pOwner = owner; }
    void SetText(const CString& text);
    void Show();
    void Hide();
    // Ends the thread; one that never ran ends at once. False when it did not end in time.
    bool Stop();

    CPopupWndThread* GetThread() const { return m_pThread; }
    CString GetText() const { return m_strText; }

private:
    CWnd* m_pOwner = nullptr;
    CPopupWndThread* m_pThread = nullptr;
    bool m_bFirstShow = true;
    CString m_strText;
};
