/*
 * Ties window handles to C++ objects and delivers messages to them; much of the rest forwards to
 * the Win32 function of the same name. CreateEx leaves the object in pendingWnd, the creation hook
 * attaches it, and AfxWndProc then finds it in the permanent map, notes the message for Default()
 * and calls WindowProc. That tries the message map through OnWndMsg and falls back to
 * DefWindowProc. WM_NCDESTROY detaches the object and ends in PostNcDestroy, where it may delete
 * itself. Windows without an object get temporary ones, kept per thread.
 */
#include "platform/ui/Wnd.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/win/WinThread.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

const TCHAR AFX_WND_CLASS[] = L"AfxWnd";

struct CWndAccess {
    static bool& Temporary(CWnd* wnd) { return wnd->m_temporary; }
    static WNDPROC& Super(CWnd* wnd) { return wnd->m_pfnSuper; }
};

namespace {

// Windows with a framework object. Any thread may look a window up (a message sent from
// another thread arrives on the owner thread, but FromHandlePermanent is asked anywhere).
struct PermanentMap {
    std::mutex lock; // guards windows
    std::unordered_map<HWND, CWnd*> windows;
};
// Not destroyed at exit, so windows closed by other static objects' destructors can still be
// looked up.
PermanentMap& permanent() {
    static auto* map = new PermanentMap;
    return *map;
}

// Temporary objects of this thread for windows the framework does not own.
struct TempMap {
    std::unordered_map<HWND, CWnd*> windows;
    // The handles are cleared first so that deleting the objects leaves the windows alone; the
    // framework does not own them.
    ~TempMap() {
        for (auto& [hwnd, wnd] : windows) {
            wnd->m_hWnd = nullptr;
            delete wnd;
        }
    }
};
thread_local TempMap tempMap;

// Messages being handled on this thread, innermost last, for Default().
thread_local std::vector<MSG> currentMessages;

// The object a CreateEx on this thread is creating; the creation hook attaches it.
thread_local CWnd* pendingWnd = nullptr;

void creationHook(HWND hwnd, const CREATESTRUCT*) {
    // The slot is emptied as soon as it is used. A control created during the parent's WM_CREATE
    // by a plain CreateWindowEx then finds null and is not attached to the parent's object.
    CWnd* wnd = std::exchange(pendingWnd, nullptr);
    if (!wnd)
        return;
    wnd->SubclassWindow(hwnd);
}

void registerFrameworkClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = &CWnd::AfxWndProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = AFX_WND_CLASS;
        RegisterClass(&wc);
    });
}

// Searches the map chain for an entry of a kind matched by message and code (reflection).
const AFX_MSGMAP_ENTRY* findCodeEntry(const AFX_MSGMAP* map, UINT_PTR sig, UINT message,
                                      UINT code) {
    // Goes from the most derived class to its bases, so the first match wins and a derived entry
    // hides one in a base. Each table ends with an AfxSig_end entry.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nSig != AfxSig_end;
             ++entry) {
            if (entry->nSig == sig && entry->nMessage == message && entry->nCode == code)
                return entry;
        }
    }
    return nullptr;
}

bool isChildReflected(UINT message) {
    // WM_COMMAND and WM_NOTIFY are not listed because OnCommand and OnNotify offer those to the
    // control themselves.
    switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

// The control a reflected message is about.
HWND reflectedControl(UINT message, WPARAM wParam, LPARAM lParam, HWND self) {
    switch (message) {
    case WM_DRAWITEM:
        return lParam ? reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
        return measure ? ::GetDlgItem(self, static_cast<int>(measure->CtlID)) : nullptr;
    }
    default:
        (void)wParam;
        // For the other messages lParam is the control's handle. It is null when a window's own
        // scroll bar sends WM_HSCROLL or WM_VSCROLL, and then nothing is reflected.
        return reinterpret_cast<HWND>(lParam);
    }
}

} // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Holds the handle without entering it in the permanent map, so the destructor will not destroy
// the window.
CWnd::CWnd(HWND hWnd) : m_hWnd(hWnd) {}

