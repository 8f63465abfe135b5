/*
 * Holds the helpers that controls share: class registration, notifications to the parent, colours,
 * font measuring, small drawing routines, image list bookkeeping and the last stop for unhandled
 * messages. A control registers its procedure through RegisterControlClass, reports events with
 * NotifyCommand or NotifyParent, and ends its message switch in DefControlProc. The helpers keep
 * no state between calls; what has to be remembered is held by the caller or the window.
 */
#include "platform/controls/ControlSupport.h"

#include "platform/base/Error.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <cwctype>

namespace {

// Message ranges of the control families.
constexpr UINT editFirst = 0x00B0, editLast = 0x00DA;
// Both ends of each range belong to it.
constexpr UINT scrollFirst = 0x00E0, scrollLast = 0x00EA;
constexpr UINT buttonFirst = 0x00F0, buttonLast = 0x00F7;
constexpr UINT comboFirst = 0x0140, comboLast = 0x0166;
constexpr UINT staticFirst = 0x0170, staticLast = 0x0173;
constexpr UINT listFirst = 0x0180, listLast = 0x01A8;
constexpr LRESULT familyError = -1; // LB_ERR and CB_ERR

// InitCommonControlsEx refuses class flags outside this set.
constexpr DWORD knownClasses = ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_COOL_CLASSES |
                               ICC_INTERNET_CLASSES | ICC_TOOLTIP_CLASSES | ICC_CAPEDIT_CLASS;

} // namespace

// Nothing to do: a control class registers itself during static initialisation, as the combo box
// does.
void InitCommonControls() {}

// Only checks the request. A null pointer, a wrong dwSize or an unknown flag fails with
// ERROR_INVALID_PARAMETER; nothing is created or registered.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* lpInitCtrls) {
    if (!lpInitCtrls || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX) ||
        (lpInitCtrls->dwICC & ~knownClasses) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace platform::controls {

// Every window of the class gets stateBytes extra bytes. CS_GLOBALCLASS makes the class usable
// from other modules as well. False means registration failed, for instance because the name is
// taken.
bool RegisterControlClass(LPCTSTR className, WNDPROC proc, UINT classStyle, HBRUSH background) {
    WNDCLASS windowClass{};
    windowClass.style = classStyle | CS_GLOBALCLASS;
    windowClass.lpfnWndProc = proc;
    windowClass.cbWndExtra = stateBytes;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    return RegisterClass(&windowClass) != 0;
}

// SendMessage returns only after the parent has handled the code, and its handler may change or
// even destroy the control. Callers should not rely on earlier checks afterwards.
void NotifyCommand(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent)
        return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(ControlId(control), code),
                reinterpret_cast<LPARAM>(control));
}

// Fills in the three header fields and returns the parent's answer, or 0 without a parent. The
// header may be the start of a larger structure, which the parent can read and write until the
// call returns.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
    HWND parent = GetParent(control);
    if (!parent || !header)
        return 0;
    header->hwndFrom = control;
    header->idFrom = ControlId(control);
    header->code = code;
    return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

LRESULT NotifyParent(HWND control, UINT code) {
    NMHDR header{};
    return NotifyParent(control, code, &header);
}

// Sets default colours in the DC, then asks the parent, which may replace them or supply a brush.
// That order matters: defaults set afterwards would undo the parent's choice. Edit and list box
// messages take the default window colours. The brush belongs to the parent or the system, so
// callers must not delete it.
HBRUSH ControlColour(HWND control, HDC dc, UINT ctlColorMessage) {
    int text = COLOR_WINDOWTEXT;
    int back = COLOR_WINDOW;
    switch (ctlColorMessage) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
        text = COLOR_WINDOWTEXT;
        back = COLOR_STATIC;
        break;
    case WM_CTLCOLORBTN:
        text = COLOR_BTNTEXT;
        back = COLOR_BTNFACE;
        break;
    case WM_CTLCOLORSCROLLBAR:
        text = COLOR_BTNTEXT;
        back = COLOR_SCROLLBAR;
        break;
    default:
        break;
    }
    SetTextColor(dc, GetSysColor(text));
    SetBkColor(dc, GetSysColor(back));
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(control))
        brush = reinterpret_cast<HBRUSH>(SendMessage(parent, ctlColorMessage,
                                                     reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(control)));
    return brush ? brush : GetSysColorBrush(back);
}

// A stock object, which needs no deleting.
HFONT DefaultControlFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Measures in a memory DC, so no window is needed. The result is 0 if the metrics cannot be read,
// so callers that divide by it need a minimum.
int FontLineHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, old);
    DeleteDC(dc);
    return metrics.tmHeight;
}

// length counts characters, so the text need not be terminated.
int TextWidthIn(HWND hwnd, HFONT font, LPCTSTR text, int length) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void DrawFlatFrame(HDC dc, const RECT& rect) {
    FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
}

