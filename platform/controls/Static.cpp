/*
 * Draws and serves the static control: text, filled rectangles, frames, icons or bitmaps, as the
 * type bits of the window style select. StaticProc keeps a StaticState for the window, loads an
 * image named in the window text at WM_NCCREATE and paints through Paint, which turns to
 * TextFormat for text and DrawImage for pictures. CStatic's image methods send STM_ messages, and
 * setting an image ends in SetImage, which hands back the replaced handle. Handles that arrive by
 * message are stored as given and are not deleted here, so they must stay valid while the control
 * uses them.
 */
#include "platform/controls/Static.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

namespace {

using namespace platform::controls;

struct StaticState {
    // Null means that Paint uses DefaultControlFont.
    HFONT font = nullptr;
    // The handle carries no type of its own; the window style decides how it is cast, so the two
    // must agree.
    HANDLE image = nullptr; // icon (SS_ICON) or bitmap (SS_BITMAP)
};

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

// Gives 0 by 0 for a null image or a failed query, which SetImage takes as a reason not to resize.
SIZE ImageSize(HANDLE image, bool icon) {
    SIZE size{0, 0};
    if (!image)
        return size;
    HBITMAP bitmap = static_cast<HBITMAP>(image);
    ICONINFO info{};
    if (icon) {
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return size;
        // A monochrome icon has no colour bitmap, so its mask is measured instead.
        bitmap = info.hbmColor ? info.hbmColor : info.hbmMask;
    }
    BITMAP data{};
    if (bitmap && GetObject(bitmap, sizeof data, &data)) {
        size.cx = data.bmWidth;
        // The mask of a monochrome icon stacks two images, so a mask of 32 by 64 means an icon of
        // 32 by 32.
        size.cy = icon && !info.hbmColor ? data.bmHeight / 2 : data.bmHeight;
    }
    return size;
}

void DrawImage(HDC dc, HANDLE image, DWORD style, const RECT& client) {
    const bool icon = (style & SS_TYPEMASK) == SS_ICON;
    const SIZE size = ImageSize(image, icon);
    int x = client.left, y = client.top;
    if (style & SS_CENTERIMAGE) {
        // In a client from 0 to 100, an image 32 wide starts at (0 + 100 - 32) / 2 = 34. A larger
        // image gets a negative offset and is cropped on both sides.
        x = (client.left + client.right - size.cx) / 2;
        y = (client.top + client.bottom - size.cy) / 2;
    }
    if (icon) {
        DrawIcon(dc, x, y, static_cast<HICON>(image));
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    // The bitmap has to be out of the memory DC before that is deleted, so that it can be selected
    // elsewhere again.
    SelectObject(memory, old);
    DeleteDC(memory);
}

UINT TextFormat(DWORD style) {
    UINT format = DT_EXPANDTABS;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    // Without DT_WORDBREAK only line breaks in the text itself start a new line.
    case SS_LEFTNOWORDWRAP:
        format |= DT_LEFT;
        break;
    default:
        format |= DT_LEFT | DT_WORDBREAK;
        break;
    }
    // DT_VCENTER works only together with DT_SINGLELINE, so word wrapping from the switch above is
    // taken out again.
    if (style & SS_CENTERIMAGE)
        format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    return format;
}

void Paint(HWND hwnd, StaticState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const DWORD style = StyleOf(hwnd);
    const DWORD type = style & SS_TYPEMASK;
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    switch (type) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
        // The names are mapped to system colours, so "black", "gray" and "white" follow the user's
        // colour scheme.
        const int colour = type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                           : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                                 : COLOR_WINDOW;
        FillRect(dc, &client, GetSysColorBrush(colour));
        break;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        const int colour = type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                           : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                                  : COLOR_WINDOW;
        // The inside is filled here because WM_ERASEBKGND leaves the background alone; the frame
        // then goes over its edge.
        FillRect(dc, &client, ControlColour(hwnd, dc, WM_CTLCOLORSTATIC));
        FrameRect(dc, &client, GetSysColorBrush(colour));
        break;
    }
    case SS_ICON:
    case SS_BITMAP:
        FillRect(dc, &client, ControlColour(hwnd, dc, WM_CTLCOLORSTATIC));
        DrawImage(dc, state.image, style, client);
        break;
    default: {
        FillRect(dc, &client, ControlColour(hwnd, dc, WM_CTLCOLORSTATIC));
        SetBkMode(dc, TRANSPARENT);
        // Comes after ControlColour so that the gray of a disabled control wins over a text colour
        // set for WM_CTLCOLORSTATIC.
        if (!IsWindowEnabled(hwnd))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        const std::wstring text = WindowTextOf(hwnd);
        RECT area = client;
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area, TextFormat(style));
        break;
    }
    }
    // Drawn last, since the fills above cover the whole client area and would hide the edge.
    if (style & SS_SUNKEN)
        DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Icon and bitmap statics name their image in the window text, as templates give it.
