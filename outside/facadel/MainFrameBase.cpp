/*
 * Joins the window system to the services. Initialize sets up the managers, runs the program's
 * hooks and starts the services; afterwards key messages, hot keys, menu commands, copy data and
 * unhandled messages arrive here, and most go on to the service manager or the view manager.
 * Keep-alive requests are bits in one mask that decides whether its timer runs. The action button
 * is a small state machine shared by PreTranslateMessage and OnTimer: a press is stored, then
 * either replayed at its release or used up by opening a menu. Exit does its work once, at the
 * latest when the window is destroyed.
 */
#include "outside/facadel/MainFrameBase.h"

#include "outside/facadel/UIManager.h"
#include "outside/facadel/UIPreferences.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"

#include "platform/base/TextCodec.h"
#include "platform/ui/Input.h"
#include "platform/ui/WinApp.h"

IMPLEMENT_DYNAMIC(CMainFrameBase, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrameBase, CFrameWnd)
ON_WM_HOTKEY()
ON_WM_COPYDATA()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kKeepAliveTimer = 0x4B41;
constexpr UINT_PTR kActionHoldTimer = 0x4B48;
// Bit 30 of a key message's lParam: the key was already down, so the message is an auto-repeat.
constexpr LPARAM kKeyWasDown = 1L << 30;

CPartTrace& FrameTrace() {
    static CPartTrace trace(L"Facadel");
    return trace;
}

// Shows a service's menu above the menu bar beside the control that asked for it, owned by the
// service's view so that the chosen command goes there.
void PresentServiceMenu(CBaseService* service, CMenu* menu, const CRect& anchor) {
    if (!service || !menu || !menu->GetSafeHmenu())
        return;
    CView* view = service->GetView();
    CWnd* owner = view && view->m_hWnd ? static_cast<CWnd*>(view) : AfxGetMainWnd();
    if (!owner || !owner->m_hWnd)
        return;
    CRect viewRect;
    owner->GetWindowRect(&viewRect);
    const corlith::ServiceMenuPlacement place = corlith::PlaceServiceMenu(anchor, viewRect);
    const UINT align = place.rightAligned ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // The menu's lower edge sits at place.y, so it grows upwards.
    menu->TrackPopupMenu(align | TPM_BOTTOMALIGN, place.x, place.y, owner);
}

} // namespace

CMainFrameBase::CMainFrameBase() {
    FrameTrace().Output(TRACE_CTORDTOR, L"CMainFrameBase::CMainFrameBase() (ctor)\n");
}

CMainFrameBase::~CMainFrameBase() {
    FrameTrace().Output(TRACE_CTORDTOR, L"CMainFrameBase::~CMainFrameBase() (dtor)\n");
    // The presenter goes first, so that no menu request reaches this code while the managers are
    // taken down. The view manager is deleted only if it belongs to this frame, and the service
    // manager only if this frame made it.
    corlith::SetServiceMenuPresenter(nullptr);
    if (CUIManager::m_uimanager && CUIManager::m_uimanager->GetFrame() == this)
        delete CUIManager::m_uimanager;
    delete m_pOwnedServiceManager;
}

bool CMainFrameBase::Initialize() {
    FrameTrace().Output(TRACE_INFO, L"CMainFrameBase::Initialize()\n");
    CServiceManager* services = CServiceManager::GetServiceManager();
    // A service manager made earlier is used but not owned; only one made here is deleted with the
    // frame.
    if (!services) {
        m_pOwnedServiceManager = new CServiceManager();
        services = m_pOwnedServiceManager;
    }
    delete CUIManager::m_uimanager;
    CUIManager::m_uimanager = new CUIManager(this);
    // Registered and read at once: the program's services hook reads the toolbar list before
    // the service manager loads the other preferences.
    if (!services->GetApplicationPreferences()->GetPreference(L"CUIPreferences")) {
        auto* preferences = new CUIPreferences();
        preferences->load();
        services->RegisterPreference(preferences);
    }
    corlith::SetServiceMenuPresenter(&PresentServiceMenu);

    if (!m_menu.GetSafeHmenu())
        m_menu.CreatePopupMenu();
    if (!m_viewMenu.GetSafeHmenu())
        m_viewMenu.CreatePopupMenu();
    // All four hooks run before the services start, so menu entries made and services loaded there
    // are in place by then.
    FillMenu(&m_menu);
    QueryFrameOptions();
    LoadServices();
    CheckHardwareButtons();

    const bool started = services->Initialize();
    // No battery report exists on this platform; the keep-alive follows the services' requests.
    UpdateKeepAliveTimer();
    return started;
}

