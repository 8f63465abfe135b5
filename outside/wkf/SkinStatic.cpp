/*
 * Paints one line of text, or one picture cut from a strip, over the skin. The setters store a new
 * value and ask for a repaint only when it differs and a window exists. The text's font is built
 * at the first paint and kept until Unload, so a changed font size or weight shows only after
 * that, whereas colour and alignment are read at each paint.
 */
#include "outside/wkf/SkinStatic.h"

#include "platform/gdi/DC.h"

#include <cwchar>

using namespace wkf::detail;

namespace {
constexpr int defaultFontHeight = 12;
}

IMPLEMENT_DYNAMIC(CSkinStatic, CSkinObject)

void CSkinStatic::SetText(LPCTSTR text) {
    const CString next = text ? text : L"";
    if (next == m_strText)
        return;
    m_strText = next;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinStatic::Unload() {
    m_font.DeleteObject();
    CSkinObject::Unload();
}

void CSkinStatic::Draw(CDC* dc, const RECT& client) {
    if (!m_font.GetSafeHandle()) {
        int height = defaultFontHeight;
        GetProperty(L"FontSize", height);
        bool bold = false;
        GetProperty(L"Bold", bold);
        LOGFONT font{};
        // A negative lfHeight asks for the height of the characters rather than of the cell; 12
        // and -12 both end as -12.
        font.lfHeight = -std::abs(height);
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        wcscpy(font.lfFaceName, L"Tahoma");
        m_font.CreateFontIndirect(&font);
    }
    COLORREF colour = RGB(0, 0, 0);
    GetProperty(L"TextColor", colour);
    CString align;
    GetProperty(L"Align", align);
    UINT format = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (align.CompareNoCase(L"center") == 0)
        format |= DT_CENTER;
    else if (align.CompareNoCase(L"right") == 0)
        format |= DT_RIGHT;
    CFont* old = dc->SelectObject(&m_font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(colour);
    RECT box = client;
    dc->DrawText(m_strText, &box, format);
    dc->SelectObject(old);
}

IMPLEMENT_DYNAMIC(CSkinImage, CSkinObject)

int CSkinImage::GetImageCount() {
    int count = 0;
    if (GetProperty(L"Count", count))
        return std::max(count, 0);
    const SIZE size = BitmapSize(SkinBitmap(L"Filename"));
    RECT position{};
    GetProperty(L"Position", position);
    // Without a count the object's width is the picture width: a strip of 192 pixels over an
    // object 24 wide gives 8 pictures. A width of zero gives 0, which avoids the division.
    const int width = position.right - position.left;
    return width > 0 ? size.cx / width : 0;
}

BOOL CSkinImage::SetImage(int index) {
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    if (index != m_nImage) {
        m_nImage = index;
        if (m_hWnd)
            Invalidate(FALSE);
    }
    return TRUE;
}

void CSkinImage::Draw(CDC* dc, const RECT& client) {
    HBITMAP strip = SkinBitmap(L"Filename");
    const int count = GetImageCount();
    // Checked again because the count comes from the skin and can be lower than when SetImage
    // accepted the index.
    if (!strip || m_nImage >= count)
        return;
    const SIZE size = BitmapSize(strip);
    const int width = count > 0 ? size.cx / count : 0;
    COLORREF key = transparentKey;
    GetProperty(L"TransparentColor", key);
    DrawBitmap(dc, strip, client.left, client.top, std::min<int>(width, client.right),
               std::min<int>(size.cy, client.bottom), width * m_nImage, 0, key);
}
