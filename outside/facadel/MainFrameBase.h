#pragma once

// The base of a program's main frame: it makes the service manager and the view manager, lets
// the program fill its menu and load its services, starts the services, and then stands
// between the window system and the services: keys become COnKeyboardEvent, bound hardware
// buttons run their service's action, and window messages nobody handles reach the services
// bound to them.

#include "platform/base/String.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"

class CServiceManager;

enum KEEPALIVE_STATE {
    KEEPALIVE_IDLE = 0,
    KEEPALIVE_BUSY = 1,
};

class CMainFrameBase : public CFrameWnd {
    DECLARE_DYNAMIC(CMainFrameBase)
public:
    // The menu's command that opens the settings dialog.
    static constexpr UINT kOptionsCommand = 32770;
    // Copy data of this tag carries a command line from a second start of the program.
    static constexpr ULONG_PTR kCommandLineTag = 100;
    // How often the keep-alive tells the system the device is in use.
    static constexpr UINT kKeepAliveMs = 30000;
    // The action button held this long opens the shown view's service menu.
    static constexpr UINT kActionHoldMs = 500;

    CMainFrameBase();
    ~CMainFrameBase() override;

    // Service manager, view manager, the four hooks, the services' start, then keep-alive and
    // the hardware buttons. False when the service manager refuses to start (no services).
    bool Initialize();
    // A non-empty command line brings the frame forward and answers true.
    virtual bool ProcessCommandLine(const CString& commandLine);
    // Sends the services their exit event and deletes them.
    void Exit();

    // An entry of the view menu: choosing it switches to that service's view.
    void AddMenuItem(int serviceIndex, int position, const CString& text);
    // Binds the hardware key to the action of the named service; "No_Service" (or action 0)
    // releases the key. False when the service is not loaded or the key cannot be taken.
    bool BHardwareButton(int key, const CString& service, int actionId);

    void StartKeepAlive(KEEPALIVE_STATE state);
    void StopKeepAlive(KEEPALIVE_STATE state);
    void SetKeepAliveState(KEEPALIVE_STATE state);
    KEEPALIVE_STATE GetKeepAliveState() const { return m_keepAliveState; }
    bool IsKeepAliveRunning() const { return m_keepAliveReasons != 0; }
    int GetKeepAliveTicks() const { return m_keepAliveTicks; }

    CMenu* GetFrameMenu() { return &m_menu; }
    CMenu* GetViewMenu() { return &m_viewMenu; }
    // Fills `menu` (an empty pop-up) with what the user sees: the view entries, then the
    // program's items (which begin with their own separator); false when both are empty.
    bool BuildShownMenu(CMenu& menu) const;

    // The views are placed by the program (the bottom strip and the area above it); the frame
    // never stretches one over its client area.
    void RecalcLayout(BOOL bNotify = TRUE) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The program's hooks, called by Initialize in this order.
    virtual void FillMenu(CMenu* menu);
    virtual int QueryFrameOptions();
    virtual void LoadServices();
    virtual void CheckHardwareButtons();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
    BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    void OnTimer(UINT_PTR nIDEvent);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void UpdateKeepAliveTimer();
    // The action button's press is held back until it is released (then it goes on as it came)
    // or held long enough to open the service menu (then neither press nor release goes on).
    // True when the frame keeps the message.
    bool HoldActionButton(const MSG& msg);
    void OnActionButtonHeld();

    CServiceManager* m_pOwnedServiceManager = nullptr;
    CMenu m_menu;
    CMenu m_viewMenu;
    KEEPALIVE_STATE m_keepAliveState = KEEPALIVE_IDLE;
    unsigned m_keepAliveReasons = 0;
    int m_keepAliveTicks = 0;
    bool m_bExited = false;
    MSG m_actionPress{};       // the held-back press; no window when none
    bool m_actionUsed = false; // the hold opened a menu: the release is the menu's
    bool m_replayingAction = false;
};
