#pragma once

// What every standard control shares: the class names, the common-controls initialisation,
// notifications to the parent (WM_COMMAND and WM_NOTIFY), colouring through WM_CTLCOLOR*, the
// flat look's frames and focus, and the per-window state a control keeps behind its handle.
//
// Every control class is registered process-wide when the library loads, so dialogs built from
// templates find them without a call; InitCommonControls is kept for the code that calls it.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Wnd.h"

#include <string>
#include <type_traits>

// Class names, as templates and CreateWindow callers spell them.
#define WC_STATIC L"STATIC"
#define WC_BUTTON L"BUTTON"
#define WC_EDIT L"EDIT"
#define WC_COMBOBOX L"COMBOBOX"
#define WC_LISTBOX L"LISTBOX"
#define WC_SCROLLBAR L"SCROLLBAR"
#define UPDOWN_CLASS L"msctls_updown32"
#define TRACKBAR_CLASS L"msctls_trackbar32"
#define PROGRESS_CLASS L"msctls_progress32"
#define WC_LISTVIEW L"SysListView32"
#define WC_HEADER L"SysHeader32"
#define WC_TREEVIEW L"SysTreeView32"
#define WC_TABCONTROL L"SysTabControl32"
#define DATETIMEPICK_CLASS L"SysDateTimePick32"
#define MONTHCAL_CLASS L"SysMonthCal32"

#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#endif
#ifndef MAKELPARAM
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#endif

// Common-controls initialisation.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_TOOLTIP_CLASSES 0x00001000
#define ICC_CAPEDIT_CLASS 0x00002000

void InitCommonControls();
// FALSE for a null argument, a wrong dwSize or classes this layer does not know.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* lpInitCtrls);

// The kinds of WM_CTLCOLOR a control asks its parent for, and WM_DRAWITEM's control types.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010

namespace platform::controls {

// The extra window bytes every control class reserves for its state pointer.
constexpr int stateBytes = sizeof(void*);

// Registers a global class whose windows keep a state pointer in their extra bytes.
bool RegisterControlClass(LPCTSTR className, WNDPROC proc, UINT classStyle = CS_DBLCLKS,
                          HBRUSH background = nullptr);

// The state kept behind a control's handle; null before WM_NCCREATE and after WM_NCDESTROY.
template <class State> State* StateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtr(hwnd, 0));
}
// Creates the state on WM_NCCREATE and deletes it on WM_NCDESTROY; answers the state for every
// other message (null for a window that has none).
template <class State> State* TrackState(HWND hwnd, UINT message) {
    if (message == WM_NCCREATE) {
        auto* state = new State();
        SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
        return state;
    }
    auto* state = StateOf<State>(hwnd);
    if (message == WM_NCDESTROY && state) {
        SetWindowLongPtr(hwnd, 0, 0);
        delete state;
        return nullptr;
    }
    return state;
}

// WM_COMMAND (control id, code) to the parent; nothing when there is none.
void NotifyCommand(HWND control, UINT code);
// WM_NOTIFY to the parent with `header` (which may start a larger structure): hwndFrom,
// idFrom and code are filled in. Answers the parent's result, 0 without a parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header);
LRESULT NotifyParent(HWND control, UINT code);

// Asks the parent for the control's colours (WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC ...). The DC
// gets the defaults of that kind first; the parent's brush wins when it answers one.
HBRUSH ControlColour(HWND control, HDC dc, UINT ctlColorMessage);

// The font a control draws with: the one WM_SETFONT gave, or the default GUI font.
HFONT DefaultControlFont();

// The height of a line in `font` (tmHeight) and the width of `text` in it as drawn on the
// window's DC.
int FontLineHeight(HFONT font);
int TextWidthIn(HWND hwnd, HFONT font, LPCTSTR text, int length);

// A rectangle filled with one colour.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);

// The flat look: a one-pixel frame in the window-frame colour, and the dotted focus frame.
void DrawFlatFrame(HDC dc, const RECT& rect);
void DrawFocus(HDC dc, const RECT& rect);
// A small filled triangle pointing up, down, left or right, centred in `rect`.
enum class Arrow { Up, Down, Left, Right };
void DrawArrow(HDC dc, const RECT& rect, Arrow direction, COLORREF colour);

// Messages of one control family sent to a control of another: the family's failure result
// (LB_ERR, CB_ERR, FALSE) in *result and true; false for messages of no family.
bool ForeignControlMessage(UINT message, LRESULT* result);
// What a control's procedure does with a message it does not handle: a foreign family's
// failure result, else DefWindowProc.
LRESULT DefControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The window's text, whole.
std::wstring WindowTextOf(HWND hwnd);
// `text` into a caller's buffer of `size` characters, cut to fit and always ended; nothing
// without a buffer.
void CopyOut(const CString& text, LPWSTR buffer, int size);

// The point of a stylus message, the signed coordinates packed in lParam.
inline POINT PointOf(LPARAM lParam) {
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// True when the window is of the class (names compare without case).
bool IsControlOfClass(HWND hwnd, LPCTSTR className);

// SendMessage with the result as the type the message answers (a handle, a count, a flag).
template <class T = LRESULT>
T SendAs(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    const LRESULT result = ::SendMessage(hwnd, message, wParam, lParam);
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(result);
    else
        return static_cast<T>(result);
}
template <class P> LPARAM AsLParam(P* pointer) {
    return reinterpret_cast<LPARAM>(pointer);
}

// The size of an image list's images; 0 x 0 without a list.
SIZE ImageSize(HIMAGELIST list);

// The image lists a control's wrapper hands out: the CImageList last given for a kind while the
// control still holds its handle, else null. Replacing one answers the wrapper it replaces.
CImageList* KnownImageList(HWND control, UINT getMessage, int kind, CImageList* known);
CImageList* ReplaceImageList(HWND control, UINT getMessage, UINT setMessage, int kind,
                             CImageList*& known, CImageList* list);

// A control's id as its parent knows it.
inline UINT ControlId(HWND control) {
    return static_cast<UINT>(GetDlgCtrlID(control));
}

} // namespace platform::controls