bool CMainFrameBase::ProcessCommandLine(const CString& commandLine) {
    FrameTrace().Output(TRACE_INFO, L"ProcessCommandLine(%s)\n", commandLine);
    if (commandLine.IsEmpty())
        return false;
    if (m_hWnd)
        SetForegroundWindow();
    return true;
}

void CMainFrameBase::Exit() {
    if (m_bExited)
        return;
    // Set first, so a repeated or nested call returns at once and UpdateKeepAliveTimer can no
    // longer start the timer.
    m_bExited = true;
    m_keepAliveReasons = 0;
    UpdateKeepAliveTimer();
    if (CServiceManager* services = CServiceManager::GetServiceManager())
        services->Exit();
}

void CMainFrameBase::AddMenuItem(int serviceIndex, int position, const CString& text) {
    if (serviceIndex < 0 || serviceIndex >= CServiceManager::kMaxServices)
        return;
    if (!m_viewMenu.GetSafeHmenu())
        m_viewMenu.CreatePopupMenu();
    // OnCommand subtracts the same base again: index 3 becomes kViewCommandFirst + 3 and comes
    // back as 3. The bounds check above keeps the command inside the range tested there.
    const UINT command = CUIManager::kViewCommandFirst + static_cast<UINT>(serviceIndex);
    const int count = static_cast<int>(m_viewMenu.GetMenuItemCount());
    if (position < 0 || position >= count)
        m_viewMenu.AppendMenu(MF_STRING, command, text);
    else
        m_viewMenu.InsertMenu(static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, command,
                              text);
}

// Copies the entries with their command ids and their grayed, disabled and checked state.
// Separators stay only between entries: with view entries A and B and the program items separator,
// C, separator, the result is A, B, separator, C; with no view entries it is just C.
bool CMainFrameBase::BuildShownMenu(CMenu& menu) const {
    if (!menu.GetSafeHmenu())
        return false;
    bool lastWasSeparator = true; // no separator at the top
    auto copyFrom = [&](const CMenu& source) {
        if (!source.GetSafeHmenu())
            return;
        const int count = static_cast<int>(source.GetMenuItemCount());
        for (int position = 0; position < count; ++position) {
            const UINT id = source.GetMenuItemID(position);
            const UINT state = source.GetMenuState(static_cast<UINT>(position), MF_BYPOSITION);
            // Submenus stay where the program put them: a tracked menu does not open them.
            if (id == static_cast<UINT>(-1))
                continue;
            if (state & MF_SEPARATOR) {
                if (!lastWasSeparator)
                    menu.AppendMenu(MF_SEPARATOR);
                lastWasSeparator = true;
                continue;
            }
            CString text;
            source.GetMenuString(static_cast<UINT>(position), text, MF_BYPOSITION);
            menu.AppendMenu(MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), id, text);
            lastWasSeparator = false;
        }
    };
    copyFrom(m_viewMenu);
    copyFrom(m_menu);
    const int count = static_cast<int>(menu.GetMenuItemCount());
    if (count > 0 && lastWasSeparator)
        menu.RemoveMenu(static_cast<UINT>(count - 1), MF_BYPOSITION);
    return menu.GetMenuItemCount() > 0;
}

bool CMainFrameBase::BHardwareButton(int key, const CString& service, int actionId) {
    CServiceManager* services = CServiceManager::GetServiceManager();
    if (!services || key <= 0)
        return false;
    CHardwareButtons* buttons = services->GetHardwareButtons();
    // A key bound before gives way to the new binding.
    while (buttons->GetBinding(key, nullptr, nullptr))
        buttons->Unbind(key);
    // The key is freed before the new binding is tried, so a false answer after this point leaves
    // it bound to nothing.
    if (m_hWnd)
        UnregisterHotKey(m_hWnd, key);
    if (service.IsEmpty() || service == CUIPreferences::kNoService || actionId == 0)
        return true;
    CBaseService* target = services->GetService(service);
    if (!target) {
        FrameTrace().Output(TRACE_WARNING, L"BHardwareButton(%d): no service %s\n", key, service);
        return false;
    }
    // The key code doubles as the hot key's id, which is why OnHotKey can hand the id to the
    // bindings as a key.
    if (!m_hWnd || !RegisterHotKey(m_hWnd, key, MOD_WIN, static_cast<UINT>(key))) {
        FrameTrace().Output(TRACE_WARNING, L"BHardwareButton(%d): key taken\n", key);
        return false;
    }
    buttons->Bind(key, target, actionId);
    return true;
}

