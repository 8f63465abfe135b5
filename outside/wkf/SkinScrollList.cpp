/*
 * Draws a skinned vertical scroll bar and turns mouse input into scroll requests on an attached
 * list. The list holds the position: painting and hit testing both work out the thumb afresh from
 * its total, page and index, so the bar keeps only the state of a drag. A press starts that drag
 * or asks for a line or page step, moves turn pixels back into an index, and release ends it.
 */
#include "outside/wkf/SkinScrollList.h"

#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"

#include <algorithm>

using namespace wkf::detail;

namespace {
constexpr int minimumThumb = 8;
constexpr COLORREF drawnColour = RGB(96, 96, 96);
constexpr COLORREF drawnTrack = RGB(224, 224, 224);

// Stacks one-pixel rows of odd width around the middle, a quarter of the box high. A 16 by 16 box
// gives four rows, 1, 3, 5 and 7 wide for up and the reverse for down.
void DrawArrow(CDC* dc, const RECT& box, bool up) {
    const int middle = (box.left + box.right) / 2;
    const int height = std::max<int>((box.bottom - box.top) / 4, 1);
    const int top = (box.top + box.bottom - height) / 2;
    for (int row = 0; row < height; ++row) {
        const int half = up ? row : height - 1 - row;
        dc->FillSolidRect(middle - half, top + row, 2 * half + 1, 1, drawnColour);
    }
}
} // namespace

IMPLEMENT_DYNAMIC(CSkinScrollList, CSkinObject)

BEGIN_MESSAGE_MAP(CSkinScrollList, CSkinObject)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CSkinScrollList::Create(CWnd* pParent, LPCTSTR section, UINT id, UINT thumbId,
                             CSkinRepository* repository) {
    if (!Bind(section, id, repository))
        return FALSE;
    // The thumb is a second skin object without a parent, used here only for its properties.
    if (thumbId)
        m_thumb.Create(nullptr, section, thumbId, repository);
    return CreateSkinWindow(pParent);
}

// Only the pointer is kept, so the list must be detached before it goes away. Null is accepted: no
// thumb is drawn and clicks do nothing.
void CSkinScrollList::SetListCtrl(CSkinScrollInterface* list) {
    m_pList = list;
    UpdateScrollBar();
}

void CSkinScrollList::UpdateScrollBar() {
    if (m_hWnd)
        Invalidate(FALSE);
}

// The arrows are square until the window gets shorter than two of them, then they share its
// height. A 16 by 200 window has its track from 16 to 184.
RECT CSkinScrollList::TrackRect() {
    RECT client{};
    GetClientRect(&client);
    const int arrow = std::min<int>(client.right, client.bottom / 2);
    return {0, arrow, client.right, client.bottom - arrow};
}

// Empty when there is nothing to scroll, which callers test as bottom <= top; this also keeps
// total - page above zero for the division. With that 168-pixel track, total 100, page 20 and
// index 40, the thumb is 33 high and starts at 16 + 135 * 40 / 80 = 83.
RECT CSkinScrollList::GetThumbRect() {
    if (!m_pList || !m_hWnd)
        return {};
    const int total = m_pList->GetTotalSize();
    const int page = std::max(m_pList->GetPageSize(), 1);
    if (total <= page)
        return {};
    const RECT track = TrackRect();
    const int trackHeight = track.bottom - track.top;
    const int thumbHeight = std::clamp(trackHeight * page / total, minimumThumb, trackHeight);
    const int index = std::clamp(m_pList->GetScrollIndex(), 0, total - page);
    const int top = track.top + (trackHeight - thumbHeight) * index / (total - page);
    return {track.left, top, track.right, top + thumbHeight};
}

void CSkinScrollList::Draw(CDC* dc, const RECT& client) {
    const RECT track = TrackRect();
    COLORREF key = transparentKey;
    GetProperty(L"TransparentColor", key);
    if (HBITMAP image = SkinBitmap(L"Filename"))
        DrawBitmap(dc, image, 0, track.top, client.right, track.bottom - track.top, 0, 0, key);
    else
        dc->FillSolidRect(&track, drawnTrack);
    const RECT up{0, 0, client.right, track.top};
    const RECT down{0, track.bottom, client.right, client.bottom};
    if (HBITMAP image = SkinBitmap(L"Up"))
        DrawBitmap(dc, image, 0, 0, up.right, up.bottom, 0, 0, key);
    else
        DrawArrow(dc, up, true);
    if (HBITMAP image = SkinBitmap(L"Down"))
        DrawBitmap(dc, image, 0, down.top, down.right, down.bottom - down.top, 0, 0, key);
    else
        DrawArrow(dc, down, false);
    const RECT thumb = GetThumbRect();
    if (thumb.bottom <= thumb.top)
        return;
    CString file;
    HBITMAP image = nullptr;
    // The repository keeps this bitmap, so it is not deleted here; asking at each paint avoids
    // holding a handle from a replaced skin.
    if (m_thumb.GetProperty(L"Filename", file))
        image = GetRepository()->GetBitmap(m_strSection, file, TRUE);
    if (image) {
        DrawBitmap(dc, image, thumb.left, thumb.top, thumb.right - thumb.left,
                   thumb.bottom - thumb.top, 0, 0, key);
    } else {
        COLORREF colour = drawnColour;
        m_thumb.GetProperty(L"WindowColor", colour);
        dc->FillSolidRect(&thumb, colour);
    }
}

void CSkinScrollList::OnLButtonDown(UINT, CPoint point) {
    if (!m_pList)
        return;
    const RECT track = TrackRect();
    const RECT thumb = GetThumbRect();
    if (point.y < track.top) {
        m_pList->DoScroll(SB_LINEUP);
    } else if (point.y >= track.bottom) {
        m_pList->DoScroll(SB_LINEDOWN);
    } else if (thumb.bottom > thumb.top && point.y >= thumb.top && point.y < thumb.bottom) {
        m_bDragging = true;
        // Remembering where the thumb was gripped stops it jumping to the pointer on the first
        // move.
        m_nDragOffset = point.y - thumb.top;
        // Capture keeps the moves and the release coming when the pointer leaves the narrow bar.
        SetCapture();
    } else if (thumb.bottom > thumb.top) {
        m_pList->DoScroll(point.y < thumb.top ? SB_PAGEUP : SB_PAGEDOWN);
    }
    UpdateScrollBar();
}

void CSkinScrollList::OnMouseMove(UINT, CPoint point) {
    if (!m_bDragging || !m_pList)
        return;
    const RECT track = TrackRect();
    const RECT thumb = GetThumbRect();
    const int total = m_pList->GetTotalSize();
    const int page = std::max(m_pList->GetPageSize(), 1);
    const int travel = (track.bottom - track.top) - (thumb.bottom - thumb.top);
    if (travel <= 0 || total <= page)
        return;
    const int offset = std::clamp<int>(point.y - m_nDragOffset - track.top, 0, travel);
    // The inverse of GetThumbRect; adding half the travel rounds to the nearest index. Offset 67
    // of 135 with 80 positions gives 40, where plain division would give 39 and the list would
    // slip back.
    m_pList->SetPosition((offset * (total - page) + travel / 2) / travel);
    UpdateScrollBar();
}

void CSkinScrollList::OnLButtonUp(UINT, CPoint) {
    if (GetCapture() == this)
        ReleaseCapture();
    m_bDragging = false;
}
