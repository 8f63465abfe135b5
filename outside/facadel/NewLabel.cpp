/*
 * Draws a static control's text and background itself and keeps the label's logical text apart
 * from the window text. m_strText is what callers set and read; the window text is what is drawn,
 * so it may be the vertical form or empty while flashing. Setters update members, push the text or
 * font to the window and invalidate it, and OnPaint then draws from that state. While m_bGuard is
 * set, text and font messages go to the static's own handling; otherwise the label answers them
 * from its members.
 */
#include "outside/facadel/NewLabel.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resource.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cwctype>

IMPLEMENT_DYNAMIC(CNewLabel, CStatic)

BEGIN_MESSAGE_MAP(CNewLabel, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_WM_ENABLE()
ON_MESSAGE(WM_SETTEXT, &CNewLabel::OnSetTextMessage)
ON_MESSAGE(WM_GETTEXT, &CNewLabel::OnGetTextMessage)
ON_MESSAGE(WM_GETTEXTLENGTH, &CNewLabel::OnGetTextLengthMessage)
ON_MESSAGE(WM_SETFONT, &CNewLabel::OnSetFontMessage)
END_MESSAGE_MAP()

namespace {
// What the window text of an existing static may give the label.
constexpr int kMaxAdoptedText = 512;
constexpr int kNormalWeight = 400;
} // namespace

CNewLabel::CNewLabel()
    : m_crBackground(GetSysColor(COLOR_BTNFACE)), m_crTextBackground(GetSysColor(COLOR_BTNFACE)),
      m_crText(GetSysColor(COLOR_WINDOWTEXT)), m_crHighlight(GetSysColor(COLOR_HIGHLIGHT)),
      m_crSavedText(GetSysColor(COLOR_WINDOWTEXT)) {
    // The system font's description is the starting point for later font setters. No window exists
    // yet, so RebuildFont only creates the font here and does not send it.
    RebuildBrush();
    if (HGDIOBJ system = GetStockObject(SYSTEM_FONT))
        GetObject(system, sizeof(m_lf), &m_lf);
    RebuildFont();
}

CNewLabel::~CNewLabel() = default;

BOOL CNewLabel::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                       UINT nID) {
    if (!CStatic::Create(lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // Text given at creation does not arrive as WM_SETTEXT, so it has to be read back from the
    // window.
    Adopt();
    return TRUE;
}

// Covers a static that already exists, such as one from a dialog template, whose style and text
// become the label's.
void CNewLabel::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    Adopt();
}

void CNewLabel::Adopt() {
    // Without SS_NOTIFY a static is transparent to the mouse and OnMouseMove would not be reached.
    ModifyStyle(0, SS_NOTIFY);
    const DWORD style = GetStyle();
    const DWORD kind = style & SS_TYPEMASK;
    m_nAlignment = kLeft | kTop;
    if (kind == SS_CENTER)
        m_nAlignment = kCenter | kTop;
    else if (kind == SS_RIGHT)
        m_nAlignment = kRight | kTop;
    // Replaces only the vertical part: SS_CENTER gives 2 | 8 = 10, and with SS_CENTERIMAGE this
    // becomes (10 & 7) | 16 = 18.
    if (style & SS_CENTERIMAGE)
        m_nAlignment = (m_nAlignment & kHorzMask) | kVCenter;
    // Unguarded, GetWindowText would be answered from m_strText, which does not hold the window's
    // text yet.
    m_bGuard = true;
    CString text;
    GetWindowText(text);
    m_bGuard = false;
    m_strText = text.Left(kMaxAdoptedText);
}

// Writes the window text without touching m_strText. The guard sends the resulting WM_SETTEXT to
// the static; otherwise OnSetTextMessage would take the vertical or empty form for the label's new
// text. Without a window nothing happens.
void CNewLabel::SetWindowTextGuarded(const CString& text) {
    if (!m_hWnd)
        return;
    m_bGuard = true;
    SetWindowText(text);
    m_bGuard = false;
}

CString CNewLabel::GetShownText() const {
    if (!m_hWnd)
        return CString();
    // The read goes through this label's own message handlers, so the guard has to be raised even
    // in a const method.
    auto* self = const_cast<CNewLabel*>(this);
    self->m_bGuard = true;
    CString text;
    GetWindowText(text);
    self->m_bGuard = false;
    return text;
}

// Text set from outside becomes the logical text, with a null pointer counting as empty, and the
// window receives its shown form. The guarded call comes back into this handler once and ends in
// Default.
LRESULT CNewLabel::OnSetTextMessage(WPARAM, LPARAM lParam) {
    if (m_bGuard)
        return Default();
    m_strText = lParam ? CString(reinterpret_cast<LPCTSTR>(lParam)) : CString();
    SetWindowTextGuarded(m_bVerticalText ? VerticalForm(m_strText) : m_strText);
    Redraw();
    return TRUE;
}

LRESULT CNewLabel::OnGetTextMessage(WPARAM wParam, LPARAM lParam) {
    if (m_bGuard)
        return Default();
    auto* buffer = reinterpret_cast<LPTSTR>(lParam);
    const int capacity = static_cast<int>(wParam);
    if (!buffer || capacity <= 0)
        return 0;
    // The capacity includes the terminator: "Hello" with capacity 4 is copied as "Hel" plus the
    // null, and 3 is returned.
    const int count = std::min(m_strText.GetLength(), capacity - 1);
    std::copy_n(static_cast<LPCTSTR>(m_strText), count, buffer);
    buffer[count] = L'\0';
    return count;
}

LRESULT CNewLabel::OnGetTextLengthMessage(WPARAM, LPARAM) {
    if (m_bGuard)
        return Default();
    // Must match what OnGetTextMessage copies, not what is shown: a vertical "Hi" has 3 characters
    // in the window but 2 here.
    return m_strText.GetLength();
}

// "abc" becomes a, b and c with two line feeds between them, 5 characters in all. Empty text and a
// single character come back unchanged, so OnPaint treats them as one line.
CString CNewLabel::VerticalForm(const CString& text) {
    CString vertical;
    for (int index = 0; index < text.GetLength(); ++index) {
        if (index > 0)
            vertical += L'\n';
        vertical += text[index];
    }
    return vertical;
}

void CNewLabel::Redraw(bool erase) {
    if (m_hWnd)
        Invalidate(erase ? TRUE : FALSE);
}

// Makes m_font anew from m_lf, the description the font setters edit. The old font is deleted
// first because a CFont holds one handle at a time.
void CNewLabel::RebuildFont() {
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&m_lf);
    if (m_hWnd) {
        // SetFont sends WM_SETFONT to this same window; without the guard OnSetFontMessage would
        // call RebuildFont again without end.
        m_bGuard = true;
        SetFont(&m_font, FALSE);
        m_bGuard = false;
    }
}