void CMainFrameBase::StartKeepAlive(KEEPALIVE_STATE state) {
    // One bit for each state: IDLE is 1 and BUSY is 2. With both requested the mask is 3, and
    // stopping IDLE leaves 2, so the timer runs on. Requests are not counted; one stop clears any
    // number of starts.
    m_keepAliveReasons |= 1u << static_cast<unsigned>(state);
    UpdateKeepAliveTimer();
}

void CMainFrameBase::StopKeepAlive(KEEPALIVE_STATE state) {
    m_keepAliveReasons &= ~(1u << static_cast<unsigned>(state));
    UpdateKeepAliveTimer();
}

void CMainFrameBase::SetKeepAliveState(KEEPALIVE_STATE state) {
    m_keepAliveState = state;
    // A phone that has gone passive no longer needs the device awake for itself; a data
    // connection's own request stays.
    if (state == KEEPALIVE_BUSY)
        m_keepAliveReasons &= ~(1u << static_cast<unsigned>(KEEPALIVE_IDLE));
    UpdateKeepAliveTimer();
}

void CMainFrameBase::UpdateKeepAliveTimer() {
    // The mask is kept even without a window; the next call with one catches up.
    if (!m_hWnd)
        return;
    if (m_keepAliveReasons != 0 && !m_bExited)
        SetTimer(kKeepAliveTimer, kKeepAliveMs);
    else
        KillTimer(kKeepAliveTimer);
}

void CMainFrameBase::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kActionHoldTimer) {
        // A window timer repeats until killed; it goes before the menu opens, so that it cannot
        // fire again while the menu is up.
        KillTimer(kActionHoldTimer);
        OnActionButtonHeld();
        return;
    }
    if (nIDEvent == kKeepAliveTimer) {
        ++m_keepAliveTicks;
        FrameTrace().Output(TRACE_INFO, L"keep-alive %d\n", m_keepAliveTicks);
        return;
    }
    CFrameWnd::OnTimer(nIDEvent);
}

void CMainFrameBase::RecalcLayout(BOOL) {}

bool CMainFrameBase::HoldActionButton(const MSG& msg) {
    // The flag lets the replayed press through; without it the press would be stored again instead
    // of reaching the view.
    if (m_replayingAction || msg.wParam != VK_RETURN ||
        (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP))
        return false;
    // Only the views' keys: a dialog or the settings over the frame keep their own.
    if (!msg.hwnd || (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd)))
        return false;
    if (msg.message == WM_KEYDOWN) {
        // Repeats are swallowed while a press is held back or used up; those of a press that began
        // elsewhere pass.
        if (msg.lParam & kKeyWasDown)
            return m_actionPress.hwnd != nullptr || m_actionUsed;
        m_actionPress = msg;
        m_actionUsed = false;
        SetTimer(kActionHoldTimer, kActionHoldMs, nullptr);
        return true;
    }
    KillTimer(kActionHoldTimer);
    // Copied and cleared before the replay, so that whatever the view does in response finds no
    // press held back.
    MSG press = m_actionPress;
    m_actionPress = MSG{};
    if (m_actionUsed) {
        m_actionUsed = false;
        return true;
    }
    // A short press: the view gets the press now, then the release, as they came.
    if (press.hwnd && ::IsWindow(press.hwnd)) {
        m_replayingAction = true;
        if (!platform::ui::PreTranslate(&press)) {
            ::TranslateMessage(&press);
            ::DispatchMessage(&press);
        }
        m_replayingAction = false;
    }
    // The release itself is not kept: it goes on in the normal way, so the view sees it after the
    // press.
    return false;
}