// The derived part is already gone here, so messages sent while the window is destroyed reach only
// CWnd's own virtual functions. A derived class that handles WM_DESTROY has to destroy its window
// in its own destructor or earlier.
CWnd::~CWnd() {
    if (m_temporary || !m_hWnd)
        return;
    const HWND hwnd = m_hWnd;
    // Messages still arriving would reach a dead object: take the window away first.
    if (::IsWindow(hwnd) && FromHandlePermanent(hwnd) == this) {
        ::DestroyWindow(hwnd);
    }
    // WM_NCDESTROY normally clears m_hWnd; a handle still here was never registered, or its
    // messages no longer reach this object.
    if (m_hWnd)
        Detach();
}

HWND CWnd::GetSafeHwnd() const {
    // Callers ask a null pointer too; the volatile keeps the test from being folded away.
    volatile std::uintptr_t self = reinterpret_cast<std::uintptr_t>(this);
    return self == 0 ? nullptr : m_hWnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    auto& map = permanent();
    std::scoped_lock guard(map.lock);
    auto found = map.windows.find(hWnd);
    return found == map.windows.end() ? nullptr : found->second;
}

// Looks for a permanent object, then a temporary one of this thread, then makes one. A temporary
// object is for immediate use: DeleteTempMap, Attach or the clean-up below can delete it, so the
// pointer must not be stored.
CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd))
        return wnd;
    auto found = tempMap.windows.find(hWnd);
    if (found != tempMap.windows.end())
        return found->second;
    // Drop objects of windows that are gone before the map grows.
    for (auto it = tempMap.windows.begin(); it != tempMap.windows.end();) {
        if (!::IsWindow(it->first)) {
            it->second->m_hWnd = nullptr;
            delete it->second;
            it = tempMap.windows.erase(it);
        } else {
            ++it;
        }
    }
    auto* wnd = new CWnd(hWnd);
    wnd->m_temporary = true;
    tempMap.windows.emplace(hWnd, wnd);
    return wnd;
}

void CWnd::DeleteTempMap() {
    for (auto& [hwnd, wnd] : tempMap.windows) {
        wnd->m_hWnd = nullptr;
        delete wnd;
    }
    tempMap.windows.clear();
}

