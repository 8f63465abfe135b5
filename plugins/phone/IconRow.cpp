/*
 * Child window that draws the icons held by a PhoneDisplay and passes taps back to it. Its own
 * timer drives the blinking: each tick calls UpdateIconRow, which flips the flashing icons'
 * visible flag, and PaintIcons reads that flag at the next paint. Create makes the window with
 * zero width and hidden, so ReadSkin has to follow to place and show it. With no display set it
 * paints only the background and ignores taps.
 */
#include "plugins/phone/IconRow.h"

#include "plugins/phone/PhoneDisplay.h"

#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinRepository.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/WindowDC.h"

IMPLEMENT_DYNAMIC(CIconRow, CWnd)

BEGIN_MESSAGE_MAP(CIconRow, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
END_MESSAGE_MAP()

CIconRow::CIconRow() = default;

CIconRow::~CIconRow() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CIconRow::Create(CWnd* parent) {
    const CRect place(0, 0, 0, kRowHeight);
    return CWnd::Create(nullptr, L"IconRow", WS_CHILD, place, parent, kControlId);
}

int CIconRow::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Each tick flips the icons once, so a full blink, on and off, takes two ticks or 3000 ms.
    SetTimer(kBlinkTimerId, kBlinkMs, nullptr);
    return 0;
}

void CIconRow::ReadSkin() {
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    if (repository == nullptr || m_hWnd == nullptr)
        return;
    bool visible = true;
    CSkinCustom custom;
    if (custom.Create(nullptr, PhoneDisplay::kPhoneSection, kControlId, repository)) {
        custom.GetProperty(L"Visible", visible);
        RECT position{};
        // Only the left, top and width come from the skin; the height stays kRowHeight.
        if (custom.GetProperty(L"Position", position))
            MoveWindow(position.left, position.top, position.right - position.left, kRowHeight);
        COLORREF colour = 0xFFFFFF;
        m_background = custom.GetProperty(L"WindowColor", colour) ? colour : 0xFFFFFF;
    }
    ShowWindow(visible ? SW_SHOW : SW_HIDE);
    Invalidate();
}

BOOL CIconRow::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    if (auto* skin = DYNAMIC_DOWNCAST(CSkinWindow, GetParent()))
        skin->PaintWindowArea(this, dc, client);
    else
        dc->FillSolidRect(&client, m_background);
    return TRUE;
}

void CIconRow::OnPaint() {
    CPaintDC dc(this);
    // Drawn explicitly because BeginPaint erases only when an erase was asked for; without it an
    // icon that has just blinked off could stay on screen.
    OnEraseBkgnd(&dc);
    PaintIcons(&dc);
}

void CIconRow::PaintIcons(CDC* dc) {
    if (m_pDisplay == nullptr)
        return;
    int x = 0;
    for (int i = 0; i < m_pDisplay->GetIconCount(); ++i) {
        // The visible flag counts only for flashing icons. Steady ones usually have it false, so
        // testing it alone would hide them.
        const bool flashing = m_pDisplay->IsFlashing(i);
        if (flashing && !m_pDisplay->IsVisible(i)) {
            // Keeps its slot while it blinks, so the row does not shift.
            x += kSlotWidth;
            continue;
        }
        HBITMAP bitmap = m_pDisplay->GetHBitmap(i);
        if (bitmap == nullptr)
            continue;
        wkf::detail::DrawBitmap(dc, bitmap, x, 0, kIconSize, kIconSize, 0, 0,
                                wkf::detail::transparentKey);
        x += kSlotWidth;
    }
}

void CIconRow::OnLButtonDown(UINT, CPoint point) {
    // A press at x 35 gives a square from 30 up to, but not including, 40; a release outside it is
    // no tap.
    m_tapRect =
        CRect(point.x - kTapSlop, point.y - kTapSlop, point.x + kTapSlop, point.y + kTapSlop);
    m_bPressed = true;
    SetCapture();
}

void CIconRow::OnLButtonUp(UINT, CPoint point) {
    ReleaseCapture();
    if (!m_bPressed)
        return;
    m_bPressed = false;
    // Adding the slop back restores the x of the press: (30 + 5) / 16 is slot 2, wherever in the
    // square the release came.
    if (m_pDisplay != nullptr && m_tapRect.PtInRect(point))
        m_pDisplay->NotifyService((m_tapRect.left + kTapSlop) / kSlotWidth);
}

void CIconRow::OnTimer(UINT_PTR id) {
    if (id == kBlinkTimerId) {
        if (m_pDisplay != nullptr)
            m_pDisplay->UpdateIconRow();
        return;
    }
    CWnd::OnTimer(id);
}
