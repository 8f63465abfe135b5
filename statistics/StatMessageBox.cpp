/*
 * Shows a modal message box whose layout is worked out at run time from the text. The constructor
 * settles the type, text and caption; OnInitDialog attaches the controls, measures the wrapped
 * text and places everything below it. A button press passes through OnCommand to Result, whose
 * value DoModal hands back to the message handler's caller. One type value steers all of this: its
 * low four bits choose the buttons, the next four the icon.
 */
#include "statistics/StatMessageBox.h"

#include "statistics/ViewSupport.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CBitmapStatic, CWnd)
IMPLEMENT_DYNAMIC(CStatMessageBox, CDialog)

BEGIN_MESSAGE_MAP(CBitmapStatic, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr UINT kButtonKindMask = 0xF;
constexpr UINT kIconKindMask = 0xF0;
constexpr UINT kOkKind = 0;
constexpr UINT kOkCancelKind = 1;
constexpr UINT kYesNoKind = 4;
constexpr UINT kRetryCancelKind = 5;
constexpr UINT kExclamation = 0x30;

} // namespace

// Each bitmap is loaded once and then owned by the map. If loading fails, the picture shown before
// stays.
bool CBitmapStatic::ShowBitmap(UINT id) {
    auto found = m_bitmaps.find(id);
    if (found == m_bitmaps.end()) {
        auto bitmap = std::make_unique<CBitmap>();
        if (!bitmap->LoadBitmap(id))
            return false;
        found = m_bitmaps.emplace(id, std::move(bitmap)).first;
    }
    m_nShown = id;
    if (m_hWnd)
        Invalidate();
    return true;
}

// Claims the erase without drawing: OnPaint covers the whole client area, and a separate erase
// would flicker.
BOOL CBitmapStatic::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CBitmapStatic::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC buffer;
    buffer.CreateCompatibleDC(&dc);
    CBitmap surface;
    surface.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
    CBitmap* old = buffer.SelectObject(&surface);
    buffer.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // With kNone or an id that was not loaded, just the button-face ground is painted.
    auto found = m_bitmaps.find(m_nShown);
    if (found != m_bitmaps.end()) {
        CDC source;
        source.CreateCompatibleDC(&dc);
        CBitmap* oldSource = source.SelectObject(found->second.get());
        BITMAP info{};
        found->second->GetBitmap(&info);
        buffer.BitBlt(0, 0, info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
        source.SelectObject(oldSource);
    }
    dc.BitBlt(0, 0, client.Width(), client.Height(), &buffer, 0, 0, SRCCOPY);
    // The surface is destroyed before the buffer, being declared after it, and a bitmap still
    // selected into a DC cannot be deleted; so the old one goes back first.
    buffer.SelectObject(old);
}

CStatMessageBox::CStatMessageBox(const CString& text, UINT type, const CString& caption,
                                 CWnd* parent)
    : CDialog(kTemplate, parent), m_nType(EffectiveType(type)), m_strCaption(caption) {
    // A multiline edit control breaks lines at CR LF, so a lone LF gets a CR before it: "a\nb"
    // becomes "a\r\nb", while an existing CR LF stays as it is.
    std::wstring copied;
    for (const wchar_t* at = text.GetString(); *at; ++at) {
        if (*at == L'\n' && (at == text.GetString() || at[-1] != L'\r'))
            copied += L'\r';
        copied += *at;
    }
    m_strText = copied.c_str();
    if (m_strCaption.IsEmpty())
        m_strCaption = CAppManager::GetAppManager()->m_strAppName;
}

// Type 0x1 becomes 0x31; 0x5 (retry and cancel) and types that already carry an icon, such as
// 0x24, come back unchanged.
UINT CStatMessageBox::EffectiveType(UINT type) {
    const UINT buttons = type & kButtonKindMask;
    if ((type & kIconKindMask) == 0 &&
        (buttons == kOkKind || buttons == kOkCancelKind || buttons == kYesNoKind))
        return type | kExclamation;
    return type;
}

// The numbers are the bitmap ids registered in StatResources.cpp; both places must change
// together.
UINT CStatMessageBox::IconBitmap(UINT type) {
    switch (type & kIconKindMask) {
    case 0x10:
        return 361;
    case 0x20:
        return 363;
    case 0x30:
        return 364;
    case 0x40:
        return 362;
    default:
        return 0;
    }
}