// Keeps the pairing one to one: an object that has a window and a window that has another object
// are both refused, with the reason in GetLastError.
BOOL CWnd::Attach(HWND hWndNew) {
    if (!hWndNew || m_hWnd || !::IsWindow(hWndNew)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& map = permanent();
    {
        std::scoped_lock guard(map.lock);
        // emplace leaves an existing entry as it is, so checking and inserting are one step under
        // the lock and two threads cannot both claim the window.
        auto [it, inserted] = map.windows.emplace(hWndNew, this);
        if (!inserted && it->second != this) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    m_hWnd = hWndNew;
    // A temporary object of this window is no longer the answer to FromHandle.
    auto temp = tempMap.windows.find(hWndNew);
    if (temp != tempMap.windows.end()) {
        temp->second->m_hWnd = nullptr;
        delete temp->second;
        tempMap.windows.erase(temp);
    }
    return TRUE;
}

HWND CWnd::Detach() {
    const HWND hwnd = std::exchange(m_hWnd, nullptr);
    if (hwnd && !m_temporary) {
        auto& map = permanent();
        std::scoped_lock guard(map.lock);
        auto found = map.windows.find(hwnd);
        // Erased only when the entry is this object's; an unregistered wrapper of the same window
        // must not remove the real owner.
        if (found != map.windows.end() && found->second == this)
            map.windows.erase(found);
    }
    return hwnd;
}

// PreSubclassWindow runs with m_hWnd set but before the procedure is exchanged. For a window being
// created, this call comes from the creation hook.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd))
        return FALSE;
    PreSubclassWindow();
    const auto previous = GetWindowLongPtr(hWnd, GWL_WNDPROC);
    // A window of the framework's class already has AfxWndProc. Storing that in m_pfnSuper would
    // make DefWindowProc call it again for the same message without end.
    if (reinterpret_cast<WNDPROC>(previous) != &CWnd::AfxWndProc) {
        ::SetWindowLongPtr(hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc));
        m_pfnSuper = reinterpret_cast<WNDPROC>(previous);
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent || !pParent->m_hWnd)
        return FALSE;
    HWND control = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd && m_pfnSuper) {
        ::SetWindowLongPtr(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        m_pfnSuper = nullptr;
    }
    // Where no procedure was saved, AfxWndProc stays in place; it finds no object after this and
    // passes messages to the system default.
    return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // A null class name means the framework's own class, registered on first need. An override has
    // to call this or set a class itself.
    if (!cs.lpszClass) {
        registerFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID,
                    pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // The rectangle's edges become a position and a size: {10, 20, 110, 50} is 100 by 30 at (10,
    // 20). The control id travels in the menu parameter, as CreateWindowEx expects for a child.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    platform::ui::HwndOf(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
    if (m_hWnd) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    CREATESTRUCT cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    // A refusal still ends in PostNcDestroy, so a class that deletes itself there is released
    // although it never had a window. The caller must not use such an object after FALSE.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    // Saved and put back because creations nest: a WM_CREATE handler may call CreateEx for a child
    // while this one is still inside CreateWindowEx.
    auto previousHook = platform::SetWindowCreationHook(&creationHook);
    CWnd* previousPending = std::exchange(pendingWnd, this);
    HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                 static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                 cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    pendingWnd = previousPending;
    platform::SetWindowCreationHook(previousHook);
    if (!hwnd) {
        const DWORD error = GetLastError();
        // A window that failed in WM_CREATE has been destroyed and detached already.
        if (m_hWnd)
            Detach();
        PostNcDestroy();
        SetLastError(error);
        return FALSE;
    }
    return m_hWnd == hwnd ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    const HWND hwnd = m_hWnd;
    // Noted before the call, since a permanent object may delete itself in PostNcDestroy during
    // it. The test below then stops at this local and does not read m_hWnd of a deleted object.
    const bool permanentObject = FromHandlePermanent(hwnd) == this;
    const BOOL result = ::DestroyWindow(hwnd);
    // A window whose messages never reached this object leaves it attached.
    if (!permanentObject && m_hWnd == hwnd)
        Detach();
    return result;
}

// An override may delete the object here, so callers touch no member afterwards.
void CWnd::PostNcDestroy() {}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hWnd);
    // A window with no object, for example after Detach, gets the system's default handling.
    if (!wnd)
        return ::DefWindowProc(hWnd, message, wParam, lParam);
    // Handlers can send messages that come back here, so this is a stack; the entry pushed last
    // belongs to the handler running now. The time and position are left at zero.
    currentMessages.push_back(MSG{hWnd, message, wParam, lParam, 0, {0, 0}});
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    currentMessages.pop_back();
    // The window is gone: the object lets go of it unless OnNcDestroy did so already.
    if (message == WM_NCDESTROY) {
        // The main window gone ends its thread's message loop.
        CWinThread* thread = AfxGetThread();
        // The object may already have been deleted through OnNcDestroy, so wnd is compared as an
        // address and not followed.
        if (thread && thread->m_pMainWnd == wnd) {
            thread->m_pMainWnd = nullptr;
            ::PostQuitMessage(0);
        }
    }
    // Both places remove the map entry before PostNcDestroy, so this test keeps them from both
    // calling it.
    if (message == WM_NCDESTROY && FromHandlePermanent(hWnd) == wnd) {
        // Cleared so that the object can be used for another window without a stale procedure.
        wnd->m_pfnSuper = nullptr;
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

const MSG* CWnd::GetCurrentMessage() {
    return currentMessages.empty() ? nullptr : &currentMessages.back();
}

// Runs the default handling for the message being handled, with its original parameters; values a
// handler has changed in its own arguments have no effect. Outside a message of this window it
// does nothing and gives 0.
LRESULT CWnd::Default() {
    const MSG* msg = GetCurrentMessage();
    if (!msg || msg->hwnd != m_hWnd)
        return 0;
    // Copied because handling it can push further messages and move the vector's storage.
    const MSG copy = *msg;
    return DefWindowProc(copy.message, copy.wParam, copy.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd)
        return 0;
    // A subclassed control goes on to its former procedure, which does the control's actual work;
    // other windows go to the system.
    if (m_pfnSuper)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Returns TRUE when some handler took the message, with its answer in pResult if that is given.
// FALSE makes WindowProc fall back to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        if (pResult)
            *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header || !OnNotify(wParam, lParam, &result))
            return FALSE;
        if (pResult)
            *pResult = result;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = nullptr;
    // Ids from RegisterWindowMessage are known only at run time, so the map entry cannot hold the
    // number. Its function, called with no object, returns the id instead, and that is compared
    // with the message.
    if (message >= 0xC000 && message <= 0xFFFF) {
        for (const AFX_MSGMAP* map = GetMessageMap(); map && !entry;
             map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
            for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
                if (e->nSig == AfxSig_registered &&
                    static_cast<UINT>(e->pfn(nullptr, 0, 0)) == message) {
                    entry = e;
                    break;
                }
            }
        }
    } else {
        entry = FindMessageEntry(message, AfxSig_msg);
    }
    if (entry) {
        result = entry->pfn(this, wParam, lParam);
        if (pResult)
            *pResult = result;
        return TRUE;
    }
    // Unhandled owner-draw, colour and scroll messages go to the control they are about.
    if (isChildReflected(message)) {
        HWND control = reflectedControl(message, wParam, lParam, m_hWnd);
        CWnd* child = control && control != m_hWnd ? FromHandlePermanent(control) : nullptr;
        if (child && child->OnChildNotify(message, wParam, lParam, &result)) {
            if (pResult)
                *pResult = result;
            return TRUE;
        }
    }
    return FALSE;
}