void CMainFrameBase::OnActionButtonHeld() {
    // The hold counts only if a press is stored and the key is still down, which the high bit of
    // GetKeyState tells.
    if (!m_actionPress.hwnd || !(::GetKeyState(VK_RETURN) & 0x8000) || !CUIManager::m_uimanager)
        return;
    // Set before the menu opens, because a release handled while it is up must already count as
    // used.
    m_actionUsed = true;
    if (!CUIManager::m_uimanager->TrackServiceMenu()) {
        // No menu to open: the press still counts when the button comes up.
        m_actionUsed = false;
        return;
    }
    // The release came while the menu was up and went to it.
    if (!(::GetKeyState(VK_RETURN) & 0x8000)) {
        m_actionUsed = false;
        m_actionPress = MSG{};
    }
}

BOOL CMainFrameBase::PreTranslateMessage(MSG* pMsg) {
    // Key messages that are kept back return here, before the services hear of them.
    if (pMsg && HoldActionButton(*pMsg))
        return TRUE;
    if (pMsg &&
        (pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP || pMsg->message == WM_CHAR)) {
        if (CServiceManager* services = CServiceManager::GetServiceManager())
            services->SignalKeyboardEvent(pMsg->message, static_cast<int>(pMsg->wParam),
                                          static_cast<int>(pMsg->lParam));
    }
    return CFrameWnd::PreTranslateMessage(pMsg);
}

BOOL CMainFrameBase::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT command = LOWORD(wParam);
    // A zero lParam means a menu or an accelerator; a control's notification carries its window
    // there.
    if (command == kOptionsCommand && lParam == 0) {
        if (CUIManager::m_uimanager)
            CUIManager::m_uimanager->ShowSettings();
        return TRUE;
    }
    if (command >= CUIManager::kViewCommandFirst &&
        command < CUIManager::kViewCommandFirst + CServiceManager::kMaxServices && lParam == 0) {
        if (CUIManager::m_uimanager)
            CUIManager::m_uimanager->SwitchView(
                static_cast<int>(command - CUIManager::kViewCommandFirst));
        return TRUE;
    }
    return CFrameWnd::OnCommand(wParam, lParam);
}

LRESULT CMainFrameBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages the frame does not handle itself go to the services that asked for them.
    if (message >= WM_USER) {
        // Notify only informs: default processing follows whatever the services do.
        if (CServiceManager* services = CServiceManager::GetServiceManager())
            services->GetWMBindings()->Notify(static_cast<int>(message), static_cast<UINT>(wParam),
                                              lParam);
    }
    return CFrameWnd::DefWindowProc(message, wParam, lParam);
}

void CMainFrameBase::OnHotKey(UINT nHotKeyId, UINT, UINT) {
    if (CServiceManager* services = CServiceManager::GetServiceManager())
        services->GetHardwareButtons()->Notify(static_cast<int>(nHotKeyId));
}

BOOL CMainFrameBase::OnCopyData(CWnd*, COPYDATASTRUCT* pCopyDataStruct) {
    if (!pCopyDataStruct || pCopyDataStruct->dwData != kCommandLineTag)
        return FALSE;
    std::wstring text;
    // An odd last byte is dropped, so 7 bytes give 3 code units; fewer than 2 bytes leave the text
    // empty, which ProcessCommandLine answers with false.
    if (pCopyDataStruct->lpData && pCopyDataStruct->cbData >= 2)
        text = platform::FromUtf16LeBytes(pCopyDataStruct->lpData, pCopyDataStruct->cbData & ~1u);
    // The sender counts the terminating NUL; a block without one is still taken whole.
    if (const auto end = text.find(L'\0'); end != std::wstring::npos)
        text.resize(end);
    return ProcessCommandLine(CString(text.c_str())) ? TRUE : FALSE;
}

void CMainFrameBase::OnDestroy() {
    // The services hear that the program ends while their views still exist.
    Exit();
    CFrameWnd::OnDestroy();
}

// The default hooks do nothing, so a program overrides those it needs; Initialize does not use the
// number QueryFrameOptions returns.
void CMainFrameBase::FillMenu(CMenu*) {}

int CMainFrameBase::QueryFrameOptions() {
    return 0;
}

void CMainFrameBase::LoadServices() {}

void CMainFrameBase::CheckHardwareButtons() {}
