/*
 * Builds dialogs from templates, turns keys into dialog actions and runs modal loops. Each dialog
 * window has a record in one locked table, made on WM_NCCREATE and erased on WM_NCDESTROY, with
 * its procedure, font, default button, remembered focus and result. EndDialog only marks that
 * record; the modal caller then leaves its loop and destroys the window. CDialog creates its
 * window through the same functions but without a procedure: a creation hook attaches the object,
 * whose message map then receives WM_INITDIALOG and the commands.
 */
#include "platform/ui/Dialog.h"

#include "platform/base/Error.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/win/WinThread.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// State of a dialog window beside its extra bytes.
struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    // Where the focus goes when the dialog window itself receives it. The control may have been
    // destroyed since, so WM_SETFOCUS checks it first.
    HWND lastFocus = nullptr;
    UINT defId = IDOK;
};

struct Dialogs {
    std::mutex lock; // guards states
    std::unordered_map<HWND, DialogState> states;
};
Dialogs& dialogs() {
    static auto* instance = new Dialogs;
    return *instance;
}

// The procedure of the dialog being created on this thread, taken on its first message.
thread_local DLGPROC pendingProc = nullptr;

// Runs f on the dialog's record, or on null if it has none, with the table locked. The mutex is
// not recursive, so f must not send messages, set the focus or call withState: these can lead back
// into DefDlgProc, which takes the same lock. Callers copy out what they need and act afterwards;
// the pointer must not be kept.
template <class F> auto withState(HWND hDlg, F&& f) {
    auto& all = dialogs();
    std::scoped_lock guard(all.lock);
    auto found = all.states.find(hDlg);
    return f(found == all.states.end() ? nullptr : &found->second);
}

constexpr int dialogExtraBytes = 32;

void registerDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefDlgProc;
        wc.cbWndExtra = dialogExtraBytes;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = WC_DIALOG;
        RegisterClass(&wc);
    });
}

// Horizontal units are quarters of the base unit, vertical ones eighths. With a base of 6 by 13,
// an x of 10 gives 60 / 4 = 15 and a cy of 16 gives 208 / 8 = 26. Position and size are rounded
// separately and then added, so a control's size does not depend on its place.
RECT dialogUnitsToPixels(short x, short y, short cx, short cy) {
    return RECT{MulDiv(x, kDialogBaseUnitX, 4), MulDiv(y, kDialogBaseUnitY, 8),
                MulDiv(x, kDialogBaseUnitX, 4) + MulDiv(cx, kDialogBaseUnitX, 4),
                MulDiv(y, kDialogBaseUnitY, 8) + MulDiv(cy, kDialogBaseUnitY, 8)};
}

HFONT createDialogFont(const platform::ui::DialogTemplate& t) {
    if (!t.fontFace || !*t.fontFace)
        return nullptr;
    LOGFONT font{};
    // Points to pixels at 96 per inch: the fallback size 8 gives 10.67, rounded to 11. The minus
    // sign asks for character height instead of cell height.
    font.lfHeight = -MulDiv(t.fontSize ? t.fontSize : 8, 96, 72);
    font.lfWeight = FW_NORMAL;
    std::wcsncpy(font.lfFaceName, t.fontFace, LF_FACESIZE - 1);
    return CreateFontIndirect(&font);
}

bool isTabStop(HWND hwnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    // Looks at the control's own style bits, so controls of a dialog that is still hidden count
    // too; the choice of the first focus during creation relies on this.
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

HWND firstTabStop(HWND hDlg) {
    for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (isTabStop(child))
            return child;
    return nullptr;
}

// The direct child of hDlg that holds hwnd.
HWND childOf(HWND hDlg, HWND hwnd) {
    while (hwnd && GetParent(hwnd) != hDlg)
        hwnd = GetParent(hwnd);
    return hwnd;
}

} // namespace

LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_NCCREATE) {
        // Taken and cleared in one step, so that another window of this class created meanwhile
        // does not inherit the procedure.
        DLGPROC proc = std::exchange(pendingProc, nullptr);
        auto& all = dialogs();
        std::scoped_lock guard(all.lock);
        all.states[hDlg].proc = proc;
    }
    DLGPROC proc =
        withState(hDlg, [](DialogState* state) { return state ? state->proc : nullptr; });
    if (proc) {
        // Cleared before each call: a procedure that returns TRUE without setting a result then
        // answers 0, not the value left by an earlier message.
        SetWindowLong(hDlg, DWL_MSGRESULT, 0);
        const INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
        if (handled) {
            switch (Msg) {
            // For these messages the procedure's return value is the answer itself, such as a
            // brush. For the others it only means handled, and the answer lies in DWL_MSGRESULT.
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                return handled;
            default:
                return GetWindowLong(hDlg, DWL_MSGRESULT);
            }
        }
    }
    switch (Msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        // Closing a dialog is its Cancel.
        PostMessage(hDlg, WM_COMMAND, MAKELONG(IDCANCEL, 0),
                    reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        return 0;
    case WM_SETFOCUS: {
        HWND last = withState(hDlg, [](DialogState* s) { return s ? s->lastFocus : nullptr; });
        // The dialog passes the focus on: to the remembered control if it still exists inside the
        // dialog, else to the first tab stop.
        HWND target = last && IsWindow(last) && IsChild(hDlg, last) ? last : firstTabStop(hDlg);
        if (target)
            SetFocus(target);
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word of lParam makes wParam the handle of the control to focus; with zero,
        // wParam is a direction, nonzero for the previous tab stop.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(hDlg, GetFocus(), wParam ? TRUE : FALSE);
        if (target) {
            SetFocus(target);
            withState(hDlg, [&](DialogState* s) {
                if (s)
                    s->lastFocus = target;
                return 0;
            });
        }
        return 0;
    }
    case DM_GETDEFID:
        return MAKELONG(withState(hDlg, [](DialogState* s) { return s ? s->defId : IDOK; }),
                        DC_HASDEFID);
    case DM_SETDEFID:
        withState(hDlg, [&](DialogState* s) {
            if (s)
                s->defId = static_cast<UINT>(wParam);
            return 0;
        });
        return TRUE;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(
            withState(hDlg, [](DialogState* s) { return s ? s->font : nullptr; }));
    case WM_NCDESTROY: {
        // The dialog owns the font made from its template. It is taken out of the record under the
        // lock and deleted after the lock is released.
        HFONT font = nullptr;
        {
            auto& all = dialogs();
            std::scoped_lock guard(all.lock);
            auto found = all.states.find(hDlg);
            if (found != all.states.end()) {
                font = found->second.font;
                all.states.erase(found);
            }
        }
        if (font)
            DeleteObject(font);
        return DefWindowProc(hDlg, Msg, wParam, lParam);
    }
    default:
        return DefWindowProc(hDlg, Msg, wParam, lParam);
    }
}

// Shows a dialog in front with the focus inside it (its controls could not take the focus
// while it was hidden), so that keys reach it.
void platform::ui::detail::ActivateDialog(HWND hDlg) {
    ShowWindow(hDlg, SW_SHOW);
    SetForegroundWindow(hDlg);
    HWND focus = GetFocus();
    // A focus already inside the dialog, perhaps set by its WM_INITDIALOG handler, is kept.
    // Otherwise focusing the dialog leads to WM_SETFOCUS above, which picks the control.
    if (!focus || (focus != hDlg && !IsChild(hDlg, focus)))
        SetFocus(hDlg);
}