// For type 4, button 1 gives IDYES and button 2 IDNO; for type 5, IDRETRY and IDCANCEL. Other
// kinds give IDOK and IDCANCEL.
int CStatMessageBox::Result(UINT type, UINT button) {
    const UINT kind = type & kButtonKindMask;
    if (button == 1)
        return kind == kYesNoKind ? IDYES : kind == kRetryCancelKind ? IDRETRY : IDOK;
    return kind == kYesNoKind ? IDNO : IDCANCEL;
}

BOOL CStatMessageBox::OnInitDialog() {
    CDialog::OnInitDialog();
    SetForegroundWindow();
    m_icon.SubclassDlgItem(kIcon, this);
    m_button1.SubclassDlgItem(1, this);
    m_button2.SubclassDlgItem(2, this);
    m_textField.SubclassDlgItem(kTextField, this);
    // The text has to be in the field before GetLineCount, which counts the lines after wrapping
    // at the field's width.
    m_textField.SetWindowText(m_strText);

    CRect field;
    m_textField.GetWindowRect(&field);
    ScreenToClient(&field);
    int lineHeight = 13;
    {
        // The height is measured in the field's own font; the block releases the DC before the
        // field is moved.
        CClientDC dc(&m_textField);
        CFont* old = dc.SelectObject(m_textField.GetFont());
        lineHeight = std::abs(dc.GetTextExtent(L"Ay").cy);
        dc.SelectObject(old);
    }
    const int lines = std::max(1, m_textField.GetLineCount());
    // Three lines of 13 pixels in a field starting at 8 end at 8 + 39 = 47, which puts the buttons
    // below at 47 + 15 = 62.
    field.bottom = field.top + lines * lineHeight;
    m_textField.MoveWindow(&field);

    int contentEnd = 0;
    const UINT kind = m_nType & kButtonKindMask;
    // A plain OK box hides both buttons and uses the OK in the title bar; its content counts as at
    // least 30 pixels high.
    if (kind == kOkKind) {
        m_button1.ShowWindow(SW_HIDE);
        m_button2.ShowWindow(SW_HIDE);
        SHDoneButton(m_hWnd, SHDB_SHOW);
        contentEnd = std::max<int>(field.bottom, field.top + 30);
    } else {
        for (CButton* button : {&m_button1, &m_button2}) {
            CRect rect;
            button->GetWindowRect(&rect);
            ScreenToClient(&rect);
            rect.OffsetRect(0, field.bottom + 15 - rect.top);
            button->MoveWindow(&rect);
            contentEnd = rect.bottom;
        }
    }
    // The window keeps its position and width; its height follows the content, with 40 pixels to
    // spare.
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, client.left, client.top, client.Width(), contentEnd + 40,
                   SWP_SHOWWINDOW);
    if (HWND menu = ::FindWindow(L"MNU", nullptr))
        ::SendMessage(menu, WM_CLOSE, 0, 0);

    SetWindowText(tallyroot::Translate(m_strCaption));
    if (kind == kOkCancelKind) {
        m_button1.SetWindowText(tallyroot::Translate(L"OK"));
        m_button2.SetWindowText(tallyroot::Translate(L"Cancel"));
    } else if (kind == kYesNoKind) {
        m_button1.SetWindowText(tallyroot::Translate(L"Yes"));
        m_button2.SetWindowText(tallyroot::Translate(L"No"));
    } else if (kind == kRetryCancelKind) {
        m_button1.SetWindowText(tallyroot::Translate(L"Retry"));
        m_button2.SetWindowText(tallyroot::Translate(L"Cancel"));
    }
    if (const UINT bitmap = IconBitmap(m_nType))
        m_icon.ShowBitmap(bitmap);
    return TRUE;
}

BOOL CStatMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == 1 || id == 2) {
        // Ends with the result for the box type instead of the raw button id, so a Yes/No box
        // returns IDYES rather than 1.
        EndDialog(Result(m_nType, id));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

int CStatMessageHandler::DoMessageBox(const CString& text, UINT type, const CString& caption) {
    CStatMessageBox box(text, type, caption, AfxGetMainWnd());
    return static_cast<int>(box.DoModal());
}