void LoadNamedImage(StaticState& state, const CREATESTRUCT* create) {
    // Other types keep their window text as plain text. Without a name the image stays null until
    // a message sets one.
    const DWORD type = static_cast<DWORD>(create->style) & SS_TYPEMASK;
    if ((type != SS_ICON && type != SS_BITMAP) || !create->lpszName || !*create->lpszName)
        return;
    LPCWSTR name = create->lpszName;
    std::wstring numbered;
    // A number sign marks a resource id: "#101" loads resource 101, while other text is used as
    // the resource name.
    if (name[0] == L'#') {
        numbered = name + 1;
        name = MAKEINTRESOURCE(std::wcstol(numbered.c_str(), nullptr, 10));
    }
    state.image = type == SS_ICON ? static_cast<HANDLE>(LoadIcon(create->hInstance, name))
                                  : static_cast<HANDLE>(LoadBitmap(create->hInstance, name));
}

HANDLE SetImage(HWND hwnd, StaticState& state, HANDLE image) {
    HANDLE previous = state.image;
    state.image = image;
    const DWORD style = StyleOf(hwnd);
    // The control takes the image's size unless it is to be centred or SS_REALSIZEIMAGE is set.
    // Its position stays, and clearing the image leaves the size as it was.
    if (image && !(style & (SS_CENTERIMAGE | SS_REALSIZEIMAGE))) {
        const SIZE size = ImageSize(image, (style & SS_TYPEMASK) == SS_ICON);
        if (size.cx > 0 && size.cy > 0)
            SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<StaticState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    const DWORD style = StyleOf(hwnd);
    switch (message) {
    case WM_NCCREATE:
        // The message still goes on to DefWindowProc, whose result decides whether creation
        // continues.
        LoadNamedImage(*state, reinterpret_cast<const CREATESTRUCT*>(lParam));
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        // Each branch of Paint fills the whole client area, so no erasing is needed.
        return 1;
    case WM_LBUTTONDOWN:
        // Without SS_NOTIFY the click is consumed and the parent hears nothing.
        if (style & SS_NOTIFY)
            NotifyCommand(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY)
            NotifyCommand(hwnd, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (style & SS_NOTIFY)
            NotifyCommand(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETTEXT: {
        // DefWindowProc stores the new text first, since Paint reads it back from the window.
        const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        // The low word of lParam tells whether the caller wants a redraw now.
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETICON:
        // Returns 0 for other types and also when there was no earlier icon, so 0 alone does not
        // show a refusal.
        return (style & SS_TYPEMASK) == SS_ICON
                   ? reinterpret_cast<LRESULT>(
                         SetImage(hwnd, *state, reinterpret_cast<HANDLE>(wParam)))
                   : 0;
    case STM_GETICON:
        return (style & SS_TYPEMASK) == SS_ICON ? reinterpret_cast<LRESULT>(state->image) : 0;
    case STM_SETIMAGE: {
        const DWORD type = style & SS_TYPEMASK;
        // The image kind must match the control's type because the handle is stored untyped; a
        // bitmap in an SS_ICON control would end up in DrawIcon.
        if (!((wParam == IMAGE_ICON && type == SS_ICON) ||
              (wParam == IMAGE_BITMAP && type == SS_BITMAP)))
            return 0;
        return reinterpret_cast<LRESULT>(SetImage(hwnd, *state, reinterpret_cast<HANDLE>(lParam)));
    }
    case STM_GETIMAGE: {
        const DWORD type = style & SS_TYPEMASK;
        if ((wParam == IMAGE_ICON && type == SS_ICON) ||
            (wParam == IMAGE_BITMAP && type == SS_BITMAP))
            return reinterpret_cast<LRESULT>(state->image);
        return 0;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

struct Registration {
    // Runs during static initialization, so the class is registered without an explicit call.
    Registration() { RegisterControlClass(WC_STATIC, StaticProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CStatic, CWnd)

CStatic::~CStatic() = default;

// With SS_ICON or SS_BITMAP, lpszText names the image resource to load and is not drawn as text.
BOOL CStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
    return CWnd::Create(WC_STATIC, lpszText, dwStyle, rect, pParentWnd, nID);
}

// Returns the earlier icon, or null if there was none or the control is not SS_ICON. The control
// may change size to fit the new one.
HICON CStatic::SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon)));
}

HICON CStatic::GetIcon() const {
    return reinterpret_cast<HICON>(SendMessage(STM_GETICON));
}

// Works only on an SS_BITMAP control; on other types the message returns 0 and the image stays as
// it was.
HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
}

HBITMAP CStatic::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
}