// DrawFocusRect inverts pixels: drawing the same rectangle a second time removes it.
void DrawFocus(HDC dc, const RECT& rect) {
    DrawFocusRect(dc, &rect);
}

// Centres the arrow in rect, building it from strips 1, 3, 5 and 7 pixels long, starting at the
// tip.
void DrawArrow(HDC dc, const RECT& rect, Arrow direction, COLORREF colour) {
    // A triangle of rows shrinking by one pixel on each side: 4 rows, 7 pixels wide at the base.
    constexpr int rows = 4;
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    HBRUSH brush = CreateSolidBrush(colour);
    for (int row = 0; row < rows; ++row) {
        const int half = row;
        RECT line{};
        switch (direction) {
        case Arrow::Up:
            line = {cx - half, cy - rows / 2 + row, cx + half + 1, cy - rows / 2 + row + 1};
            break;
        case Arrow::Down:
            // With the centre at (50, 10), row 0 is the single tip pixel at y 11 and row 3 is the
            // base at y 8, from x 47 up to but not including 54.
            line = {cx - half, cy + rows / 2 - row - 1, cx + half + 1, cy + rows / 2 - row};
            break;
        // For the sideways arrows the strips are columns instead of rows.
        case Arrow::Left:
            line = {cx - rows / 2 + row, cy - half, cx - rows / 2 + row + 1, cy + half + 1};
            break;
        case Arrow::Right:
            line = {cx + rows / 2 - row - 1, cy - half, cx + rows / 2 - row, cy + half + 1};
            break;
        }
        FillRect(dc, &line, brush);
    }
    DeleteObject(brush);
}

// One extra character makes room for the terminator. The string is then cut to what was really
// copied, since the reported length may be larger.
std::wstring WindowTextOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(std::max(0, GetWindowTextLength(hwnd))) + 1, L'\0');
    const int copied = GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return text;
}

// Cuts the text to fit and always terminates it: "Monday" into a buffer of 4 becomes "Mon". A null
// buffer or a size of 0 or less is left alone.
void CopyOut(const CString& text, LPWSTR buffer, int size) {
    if (!buffer || size <= 0)
        return;
    const int count = std::min(text.GetLength(), size - 1);
    std::copy_n(static_cast<LPCTSTR>(text), count, buffer);
    buffer[count] = L'\0';
}

// A null list has size 0 by 0.
SIZE ImageSize(HIMAGELIST list) {
    int width = 0, height = 0;
    if (list)
        ImageList_GetIconSize(list, &width, &height);
    return {width, height};
}

// The control knows only a handle, while callers want the CImageList object they passed in. The
// remembered object is returned only if its handle is still the one in use; the list may have been
// changed by a direct message.
CImageList* KnownImageList(HWND control, UINT getMessage, int kind, CImageList* known) {
    HIMAGELIST current = SendAs<HIMAGELIST>(control, getMessage, static_cast<WPARAM>(kind));
    return known && known->GetSafeHandle() == current ? known : nullptr;
}

// The previous object has to be looked up before the new list is set, or its handle would no
// longer match. It is returned, not destroyed.
CImageList* ReplaceImageList(HWND control, UINT getMessage, UINT setMessage, int kind,
                             CImageList*& known, CImageList* list) {
    CImageList* previous = KnownImageList(control, getMessage, kind, known);
    SendAs(control, setMessage, static_cast<WPARAM>(kind),
           reinterpret_cast<LPARAM>(list ? list->GetSafeHandle() : nullptr));
    known = list;
    return previous;
}

// Compares without regard to case, as window class names are.
bool IsControlOfClass(HWND hwnd, LPCTSTR className) {
    if (!hwnd || !className)
        return false;
    wchar_t name[64] = {};
    if (GetClassName(hwnd, name, 64) <= 0)
        return false;
    const wchar_t* a = name;
    const wchar_t* b = className;
    for (; *a && *b; ++a, ++b)
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    // Equal only if both names ended together, so "BUTTON" does not match "BUTTONS".
    return *a == *b;
}

// Answers messages in the control ranges that the receiving control did not handle: -1 for combo
// and list messages, 0 for the rest. When it returns false, result is untouched.
bool ForeignControlMessage(UINT message, LRESULT* result) {
    auto within = [message](UINT first, UINT last) { return message >= first && message <= last; };
    if (within(comboFirst, comboLast) || within(listFirst, listLast)) {
        *result = familyError;
        return true;
    }
    if (within(editFirst, editLast) || within(scrollFirst, scrollLast) ||
        within(buttonFirst, buttonLast) || within(staticFirst, staticLast)) {
        *result = FALSE;
        return true;
    }
    return false;
}

// A list message sent to a combo, for example, ends here and gives -1, where DefWindowProc would
// give 0, which reads as a valid index.
LRESULT DefControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (ForeignControlMessage(message, &result))
        return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