LRESULT CNewLabel::OnSetFontMessage(WPARAM wParam, LPARAM lParam) {
    if (m_bGuard)
        return Default();
    // A font given from outside (a dialog's font) becomes the label's font description.
    LOGFONT given{};
    // Only the description is copied, so the label keeps no hold on the sender's font. A null or
    // unreadable font leaves the current one in place.
    if (wParam && GetObject(reinterpret_cast<HGDIOBJ>(wParam), sizeof(given), &given)) {
        m_lf = given;
        RebuildFont();
    }
    if (lParam)
        Redraw();
    return 0;
}

void CNewLabel::RebuildBrush() {
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(m_crBackground);
}

CNewLabel& CNewLabel::SetText(const CString& text) {
    m_strText = text;
    // A tick already queued must not bring the saved text back over this one.
    m_bTempText = false;
    if (m_hWnd)
        KillTimer(kTempTextTimer);
    SetWindowTextGuarded(m_bVerticalText ? VerticalForm(text) : text);
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetTempText(const CString& text, UINT ms) {
    // Taken before SetText, which overwrites m_strText and clears m_bTempText; the flag is
    // therefore set again afterwards. Without a window no timer runs and the text stays until it
    // is replaced.
    const CString saved = m_strText;
    SetText(text);
    m_strSavedText = saved;
    m_bTempText = true;
    if (m_hWnd)
        SetTimer(kTempTextTimer, ms);
    return *this;
}

CNewLabel& CNewLabel::FlashText(bool on, UINT ms) {
    // Flashing in progress is first wound back to visible text, so a restart with another interval
    // begins with the text shown and switching off cannot leave it blank. The timer needs a
    // window: without one only the flag is set.
    if (m_bFlashText) {
        if (m_hWnd)
            KillTimer(kFlashTextTimer);
        SetWindowTextGuarded(m_bVerticalText ? VerticalForm(m_strText) : m_strText);
        m_bFlashTextPhase = false;
        Redraw();
    }
    m_bFlashText = on;
    if (on && m_hWnd)
        SetTimer(kFlashTextTimer, ms);
    return *this;
}

CNewLabel& CNewLabel::FlashBackground(bool on, UINT ms) {
    if (m_bFlashBackground && m_hWnd)
        KillTimer(kFlashBackgroundTimer);
    // The phase is reset only when flashing stops; a restart carries on from the colour now shown.
    if (m_bFlashBackground && !on) {
        m_bFlashBackgroundPhase = false;
        Redraw(true);
    }
    m_bFlashBackground = on;
    if (on && m_hWnd)
        SetTimer(kFlashBackgroundTimer, ms);
    return *this;
}

CNewLabel& CNewLabel::SetBkColor(COLORREF colour) {
    m_crBackground = colour;
    m_bDefaultBackground = false;
    RebuildBrush();
    Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::SetDefaultBkColor() {
    m_crBackground = GetSysColor(COLOR_BTNFACE);
    m_bDefaultBackground = true;
    RebuildBrush();
    Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::SetTextBackColor(COLORREF colour) {
    m_crTextBackground = colour;
    m_bDefaultTextBackground = false;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetDefaultTextBackColor() {
    m_crTextBackground = GetSysColor(COLOR_BTNFACE);
    m_bDefaultTextBackground = true;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetTextColor(COLORREF colour) {
    m_crText = colour;
    // The second copy is what UseHighLighting(false) puts back, so both must change together.
    m_crSavedText = colour;
    m_bDefaultText = false;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetDefaultTextColor() {
    m_crText = GetSysColor(COLOR_WINDOWTEXT);
    m_crSavedText = m_crText;
    m_bDefaultText = true;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetHighLightColor(COLORREF colour) {
    m_crHighlight = colour;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetFontBold(bool on) {
    // Switching bold off sets weight 400, whatever weight the font had before.
    m_lf.lfWeight = on ? FW_BOLD : kNormalWeight;
    RebuildFont();
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetFontItalic(bool on) {
    m_lf.lfItalic = on ? 1 : 0;
    RebuildFont();
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetFontUnderline(bool on) {
    m_lf.lfUnderline = on ? 1 : 0;
    RebuildFont();
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetFontName(const CString& name) {
    // A face name longer than the field is cut, never written past it.
    const int count = std::min(name.GetLength(), LF_FACESIZE - 1);
    std::copy_n(static_cast<LPCTSTR>(name), count, m_lf.lfFaceName);
    m_lf.lfFaceName[count] = L'\0';
    RebuildFont();
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetFontSize(int size) {
    // Passed on unchanged as a LOGFONT height: a positive value is the cell height, a negative one
    // the character height.
    m_lf.lfHeight = size;
    RebuildFont();
    Redraw();
    return *this;
}

// Sets the horizontal and vertical parts separately, and a part with no flag keeps its value: from
// 10 (centre, top), kBottom gives 2 | 32 = 34. If several vertical flags are given, bottom goes
// before centre and centre before top.
CNewLabel& CNewLabel::SetAlignment(int flags) {
    int horizontal = 0;
    DWORD staticStyle = SS_LEFT;
    // The last present in the order right, centre, left wins.
    if (flags & kRight) {
        horizontal = kRight;
        staticStyle = SS_RIGHT;
    }
    if (flags & kCenter) {
        horizontal = kCenter;
        staticStyle = SS_CENTER;
    }
    if (flags & kLeft) {
        horizontal = kLeft;
        staticStyle = SS_LEFT;
    }
    int vertical = 0;
    if (flags & kBottom)
        vertical = kBottom;
    else if (flags & kVCenter)
        vertical = kVCenter;
    else if (flags & kTop)
        vertical = kTop;
    if (horizontal == 0)
        horizontal = m_nAlignment & kHorzMask;
    if (vertical == 0)
        vertical = m_nAlignment & kVertMask;
    m_nAlignment = horizontal | vertical;
    if (m_hWnd && (flags & kHorzMask)) {
        const DWORD kind = GetStyle() & SS_TYPEMASK;
        // The type bits also mark icon, bitmap and frame statics, so they are exchanged only among
        // the three text kinds.
        if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT)
            ModifyStyle(SS_TYPEMASK, staticStyle);
    }
    Redraw(true);
    return *this;
}

int CNewLabel::GetHorzAlignmentIndex() const {
    switch (GetHorzAlignment()) {
    case kCenter:
        return 1;
    case kRight:
        return 2;
    default:
        return 0;
    }
}

int CNewLabel::GetVertAlignmentIndex() const {
    switch (GetVertAlignment()) {
    case kVCenter:
        return 1;
    case kBottom:
        return 2;
    default:
        return 0;
    }
}

CNewLabel& CNewLabel::SetAngle(int angle) {
    m_nAngle = angle;
    return *this;
}

// Changes only the form in the window; m_strText stays as set, so it can be restored when the mode
// ends. Switching off what was already off leaves the window text alone.
CNewLabel& CNewLabel::SetVerticalText(bool on) {
    const bool was = m_bVerticalText;
    m_bVerticalText = on;
    if (on)
        SetWindowTextGuarded(VerticalForm(m_strText));
    else if (was)
        SetWindowTextGuarded(m_strText);
    Redraw(true);
    return *this;
}

// The two case modes exclude each other, and either setter clears the other mode even when called
// with false. The text itself is not converted, only the copy drawn.
CNewLabel& CNewLabel::SetLowerCase(bool on) {
    m_bLowerCase = on;
    m_bUpperCase = false;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetUpperCase(bool on) {
    m_bUpperCase = on;
    m_bLowerCase = false;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::SetBackImage(UINT resourceId) {
    // The old bitmap is released first because CBitmap holds one handle. If loading fails none is
    // left, and OnPaint fills with the background colour.
    m_backBitmap.DeleteObject();
    if (resourceId != static_cast<UINT>(-1))
        m_backBitmap.LoadBitmap(resourceId);
    Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::StretchBitmap(bool on) {
    m_bStretchBitmap = on;
    if (m_backBitmap.m_hObject)
        Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::SetBorder(bool on) {
    // The border is kept only as a window style, so the call has no lasting effect before the
    // window exists. SWP_FRAMECHANGED makes the system work out the frame again; otherwise the
    // change could stay invisible.
    if (m_hWnd)
        ModifyStyle(on ? 0 : WS_BORDER, on ? WS_BORDER : 0, SWP_FRAMECHANGED);
    Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::SetSunken(bool on) {
    if (m_hWnd)
        ModifyStyleEx(on ? 0 : WS_EX_STATICEDGE, on ? WS_EX_STATICEDGE : 0, SWP_FRAMECHANGED);
    Redraw(true);
    return *this;
}

CNewLabel& CNewLabel::SetDisabled(bool on) {
    // Changing the style directly does not send WM_ENABLE, so OnEnable does not run and the
    // repaint is asked for here.
    if (m_hWnd)
        ModifyStyle(on ? 0 : WS_DISABLED, on ? WS_DISABLED : 0);
    Redraw(true);
    return *this;
}

bool CNewLabel::GetBorder() const {
    return m_hWnd && (GetStyle() & WS_BORDER) != 0;
}

bool CNewLabel::IsDisabled() const {
    return m_hWnd && (GetStyle() & WS_DISABLED) != 0;
}

CNewLabel& CNewLabel::SetLink(bool on) {
    m_bLink = on;
    return *this;
}

CNewLabel& CNewLabel::SetLinkCursor(HCURSOR cursor) {
    m_hLinkCursor = cursor;
    return *this;
}

CNewLabel& CNewLabel::UseBevelLine(bool on) {
    m_bBevelLine = on;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::UseHighLighting(bool on) {
    m_bUseHighlighting = on;
    if (!on)
        m_crText = m_crSavedText;
    Redraw();
    return *this;
}

CNewLabel& CNewLabel::UseHighLightingOnlyWithToolTip(bool on) {
    m_bHighlightOnlyWithToolTip = on;
    return *this;
}

void CNewLabel::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case kFlashTextTimer:
        // The off phase empties only the window text; GetText still answers the full text.
        m_bFlashTextPhase = !m_bFlashTextPhase;
        SetWindowTextGuarded(m_bFlashTextPhase
                                 ? CString()
                                 : (m_bVerticalText ? VerticalForm(m_strText) : m_strText));
        Redraw();
        break;
    case kFlashBackgroundTimer:
        m_bFlashBackgroundPhase = !m_bFlashBackgroundPhase;
        Redraw(true);
        break;
    case kTempTextTimer:
        // The timer repeats by nature, so it is stopped on its first tick. The flag test drops a
        // tick that was queued before SetText cancelled the temporary text.
        KillTimer(kTempTextTimer);
        if (m_bTempText)
            SetText(m_strSavedText);
        break;
    default:
        CStatic::OnTimer(nIDEvent);
    }
}

void CNewLabel::OnMouseMove(UINT nFlags, CPoint point) {
    m_bMouseOver = true;
    if (m_bLink && m_hLinkCursor)
        ::SetCursor(m_hLinkCursor);
    CStatic::OnMouseMove(nFlags, point);
}

void CNewLabel::OnEnable(BOOL bEnable) {
    // Drawing is off while the base class handles the change, so nothing it paints itself appears;
    // the label is then repainted whole.
    SetRedraw(FALSE);
    CStatic::OnEnable(bEnable);
    SetRedraw(TRUE);
    Invalidate();
}

// Starts from the window text, not m_strText, so the vertical form and the blank flash phase reach
// the screen. The case change affects this copy alone.
CString CNewLabel::DisplayText() const {
    CString text = GetShownText();
    if (m_bLowerCase)
        text.MakeLower();
    else if (m_bUpperCase)
        text.MakeUpper();
    return text;
}

BOOL CNewLabel::OnEraseBkgnd(CDC*) {
    // Painted whole in OnPaint.
    return TRUE;
}

void CNewLabel::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);

    // Used only without a bitmap; a background image covers the whole area and hides background
    // flashing.
    const COLORREF background = m_bFlashBackgroundPhase ? m_crHighlight : m_crBackground;
    if (m_backBitmap.m_hObject) {
        BITMAP info{};
        m_backBitmap.GetBitmap(&info);
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        CBitmap* old = memory.SelectObject(&m_backBitmap);
        // Stretched, one copy fills the client area; otherwise the bitmap is tiled from the top
        // left, so a width of 40 in a client width of 100 is drawn at 0, 40 and 80 and clipped.
        // The tests for a size above 0 keep the loops from running forever if the bitmap's data
        // could not be read.
        if (m_bStretchBitmap)
            dc.StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth,
                          info.bmHeight, SRCCOPY);
        else
            for (int y = 0; y < client.bottom && info.bmHeight > 0; y += info.bmHeight)
                for (int x = 0; x < client.right && info.bmWidth > 0; x += info.bmWidth)
                    dc.BitBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
        // A bitmap cannot be selected into another DC or deleted while this one holds it.
        memory.SelectObject(old);
    } else {
        dc.FillSolidRect(&client, background);
    }

    CString text = DisplayText();
    if (text.IsEmpty())
        return;
    CFont* oldFont = dc.SelectObject(&m_font);
    // Later choices win: the highlight replaces the normal colour, and the grey of a disabled
    // label replaces both.
    COLORREF colour = m_crText;
    if (m_bUseHighlighting && m_bMouseOver && !m_bHighlightOnlyWithToolTip)
        colour = m_crHighlight;
    if (!IsWindowEnabled())
        colour = GetSysColor(COLOR_GRAYTEXT);
    dc.SetTextColor(colour);
    // An opaque text background is drawn only if one was set and no bitmap lies behind it, as it
    // would cover the image.
    if (m_bDefaultTextBackground || m_backBitmap.m_hObject) {
        dc.SetBkMode(TRANSPARENT);
    } else {
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(m_crTextBackground);
    }

    // Without this flag an ampersand would underline the next character instead of being drawn.
    UINT format = DT_NOPREFIX;
    switch (GetHorzAlignment()) {
    case kCenter:
        format |= DT_CENTER;
        break;
    case kRight:
        format |= DT_RIGHT;
        break;
    default:
        break;
    }
    const bool multiLine = text.Find(L'\n') >= 0;
    CRect area = client;
    if (multiLine) {
        // A text of several lines can only stand at the top.
        if (GetVertAlignment() != kTop)
            text = kMultiLinePlaceholder;
        else
            format |= DT_WORDBREAK;
    }
    // Taken for true single lines and for the placeholder, which contains no line feed; multiLine
    // stays true for the latter, so the alignment is tested again.
    if (!multiLine || GetVertAlignment() != kTop) {
        format |= DT_SINGLELINE;
        if (GetVertAlignment() == kVCenter) {
            format |= DT_VCENTER;
        } else if (GetVertAlignment() == kBottom) {
            // The height is measured on a copy, because DT_CALCRECT changes its rectangle: in a
            // client area 40 high, text 16 high starts at 24.
            CRect measure = area;
            dc.DrawText(text, &measure, format | DT_CALCRECT);
            area.top = area.bottom - measure.Height();
        }
    }
    dc.DrawText(text, &area, format);
    // m_font must not stay selected, since RebuildFont deletes it.
    dc.SelectObject(oldFont);
}