// The control named in lParam is asked first by reflection; if it declines, the id and code go
// through OnCmdMsg.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nID = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (control) {
        if (control == m_hWnd)
            return FALSE;
        CWnd* child = FromHandlePermanent(control);
        if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
            return TRUE;
        if (nID == 0)
            return FALSE;
    } else {
        // Menus and accelerators have no control and differ in the high word, 0 or 1; both become
        // CN_COMMAND so that one handler serves either. An accelerator's wParam of 0x00010065
        // gives id 101 and CN_COMMAND.
        nCode = CN_COMMAND;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    if (header->hwndFrom && header->hwndFrom != m_hWnd) {
        CWnd* child = FromHandlePermanent(header->hwndFrom);
        if (child && child->OnChildNotify(WM_NOTIFY, 0, lParam, pResult))
            return TRUE;
    }
    LRESULT ignored = 0;
    AFX_NOTIFY notify{pResult ? pResult : &ignored, header};
    // The code is packed with WM_NOTIFY in the high word to keep notifications apart from
    // commands: NM_CLICK, which is -2, has the low word 0xFFFE and becomes 0x004EFFFE.
    return OnCmdMsg(static_cast<UINT>(header->idFrom),
                    static_cast<int>(MAKELONG(LOWORD(header->code), WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Looks in the control's own message map for a reflected entry. For commands and notifications the
// handler's return value decides whether the parent still gets them; for other messages having an
// entry is enough.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        const auto* entry =
            findCodeEntry(GetMessageMap(), AfxSig_cmdReflect, WM_COMMAND, HIWORD(wParam));
        return entry && entry->pfn(this, 0, 0) ? TRUE : FALSE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header)
            return FALSE;
        const auto* entry =
            findCodeEntry(GetMessageMap(), AfxSig_notifyReflect, WM_NOTIFY, LOWORD(header->code));
        if (!entry)
            return FALSE;
        LRESULT ignored = 0;
        AFX_NOTIFY notify{pResult ? pResult : &ignored, header};
        return entry->pfn(this, 0, reinterpret_cast<LPARAM>(&notify)) ? TRUE : FALSE;
    }
    // The offset keeps reflected messages apart from the control's own: a scroll message sent to
    // its parent must not reach its ordinary WM_HSCROLL handler.
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_REFLECT_BASE + message, AfxSig_msg);
    if (!entry)
        return FALSE;
    const LRESULT result = entry->pfn(this, wParam, lParam);
    if (pResult)
        *pResult = result;
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Handles messages until EndModalLoop clears m_modalRunning, then returns the result stored there.
// Nothing here disables the owner; a caller that wants that does it itself.
int CWnd::RunModalLoop(DWORD) {
    m_modalRunning = true;
    m_nModalResult = -1;
    MSG msg{};
    while (ContinueModal()) {
        const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: the loop above ours must see the quit as well.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_modalRunning = false;
            return -1;
        }
        if (got < 0)
            continue;
        if (!platform::ui::PreTranslate(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() {
    return m_modalRunning ? TRUE : FALSE;
}

void CWnd::EndModalLoop(int nResult) {
    // Stored before the flag is cleared, so the loop returns the right value. The loop ends only
    // once the handler that called this returns, so the object must live until then.
    m_nModalResult = nResult;
    if (m_modalRunning) {
        m_modalRunning = false;
        // Wakes the loop if it sleeps in GetMessage.
        ::PostMessage(m_hWnd, WM_NULL, 0, 0);
    }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// Each child gets the message before its own descendants. FromHandle also serves controls that
// have no object, by giving them a temporary one.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessage(child, message, wParam, lParam);
        if (bDeep)
            CWnd::FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::GetDlgItem(int nID, HWND* phWnd) const {
    if (phWnd)
        *phWnd = ::GetDlgItem(m_hWnd, nID);
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

int CWnd::SetDlgCtrlID(int nID) {
    return static_cast<int>(::SetWindowLong(m_hWnd, GWL_ID, nID));
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
    ::SetDlgItemText(m_hWnd, nID, lpszString);
}

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
    return static_cast<int>(::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount));
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
    rString.Empty();
    HWND item = ::GetDlgItem(m_hWnd, nID);
    if (!item)
        return 0;
    CWnd::FromHandle(item)->GetWindowText(rString);
    return rString.GetLength();
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
    ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
    return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    ::CheckDlgButton(m_hWnd, nIDButton, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    return ::IsDlgButtonChecked(m_hWnd, nIDButton);
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
}

int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) {
    // Tries each id in the range, so the buttons' ids should follow one another; 0 means none is
    // checked.
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id))
            return id;
    return 0;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, platform::ui::HwndOf(pWndCtl), bPrevious));
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, platform::ui::HwndOf(pWndCtl), bPrevious));
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return ::KillTimer(m_hWnd, nIDEvent);
}