// Creates the window hidden, then its font and controls, sends WM_INITDIALOG and shows the dialog
// last. The handler needs its controls to exist already, and the user does not see them being set
// up. Returns null if the window or a control cannot be created, or if the handler destroyed the
// dialog.
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const platform::ui::DialogTemplate* lpTemplate,
                               HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (!lpTemplate || (lpTemplate->itemCount && !lpTemplate->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    registerDialogClass();
    const auto& t = *lpTemplate;
    const DWORD style = t.style & ~WS_VISIBLE;
    const bool child = (style & WS_CHILD) != 0;

    // The template gives the client area; the frame the window layer draws goes around it.
    RECT rect = dialogUnitsToPixels(t.x, t.y, t.cx, t.cy);
    const RECT insets = platform::detail::FrameInsets(style, t.exStyle);
    // Keeps the client area at the template's size: 200 pixels with insets of 2 left and right
    // make a window 204 wide.
    rect.right += insets.left + insets.right;
    rect.bottom += insets.top + insets.bottom;
    if (!child) {
        POINT origin{0, 0};
        // A popup's position counts from the parent's client corner, unless DS_ABSALIGN makes it a
        // screen position. A child dialog already uses its parent's coordinates and skips this
        // block.
        if (hWndParent && !(t.style & DS_ABSALIGN))
            ClientToScreen(hWndParent, &origin);
        OffsetRect(&rect, origin.x, origin.y);
        if (t.style & DS_CENTER) {
            const SIZE screen = platform::ui::ScreenSize();
            const RECT free = platform::ui::FreeArea();
            const LONG width = rect.right - rect.left;
            const LONG height = rect.bottom - rect.top;
            rect.left = (screen.cx - width) / 2;
            // With the free area ending at 300, a height of 100 gives a top of 100. A height of
            // 400 gives 0 and not -50, so the top edge stays on screen.
            rect.top = std::max<LONG>(0, free.bottom - height) / 2;
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
    }

    // DefDlgProc takes this when the first message arrives, which happens inside CreateWindowEx.
    // It is cleared afterwards in case creation failed before that.
    pendingProc = lpDialogFunc;
    HWND hDlg = CreateWindowEx(t.exStyle, WC_DIALOG, t.caption ? t.caption : L"", style, rect.left,
                               rect.top, rect.right - rect.left, rect.bottom - rect.top, hWndParent,
                               nullptr, hInstance, nullptr);
    pendingProc = nullptr;
    if (!hDlg)
        return nullptr;

    HFONT font = createDialogFont(t);
    withState(hDlg, [&](DialogState* s) {
        if (s)
            s->font = font;
        return 0;
    });

    for (std::size_t i = 0; i < t.itemCount; ++i) {
        const auto& item = t.items[i];
        const RECT place = dialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        HWND control = CreateWindowEx(
            item.exStyle, item.className ? item.className : L"", item.text ? item.text : L"",
            item.style | WS_CHILD, place.left, place.top, place.right - place.left,
            place.bottom - place.top, hDlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
            hInstance, nullptr);
        if (!control) {
            // DestroyWindow may change the last error, so the one from the failed control is
            // carried across it.
            const DWORD error = GetLastError();
            DestroyWindow(hDlg);
            SetLastError(error);
            return nullptr;
        }
        if (font)
            SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    HWND focus = firstTabStop(hDlg);
    // The handler is offered the first tab stop. A nonzero answer accepts it; zero means the
    // handler has placed the focus itself. It may also have destroyed windows, hence the IsWindow
    // checks here and below.
    if (SendMessage(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), dwInitParam) && focus &&
        IsWindow(focus)) {
        SetFocus(focus);
        // Remembered even if the hidden control could not take the focus: ActivateDialog gets
        // there later through WM_SETFOCUS.
        withState(hDlg, [&](DialogState* s) {
            if (s)
                s->lastFocus = focus;
            return 0;
        });
    }
    if (IsWindow(hDlg) && (t.style & WS_VISIBLE))
        platform::ui::detail::ActivateDialog(hDlg);
    return IsWindow(hDlg) ? hDlg : nullptr;
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const auto* t =
        platform::ui::FindDialogTemplate(hInstance, platform::ui::ResourceId(lpTemplateName));
    if (!t)
        return nullptr;
    return CreateDialogIndirectParam(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

HWND CreateDialog(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                  DLGPROC lpDialogFunc) {
    return CreateDialogParam(hInstance, lpTemplateName, hWndParent, lpDialogFunc, 0);
}

namespace {

bool dialogEnded(HWND hDlg, INT_PTR* result) {
    return withState(hDlg, [&](DialogState* s) {
        // A dialog without a record has been destroyed. It counts as ended, or a modal loop would
        // wait for it forever; *result then keeps its value.
        if (!s)
            return true;
        if (s->ended && result)
            *result = s->result;
        return s->ended;
    });
}

// The top-level window a modal dialog disables while it runs.
HWND modalOwner(HWND hWndParent) {
    HWND owner = hWndParent;
    // A child window cannot own a popup, so a control or page passed as parent gives way to the
    // top-level window around it.
    while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD))
        owner = GetParent(owner);
    return owner;
}

} // namespace

// Runs the dialog until EndDialog marks it, its window is destroyed or WM_QUIT arrives. Returns
// the value given to EndDialog, -1 if creation failed or WM_QUIT came with no result stored, and 0
// if the window was gone before a result could be read.
INT_PTR DialogBoxIndirectParam(HINSTANCE hInstance, const platform::ui::DialogTemplate* lpTemplate,
                               HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    HWND owner = modalOwner(hWndParent);
    HWND hDlg = CreateDialogIndirectParam(hInstance, lpTemplate, owner, lpDialogFunc, dwInitParam);
    if (!hDlg)
        return -1;
    INT_PTR result = 0;
    // Only an owner that is enabled now is disabled and later enabled again, so a nested dialog
    // does not enable a window that an outer one has blocked.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (!dialogEnded(hDlg, nullptr)) {
        if (ownerWasEnabled)
            EnableWindow(owner, FALSE);
        platform::ui::detail::ActivateDialog(hDlg);
        MSG msg{};
        while (!dialogEnded(hDlg, &result)) {
            const BOOL got = GetMessage(&msg, nullptr, 0, 0);
            if (got == 0) {
                // GetMessage has consumed the WM_QUIT, so it is posted again for the message loop
                // outside this one.
                PostQuitMessage(static_cast<int>(msg.wParam));
                result = -1;
                break;
            }
            if (got < 0)
                continue;
            // IsDialogMessage dispatches what belongs to the dialog; doing it again here would
            // deliver it twice. Messages for the thread's other windows take this branch.
            if (!IsDialogMessage(hDlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        // Comes before DestroyWindow because a disabled owner could not be activated when the
        // dialog goes away.
        if (ownerWasEnabled)
            EnableWindow(owner, TRUE);
    }
    dialogEnded(hDlg, &result);
    DestroyWindow(hDlg);
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const auto* t =
        platform::ui::FindDialogTemplate(hInstance, platform::ui::ResourceId(lpTemplateName));
    if (!t)
        return -1;
    return DialogBoxIndirectParam(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

INT_PTR DialogBox(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                  DLGPROC lpDialogFunc) {
    return DialogBoxParam(hInstance, lpTemplateName, hWndParent, lpDialogFunc, 0);
}

// Stores the result and marks the dialog as ended. The window stays, so the handler that calls
// this can still use its controls until it returns.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    const bool known = withState(hDlg, [&](DialogState* s) {
        if (!s)
            return false;
        s->ended = true;
        s->result = nResult;
        return true;
    });
    if (!known) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Wakes the modal loop if it sleeps.
    PostMessage(hDlg, WM_NULL, 0, 0);
    return TRUE;
}

namespace {

// A child dialog marked as a control parent (a property page) is not a stop itself: its
// controls join the tab order of the dialog holding it, in place.
bool isControlParent(HWND hwnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    return (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && (style & WS_VISIBLE) &&
           !(style & WS_DISABLED);
}

// Collects depth first in sibling order, so a page's controls stand where the page stands. current
// is listed even if hidden or disabled, so that the search knows where to start.
void collectTabItems(HWND parent, HWND current, std::vector<HWND>& items) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (isControlParent(child) && GetWindow(child, GW_CHILD))
            collectTabItems(child, current, items);
        else if (isTabStop(child) || child == current)
            items.push_back(child);
    }
}

} // namespace

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    // The item holding hCtl: hCtl or its nearest ancestor that sits in hDlg or in a control
    // parent of it.
    HWND current = nullptr;
    // From the edit field inside a combo box, for example, this climbs to the combo box. current
    // stays null if hCtl is null or the dialog itself.
    for (HWND at = hCtl; at && at != hDlg && !current; at = GetParent(at)) {
        HWND parent = GetParent(at);
        if (parent && (parent == hDlg || isControlParent(parent)))
            current = at;
    }
    std::vector<HWND> stops;
    collectTabItems(hDlg, current, stops);
    if (stops.empty())
        return nullptr;
    std::size_t at = stops.size();
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == current)
            at = i;
    const std::size_t count = stops.size();
    for (std::size_t step = 1; step <= count; ++step) {
        // Wraps around: with 3 stops, forward from 2 gives (2 + 1) % 3 = 0, and back from 0 gives
        // (0 + 3 - 1) % 3 = 2. With no current item the search starts at the first stop, or at the
        // last when going back. The final step returns to the current item, which is the answer if
        // no other can be used.
        std::size_t index = at == count
                                ? (bPrevious ? count - step : step - 1)
                                : (bPrevious ? (at + count - step) % count : (at + step) % count);
        if (isTabStop(stops[index]))
            return stops[index];
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    // The group: from the nearest WS_GROUP at or before the control to the next one.
    std::vector<HWND> children;
    for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    const HWND current = childOf(hDlg, hCtl);
    std::size_t at = 0;
    for (; at < children.size() && children[at] != current; ++at) {
    }
    if (at == children.size())
        return nullptr;
    std::size_t first = at;
    while (first > 0 && !(GetWindowLong(children[first], GWL_STYLE) & WS_GROUP))
        --first;
    std::size_t last = at + 1;
    while (last < children.size() && !(GetWindowLong(children[last], GWL_STYLE) & WS_GROUP))
        ++last;
    const std::size_t count = last - first;
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t offset = at - first;
        // For a group of children 2 to 5 with the control at 5, one step forward gives 2 + (3 + 1)
        // % 4 = 2, the group's start.
        const std::size_t index =
            first + (bPrevious ? (offset + count - step) % count : (offset + step) % count);
        const DWORD style = static_cast<DWORD>(GetWindowLong(children[index], GWL_STYLE));
        if ((style & WS_VISIBLE) && !(style & WS_DISABLED))
            return children[index];
    }
    return current;
}

