/*
 * Gives detail views their shared state and neutral answers to a folder's calls: StoreMessage
 * reports nothing stored, and OnOK lets the view close. The constructor fills fonts and colours
 * from defaults, which SetFonts and SetColors can replace before a subclass reads them. The item
 * passed to SetMessage is kept as a bare pointer and not deleted here, so it must outlive its use
 * by the view.
 */
#include "plugins/sms/widgets/Display.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Clipboard.h"

IMPLEMENT_DYNAMIC(CDisplay, CWnd)

BEGIN_MESSAGE_MAP(CDisplay, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr int kLargePixels = 14;
constexpr int kSmallPixels = 12;

void MakeFont(CFont& font, int pixels) {
    font.CreateFont(pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
}

// The description is read before the old font is deleted, so a null or unreadable source leaves
// the target as it was.
void CopyFont(CFont& target, CFont* source) {
    LOGFONT description{};
    if (!source || !source->GetLogFont(&description))
        return;
    target.DeleteObject();
    target.CreateFontIndirect(&description);
}

} // namespace

CDisplay::CDisplay()
    : m_crBackground(GetSysColor(COLOR_3DFACE)), m_crText(GetSysColor(COLOR_BTNTEXT)) {
    MakeFont(m_fontLarge, kLargePixels);
    MakeFont(m_fontSmall, kSmallPixels);
}

// Destroys the window here, while the font members still exist; they go after this body.
CDisplay::~CDisplay() {
    m_imageList.DeleteImageList();
    if (m_hWnd)
        DestroyWindow();
}

int CDisplay::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool, bool) {
    return CWnd::Create(nullptr, L"CDisplay", dwStyle, rect, pParentWnd, nID);
}

void CDisplay::SetMessage(CBaseItem* item) {
    m_pItem = item;
    m_bChanged = false;
}

CBaseItem* CDisplay::GetMessageW() {
    return m_pItem;
}

bool CDisplay::StoreMessage() {
    return false;
}

void CDisplay::Reset() {}

bool CDisplay::OnOK() {
    return false;
}

void CDisplay::OnServiceActivate() {}

void CDisplay::OnServiceDeactivate() {}

void CDisplay::OnShow() {}

void CDisplay::SetFonts(CFont* large, CFont* small) {
    CopyFont(m_fontLarge, large);
    CopyFont(m_fontSmall, small);
}

// Stores the values without repainting; the background changes with the next erase.
void CDisplay::SetColors(COLORREF background, COLORREF text) {
    m_crBackground = background;
    m_crText = text;
}

bool CDisplay::ClipboardHasText() {
    if (!OpenClipboard(m_hWnd))
        return false;
    const bool text = IsClipboardFormatAvailable(CF_TEXT) ||
                      IsClipboardFormatAvailable(CF_OEMTEXT) ||
                      IsClipboardFormatAvailable(CF_UNICODETEXT);
    // A successful open must be paired with this close, or other windows could not open the
    // clipboard.
    CloseClipboard();
    return text;
}

CString CDisplay::Fnutt(CString text) {
    return L"\"" + text + L"\"";
}

BOOL CDisplay::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, m_crBackground);
    // TRUE tells Windows that the background is done.
    return TRUE;
}