void CWnd::Invalidate(BOOL bErase) {
    ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
    ::InvalidateRect(m_hWnd, lpRect, bErase);
}

void CWnd::ValidateRect(LPCRECT lpRect) {
    ::ValidateRect(m_hWnd, lpRect);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, void* prgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, static_cast<HRGN>(prgnUpdate), flags);
}

void CWnd::SetRedraw(BOOL bRedraw) {
    ::SendMessage(m_hWnd, WM_SETREDRAW, static_cast<WPARAM>(bRedraw), 0);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (lpRect)
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                   lpRect->bottom - lpRect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, platform::ui::HwndOf(pWndInsertAfter), x, y, cx, cy, nFlags);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    ::GetWindowRect(m_hWnd, lpRect);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    ::ClientToScreen(m_hWnd, lpPoint);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    // RECT is laid out as two points, left and top, then right and bottom, so each corner is
    // converted as a POINT.
    if (!lpRect)
        return;
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
    ::ScreenToClient(m_hWnd, lpPoint);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
    if (!lpRect)
        return;
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

// Centres on the given owner, else the window's owner, else the screen; a child uses its parent
// instead. For 100 by 60 on a 240 by 320 screen the position is (140 / 2, 260 / 2), which is (70,
// 130).
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT mine{};
    ::GetWindowRect(m_hWnd, &mine);
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HWND around = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (GetStyle() & WS_CHILD)
        around = ::GetParent(m_hWnd);
    if (around)
        ::GetWindowRect(around, &area);
    const int width = mine.right - mine.left;
    const int height = mine.bottom - mine.top;
    POINT place{(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
    // A child is placed relative to its parent's client area, so the screen position is converted.
    if (GetStyle() & WS_CHILD)
        ::ScreenToClient(::GetParent(m_hWnd), &place);
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::BringWindowToTop() {
    ::BringWindowToTop(m_hWnd);
}

BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
    ::SetWindowText(m_hWnd, lpszString);
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowText(CString& rString) const {
    const int length = ::GetWindowTextLength(m_hWnd);
    // One extra character for the terminating zero. The text is then cut to what was copied, as it
    // may have changed between the two calls.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    rString = CString(std::move(text));
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLength(m_hWnd);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

CWnd* CWnd::GetActiveWindow() {
    return FromHandle(::GetForegroundWindow());
}

CWnd* CWnd::GetForegroundWindow() {
    return FromHandle(::GetForegroundWindow());
}

CWnd* CWnd::FindWindow(LPCTSTR lpszClassName, LPCTSTR lpszWindowName) {
    return FromHandle(::FindWindow(lpszClassName, lpszWindowName));
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::SetParent(CWnd* pWndNewParent) {
    return FromHandle(::SetParent(m_hWnd, platform::ui::HwndOf(pWndNewParent)));
}

CWnd* CWnd::GetOwner() const {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    // A child has no owner, and its parent is given instead.
    return FromHandle(owner ? owner : ::GetParent(m_hWnd));
}

void CWnd::SetOwner(CWnd* pOwnerWnd) {
    ::SetWindowLongPtr(m_hWnd, GWL_HWNDPARENT,
                       reinterpret_cast<LONG_PTR>(platform::ui::HwndOf(pOwnerWnd)));
}

CWnd* CWnd::GetWindow(UINT nCmd) const {
    return FromHandle(::GetWindow(m_hWnd, nCmd));
}

CWnd* CWnd::GetTopWindow() const {
    return FromHandle(::GetWindow(m_hWnd, GW_CHILD));
}

CWnd* CWnd::GetNextWindow(UINT nFlag) const {
    return FromHandle(::GetWindow(m_hWnd, nFlag));
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND top = m_hWnd;
    // Stops at the first window without WS_CHILD: for a pop-up GetParent returns the owner, and
    // climbing on would leave the window's own tree.
    while (top && (::GetWindowLong(top, GWL_STYLE) & WS_CHILD) && ::GetParent(top))
        top = ::GetParent(top);
    return FromHandle(top);
}

CFrameWnd* CWnd::GetParentFrame() const {
    for (HWND parent = ::GetParent(m_hWnd); parent; parent = ::GetParent(parent)) {
        // Only permanent objects are asked: a temporary one is a plain CWnd and could not pass the
        // cast.
        if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(parent)))
            return frame;
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
    // The window itself counts when it is a frame; nested frames are then followed to the
    // outermost.
    auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(m_hWnd));
    if (!frame)
        frame = GetParentFrame();
    while (frame) {
        CFrameWnd* outer = frame->GetParentFrame();
        if (!outer)
            break;
        frame = outer;
    }
    return frame;
}

BOOL CWnd::IsChild(const CWnd* pWnd) const {
    return ::IsChild(m_hWnd, platform::ui::HwndOf(pWnd));
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    const DWORD style = GetStyle();
    // Removal comes first, so a bit in both masks ends up set: 0x3 with 0x1 removed and 0x5 added
    // gives 0x7.
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed == style)
        return FALSE;
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    // Extra flags such as SWP_FRAMECHANGED are applied through SetWindowPos, with position, size,
    // order and activation left as they are.
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    const DWORD style = GetExStyle();
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed == style)
        return FALSE;
    ::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    // A null font goes out as 0, which asks the control for its default font.
    HFONT font = pFont ? static_cast<HFONT>(pFont->GetSafeHandle()) : nullptr;
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), bRedraw);
}