// Returns FALSE for a message that is not for the dialog or a window inside it; the caller must
// then dispatch it. TRUE means the message was turned into a dialog action or dispatched here, so
// the caller must not dispatch it again. A case that breaks passes the key to the control as
// usual.
BOOL IsDialogMessage(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !lpMsg->hwnd)
        return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd))
        return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        // Asks the focused control which keys it keeps for itself, as a multi-line edit field may
        // do with Enter. The dialog window itself is not asked.
        const UINT code = static_cast<UINT>(
            lpMsg->hwnd != hDlg ? SendMessage(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam,
                                              reinterpret_cast<LPARAM>(lpMsg))
                                : 0);
        switch (lpMsg->wParam) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
                break;
            SendMessage(hDlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (lpMsg->hwnd == hDlg || (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)))
                break;
            // Arrows move within the control's group, among the controls of its own parent.
            HWND group = GetParent(lpMsg->hwnd);
            const BOOL back = lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP;
            HWND target = group ? GetNextDlgGroupItem(group, lpMsg->hwnd, back) : nullptr;
            if (target && target != lpMsg->hwnd) {
                SendMessage(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), 1);
                // An automatic radio button is checked by reaching it.
                if (SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessage(target, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS)
                break;
            // A focused push button is the one Enter presses.
            if (lpMsg->hwnd != hDlg && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                // Sent to the button's direct parent, which for a button on a page is the page and
                // not hDlg.
                SendMessage(GetParent(lpMsg->hwnd), WM_COMMAND,
                            MAKELONG(GetDlgCtrlID(lpMsg->hwnd), BN_CLICKED),
                            reinterpret_cast<LPARAM>(lpMsg->hwnd));
                return TRUE;
            }
            const LRESULT def = SendMessage(hDlg, DM_GETDEFID, 0, 0);
            const WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            SendMessage(hDlg, WM_COMMAND, MAKELONG(id, 0),
                        reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
            return TRUE;
        }
        case VK_ESCAPE:
            if (code & DLGC_WANTALLKEYS)
                break;
            // The command goes out even if there is no such button, so Escape also cancels a
            // dialog without one.
            SendMessage(hDlg, WM_COMMAND, MAKELONG(IDCANCEL, 0),
                        reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return TRUE;
        default:
            break;
        }
    }
    TranslateMessage(lpMsg);
    DispatchMessage(lpMsg);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessage(item, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCTSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowText(item, lpString ? lpString : L"") : FALSE;
}

UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPTSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0)
        return 0;
    lpString[0] = L'\0';
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? static_cast<UINT>(GetWindowText(item, lpString, nMaxCount)) : 0;
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    const std::wstring text =
        bSigned ? std::to_wstring(static_cast<int>(uValue)) : std::to_wstring(uValue);
    return SetDlgItemText(hDlg, nIDDlgItem, text.c_str());
}

// Reads a whole decimal number with blanks allowed around it. Every refusal returns 0, so only
// *lpTranslated tells it from a real zero: it is set to FALSE first and to TRUE once all checks
// have passed.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated)
        *lpTranslated = FALSE;
    TCHAR buffer[64] = {};
    if (!GetDlgItem(hDlg, nIDDlgItem))
        return 0;
    GetDlgItemText(hDlg, nIDDlgItem, buffer, 64);
    const wchar_t* p = buffer;
    while (*p == L' ' || *p == L'\t')
        ++p;
    bool negative = false;
    if (*p == L'-' && bSigned) {
        negative = true;
        ++p;
    } else if (*p == L'+') {
        ++p;
    }
    if (*p < L'0' || *p > L'9')
        return 0;
    unsigned long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - L'0');
        // Tested after each digit, so even a long row of digits cannot overflow the 64-bit value.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    if (*p)
        return 0;
    // The negative side reaches one further: -2147483648 passes, 2147483648 does not. A negative
    // number is returned as its bit pattern, -5 as 0xFFFFFFFB, for the caller to cast to int.
    if (bSigned && (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull))
        return 0;
    if (lpTranslated)
        *lpTranslated = TRUE;
    return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND item = GetDlgItem(hDlg, nIDButton);
    if (!item)
        return FALSE;
    SendMessage(item, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    return static_cast<UINT>(SendDlgItemMessage(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    // Ids in the range that the dialog lacks are passed over. A check id outside the range leaves
    // the whole group unchecked.
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        SendDlgItemMessage(hDlg, id, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : 0, 0);
    return TRUE;
}

// The framework's dialog.

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

const platform::ui::DialogTemplate* CDialog::FindTemplate() const {
    // A template given directly, through CreateIndirect or InitModalIndirect, takes precedence
    // over the resource name.
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    const UINT id = platform::ui::ResourceId(m_lpszTemplateName);
    if (!id) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return platform::ui::FindDialogTemplate(nullptr, id);
}

HWND platform::ui::detail::CreateDialogFor(CWnd* wnd,
                                           const platform::ui::DialogTemplate* dialogTemplate,
                                           HWND parent) {
    if (!wnd || !dialogTemplate)
        return nullptr;
    // The hook captures nothing, so the object reaches it through the thread's pending slot.
    // Attaching during creation lets the object's message map see WM_INITDIALOG, which is sent
    // before CreateDialogIndirectParam returns.
    auto previousHook = platform::SetWindowCreationHook([](HWND hwnd, const CREATESTRUCT* create) {
        // Only the dialog window itself: its controls are created after it has taken the object.
        if (create && create->lpszClass &&
            platform::detail::EqualNoCase(create->lpszClass, WC_DIALOG)) {
            if (CWnd* dialog = platform::ui::detail::TakePendingDialog())
                dialog->SubclassWindow(hwnd);
        }
    });
    SetPendingDialog(wnd);
    HWND hwnd =
        CreateDialogIndirectParam(AfxGetResourceHandle(), dialogTemplate, parent, nullptr, 0);
    // The slot and the previous hook are restored whether or not creation worked; otherwise a
    // later dialog on this thread could be attached to wnd.
    SetPendingDialog(nullptr);
    platform::SetWindowCreationHook(previousHook);
    // Creation can fail after the hook has run; the object then lets go of the handle of a
    // destroyed window.
    if (!hwnd && wnd->m_hWnd)
        wnd->Detach();
    return hwnd && wnd->m_hWnd == hwnd ? hwnd : nullptr;
}

BOOL CDialog::CreateFromTemplate(const platform::ui::DialogTemplate* dialogTemplate, HWND parent) {
    return platform::ui::detail::CreateDialogFor(this, dialogTemplate, parent) ? TRUE : FALSE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    return CreateFromTemplate(FindTemplate(), platform::ui::HwndOf(m_pParentWnd));
}

BOOL CDialog::CreateIndirect(const platform::ui::DialogTemplate* lpDialogTemplate,
                             CWnd* pParentWnd) {
    m_lpDialogTemplate = lpDialogTemplate;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    return CreateFromTemplate(lpDialogTemplate, platform::ui::HwndOf(m_pParentWnd));
}

BOOL CDialog::InitModalIndirect(const platform::ui::DialogTemplate* lpDialogTemplate,
                                CWnd* pParentWnd) {
    m_lpDialogTemplate = lpDialogTemplate;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    return lpDialogTemplate ? TRUE : FALSE;
}

// Runs the dialog and returns the value given to EndDialog, or -1 without a template or window.
// The window is destroyed before the return, so callers read the results from members filled by
// UpdateData, not from controls.
INT_PTR CDialog::DoModal() {
    const auto* dialogTemplate = FindTemplate();
    if (!dialogTemplate)
        return -1;
    HWND parent = m_pParentWnd ? platform::ui::HwndOf(m_pParentWnd) : nullptr;
    if (!parent) {
        CWinThread* thread = AfxGetThread();
        CWnd* main = thread ? thread->GetMainWnd() : nullptr;
        parent = main ? platform::ui::HwndOf(main) : nullptr;
    }
    parent = modalOwner(parent);
    // Read before creation and remembered, so that a parent already disabled by someone else stays
    // disabled afterwards.
    const bool parentWasEnabled = parent && ::IsWindowEnabled(parent);
    // Set before the window exists: OnInitDialog may already end the dialog.
    m_modalRunning = true;
    m_nModalResult = -1;
    if (!CreateFromTemplate(dialogTemplate, parent)) {
        m_modalRunning = false;
        return -1;
    }
    if (parentWasEnabled)
        ::EnableWindow(parent, FALSE);
    // Skipped if the dialog was ended while it was being created.
    if (m_modalRunning) {
        platform::ui::detail::ActivateDialog(m_hWnd);
        RunModalLoop();
    }
    // The parent must be enabled before the dialog is hidden and destroyed, or the activation
    // could pass to some other window.
    if (parentWasEnabled)
        ::EnableWindow(parent, TRUE);
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        DestroyWindow();
    }
    if (parent && ::IsWindow(parent))
        ::SetForegroundWindow(parent);
    return m_nModalResult;
}

// Marks the window's record and stops this object's modal loop if one runs. The window is not
// destroyed here: DoModal does that after its loop, while a modeless dialog stays open until other
// code destroys it.
void CDialog::EndDialog(int nResult) {
    if (m_hWnd)
        ::EndDialog(m_hWnd, nResult);
    if (m_modalRunning)
        EndModalLoop(nResult);
    else
        m_nModalResult = nResult;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // A failed exchange leaves the controls as they are; the dialog still opens.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange keeps the dialog open, so the user can correct the entry.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::NextDlgCtrl() const {
    ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
    ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (pWndCtrl && pWndCtrl->m_hWnd)
        ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), 1);
}

void CDialog::SetDefID(UINT nID) {
    ::SendMessage(m_hWnd, DM_SETDEFID, nID, 0);
}

DWORD CDialog::GetDefID() const {
    return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0));
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
    ::MapDialogRect(m_hWnd, lpRect);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || !m_hWnd)
        return FALSE;
    // Only key messages go through IsDialogMessage, which also dispatches them; its TRUE tells the
    // caller to leave them alone.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST)
        return ::IsDialogMessage(m_hWnd, pMsg);
    return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // Commands a dialog does not handle go to its owner's chain when that is a frame.
    return FALSE;
}

namespace {
// One slot per thread, so dialogs created at the same time on two threads cannot get each other's
// object.
thread_local CWnd* pendingDialog = nullptr;
} // namespace

CWnd* platform::ui::detail::TakePendingDialog() {
    // Emptied by the first take, so a further dialog window created within the same call finds
    // null and is not attached to the same object.
    return std::exchange(pendingDialog, nullptr);
}

void platform::ui::detail::SetPendingDialog(CWnd* dialog) {
    pendingDialog = dialog;
}
