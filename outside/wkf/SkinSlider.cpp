/*
 * Turns pen strokes into a position within a range and paints the track and the thumb at the
 * matching place. PositionAt maps a pixel to a position and Draw maps the position back to a
 * pixel; both rest on ThumbWidth, so they must change together. A press sets m_bDragging and takes
 * the capture, moves count only while the flag is set, and the release clears it. The pen handlers
 * call SetPos before NotifyParent, because the message carries m_nPos.
 */
#include "outside/wkf/SkinSlider.h"

#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"

#include <algorithm>

using namespace wkf::detail;

namespace {
constexpr int drawnThumbWidth = 8;
constexpr int drawnTrackHeight = 4;
} // namespace

IMPLEMENT_DYNAMIC(CSkinSlider, CSkinObject)

BEGIN_MESSAGE_MAP(CSkinSlider, CSkinObject)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_ENABLE()
END_MESSAGE_MAP()

void CSkinSlider::SetRange(int minimum, int maximum, BOOL bRedraw) {
    // Limits given in the wrong order are swapped, since std::clamp needs a lower bound no greater
    // than the upper.
    m_nMin = std::min(minimum, maximum);
    m_nMax = std::max(minimum, maximum);
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
    if (bRedraw && m_hWnd)
        Invalidate(FALSE);
}

void CSkinSlider::SetPos(int position) {
    const int clamped = std::clamp(position, m_nMin, m_nMax);
    // The parent is not told from here, so code that sets the position gets no WM_HSCROLL back.
    if (clamped == m_nPos)
        return;
    m_nPos = clamped;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinSlider::OnEnable(BOOL) {
    Invalidate(FALSE);
}

int CSkinSlider::ThumbWidth() {
    const SIZE size = BitmapSize(SkinBitmap(L"Thumb"));
    return size.cx > 0 ? size.cx : drawnThumbWidth;
}

int CSkinSlider::PositionAt(int x) {
    RECT client{};
    GetClientRect(&client);
    const int travel = client.right - ThumbWidth();
    if (travel <= 0 || m_nMax == m_nMin)
        return m_nMin;
    // The pen holds the thumb by its middle, hence half its width is taken off.
    const int offset = std::clamp(x - ThumbWidth() / 2, 0, travel);
    // Adding half the travel rounds to the nearest position: with a range of 0 to 100, a travel of
    // 68 and an offset of 33, (3300 + 34) / 68 gives 49, where plain division gives 48.
    return m_nMin + (offset * (m_nMax - m_nMin) + travel / 2) / travel;
}

void CSkinSlider::Draw(CDC* dc, const RECT& client) {
    COLORREF colour = RGB(0, 0, 0);
    GetProperty(L"TextColor", colour);
    COLORREF key = transparentKey;
    GetProperty(L"TransparentColor", key);
    if (HBITMAP track = SkinBitmap(L"Filename")) {
        const SIZE size = BitmapSize(track);
        DrawBitmap(dc, track, 0, (client.bottom - size.cy) / 2,
                   std::min<int>(size.cx, client.right), size.cy, 0, 0, key);
    } else {
        dc->FillSolidRect(0, (client.bottom - drawnTrackHeight) / 2, client.right, drawnTrackHeight,
                          IsWindowEnabled() ? colour : RGB(160, 160, 160));
    }
    const int thumbWidth = ThumbWidth();
    const int travel = std::max<int>(client.right - thumbWidth, 0);
    const int x = m_nMax == m_nMin ? 0 : (m_nPos - m_nMin) * travel / (m_nMax - m_nMin);
    if (HBITMAP thumb = SkinBitmap(L"Thumb")) {
        const SIZE size = BitmapSize(thumb);
        DrawBitmap(dc, thumb, x, (client.bottom - size.cy) / 2, size.cx, size.cy, 0, 0, key);
    } else if (IsWindowEnabled()) {
        dc->FillSolidRect(x, 0, thumbWidth, client.bottom, colour);
    }
}

void CSkinSlider::NotifyParent(UINT code) {
    // The position fills only the high 16 bits of wParam; a receiver that needs a larger or
    // negative value must ask GetPos.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_HSCROLL, MAKEWPARAM(code, m_nPos), reinterpret_cast<LPARAM>(m_hWnd));
}

void CSkinSlider::OnLButtonDown(UINT, CPoint point) {
    m_bDragging = true;
    SetCapture();
    SetPos(PositionAt(point.x));
    NotifyParent(SB_THUMBTRACK);
}

void CSkinSlider::OnMouseMove(UINT, CPoint point) {
    if (!m_bDragging)
        return;
    const int position = PositionAt(point.x);
    if (position == m_nPos)
        return;
    SetPos(position);
    NotifyParent(SB_THUMBTRACK);
}

void CSkinSlider::OnLButtonUp(UINT, CPoint point) {
    if (GetCapture() == this)
        ReleaseCapture();
    if (!m_bDragging)
        return;
    m_bDragging = false;
    SetPos(PositionAt(point.x));
    NotifyParent(SB_THUMBPOSITION);
    NotifyParent(SB_ENDSCROLL);
}