CFont* CWnd::GetFont() const {
    auto font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    return font ? CFont::FromHandle(font) : nullptr;
}

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) {
    // Most handlers from here on simply pass the message to Default(), so an override that calls
    // its base keeps the normal behaviour. In this one, -1 from the default handling stops the
    // creation.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    // Comes first: the default handling still needs m_hWnd and m_pfnSuper, which are cleared
    // below.
    Default();
    const HWND hwnd = m_hWnd;
    if (hwnd && FromHandlePermanent(hwnd) == this) {
        m_pfnSuper = nullptr;
        Detach();
        // Last, because an override may delete this object.
        PostNcDestroy();
    }
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT) {
    Default();
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
    // The control gets its own say first (reflection), then the original procedure.
    const MSG* msg = GetCurrentMessage();
    // When this handler is in the message map, OnWndMsg counts the message as taken and does not
    // reach its own reflection. That step is repeated here so the control can still choose its
    // brush.
    if (msg && pWnd && pWnd->m_hWnd != m_hWnd) {
        CWnd* child = FromHandlePermanent(pWnd->m_hWnd);
        LRESULT result = 0;
        if (child && child->OnChildNotify(msg->message, msg->wParam, msg->lParam, &result))
            return reinterpret_cast<HBRUSH>(result);
    }
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) {
    Default();
}
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) {
    Default();
}
void CWnd::OnClose() {
    // The system's default for WM_CLOSE destroys the window, so an override that does not call
    // this keeps it open.
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnSettingChange(UINT, LPCTSTR) {
    Default();
}
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}
void CWnd::OnHotKey(UINT, UINT, UINT) {
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnCancelMode() {
    Default();
}
void CWnd::OnSysColorChange() {
    Default();
}
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) {
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnSetText(LPCTSTR) {
    Default();
}

CWnd* platform::ui::detail::WndFromHandle(HWND hwnd) {
    return CWnd::FromHandle(hwnd);
}

CDC* platform::ui::detail::DcFromHandle(void* hdc) {
    return hdc ? CDC::FromHandle(static_cast<HDC>(hdc)) : nullptr;
}

bool platform::ui::detail::ContinueRouting(CCmdUI* cmdUI) {
    return cmdUI && cmdUI->m_bContinueRouting;
}

// TRUE means the message was used up and must be neither translated nor dispatched, as in
// RunModalLoop.
BOOL platform::ui::PreTranslate(MSG* pMsg) {
    if (!pMsg)
        return FALSE;
    if (!pMsg->hwnd) {
        CWinThread* thread = AfxGetThread();
        // Messages posted to the thread have no window to ask, so the thread object decides.
        return thread && thread->PreTranslateMessage(pMsg);
    }
    // From the window the message is for up to its top-level window.
    for (HWND hwnd = pMsg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(pMsg))
            return TRUE;
        // Ends at the first window that is no child. GetParent would go on to a dialog's owner,
        // whose filters would then see the dialog's keys.
        if (!(::GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD))
            break;
    }
    return FALSE;
}

namespace {

struct RegisteredMessages {
    std::mutex lock; // guards names
    std::unordered_map<UINT, std::wstring> names;
};

} // namespace

// Messages between programs need the same id for a name in every program, with no table to
// agree on: the id comes from the name itself (case folded). A second name landing on a taken
// id in this program moves on to the next free one.
UINT RegisterWindowMessage(LPCTSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    constexpr UINT first = 0xC000;
    constexpr UINT count = 0x4000;
    std::uint32_t hash = 2166136261u;
    for (const wchar_t* p = lpString; *p; ++p) {
        // Folded to upper case to agree with EqualNoCase below; names differing only in case thus
        // start at the same id and are found equal.
        hash ^= static_cast<std::uint32_t>(platform::ToUpper(*p));
        hash *= 16777619u;
    }
    static auto* registered = new RegisteredMessages;
    std::scoped_lock guard(registered->lock);
    const std::wstring name(lpString);
    for (UINT step = 0; step < count; ++step) {
        // The low 14 bits of the hash pick the id, and a taken one moves on with wrap-around: a
        // start at 0xFFFF goes to 0xC000 next.
        const UINT id = first + (hash + step) % count;
        auto found = registered->names.find(id);
        if (found == registered->names.end()) {
            registered->names.emplace(id, name);
            return id;
        }
        if (platform::detail::EqualNoCase(found->second, name))
            return id;
    }
    // Reached when all 16384 ids hold other names.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}
