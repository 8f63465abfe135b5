/*
 * Keeps a list of items and the chosen id, and shows the items in a pop-up window. A tap on the
 * box places and opens the pop-up, which captures the stylus; the pen-up is turned into a row, the
 * pop-up closes, and OnPopupPick selects the item and notifies the parent. The pop-up has no copy
 * of the items: it reads the label, items, choice and colours from its owner at each paint. It is
 * made on the first tap, then hidden and reused until the box goes.
 */
#include "outside/wkf/SkinDropList.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

using namespace wkf::detail;

namespace {
constexpr COLORREF frameColour = RGB(0, 0, 0);
constexpr COLORREF highlight = RGB(0, 0, 128);
constexpr int textInset = 3;
} // namespace

// The open list: a pop-up holding the stylus until a row is picked or the pen lands outside.
class CSkinDropPopup : public CWnd {
public:
    explicit CSkinDropPopup(CSkinDropList* owner) : m_owner(owner) {}

    BOOL Open(const RECT& screenRect) {
        // Owned by the box: the open list stays over the box's window when that comes forward.
        if (!m_hWnd && !CreateEx(0, nullptr, L"", WS_POPUP, screenRect, m_owner, 0))
            return FALSE;
        // A reused window still has its old place and size, so both are set at each opening.
        MoveWindow(&screenRect, FALSE);
        ShowWindow(SW_SHOW);
        SetForegroundWindow(); // an owned window is not activated by being shown
        Invalidate();
        // With the capture a pen-up outside the list arrives here too, which is how such a tap
        // closes it.
        SetCapture();
        return TRUE;
    }
    void Close() {
        // Another window may have taken the capture meanwhile; only the pop-up's own is released.
        if (GetCapture() == this)
            ReleaseCapture();
        if (m_hWnd)
            ShowWindow(SW_HIDE);
    }

protected:
    // OnPaint fills the whole client area, so erasing first would only flicker.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnPaint() {
        CPaintDC dc(this);
        RECT client{};
        GetClientRect(&client);
        COLORREF background = RGB(255, 255, 255);
        m_owner->GetProperty(L"WindowColor", background);
        COLORREF text = RGB(0, 0, 0);
        m_owner->GetProperty(L"TextColor", text);
        dc.FillSolidRect(&client, background);
        CBrush frame(frameColour);
        dc.FrameRect(&client, &frame);
        dc.SetBkMode(TRANSPARENT);
        // Rows start below the one-pixel frame line. OnLButtonUp reverses this layout, so the two
        // must change together.
        int top = 1;
        if (!m_owner->m_strLabel.IsEmpty()) {
            RECT row{textInset, top, client.right - textInset, top + CSkinDropList::rowHeight};
            dc.SetTextColor(RGB(96, 96, 96));
            dc.DrawText(m_owner->m_strLabel, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            top += CSkinDropList::rowHeight;
        }
        for (const auto& item : m_owner->m_items) {
            RECT row{1, top, client.right - 1, top + CSkinDropList::rowHeight};
            const bool chosen = item.id == m_owner->m_nSelected;
            if (chosen)
                dc.FillSolidRect(&row, highlight);
            dc.SetTextColor(chosen ? RGB(255, 255, 255) : text);
            row.left += textInset;
            dc.DrawText(item.text, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            top += CSkinDropList::rowHeight;
        }
    }
    void OnLButtonDown(UINT, CPoint point) { m_down = point; }
    void OnLButtonUp(UINT, CPoint point) {
        RECT client{};
        GetClientRect(&client);
        int row = -1;
        if (PtInRect(&client, point)) {
            // With a label, a pen-up at y = 40 gives (40 - 1) / 18 = 2, less one for the label:
            // row 1, the second item. The label itself gives -1, which picks nothing.
            row = (point.y - 1) / CSkinDropList::rowHeight;
            if (!m_owner->m_strLabel.IsEmpty())
                --row; // the label row picks nothing
        }
        // Closed before the pick is reported, so the parent's handler runs with the list hidden
        // and the stylus released.
        Close();
        m_owner->OnPopupPick(row);
    }

    DECLARE_MESSAGE_MAP()

private:
    CSkinDropList* m_owner;
    CPoint m_down;
};

BEGIN_MESSAGE_MAP(CSkinDropPopup, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

IMPLEMENT_DYNAMIC(CSkinDropList, CSkinObject)

BEGIN_MESSAGE_MAP(CSkinDropList, CSkinObject)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinDropList::CSkinDropList() = default;

// Covers a pop-up window that OnDestroy has not already destroyed.
CSkinDropList::~CSkinDropList() {
    if (m_popup && m_popup->m_hWnd)
        m_popup->DestroyWindow();
}

void CSkinDropList::OnDestroy() {
    if (m_popup && m_popup->m_hWnd)
        m_popup->DestroyWindow();
    CSkinObject::OnDestroy();
}

void CSkinDropList::SetDropLabel(LPCTSTR text) {
    m_strLabel = text ? text : L"";
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinDropList::Append(UINT id, LPCTSTR text, DWORD_PTR data) {
    Item item{id, text ? text : L"", data};
    auto existing = std::find_if(m_items.begin(), m_items.end(),
                                 [id](const Item& other) { return other.id == id; });
    // Replaced in place, so the item keeps its row and, if chosen, stays chosen.
    if (existing != m_items.end())
        *existing = item;
    else
        m_items.push_back(item);
}

void CSkinDropList::RemoveAll() {
    m_items.clear();
    // Otherwise a later item with the same id would appear already chosen.
    m_nSelected = 0;
    if (m_hWnd)
        Invalidate(FALSE);
}

BOOL CSkinDropList::Select(UINT id, BOOL bNotify) {
    auto found = std::find_if(m_items.begin(), m_items.end(),
                              [id](const Item& item) { return item.id == id; });
    // An unknown id leaves the earlier choice as it was.
    if (found == m_items.end())
        return FALSE;
    m_nSelected = id;
    if (m_hWnd)
        Invalidate(FALSE);
    // Sent after the choice is stored, so the parent can read it with GetSelected. Picking the
    // chosen item again notifies once more.
    if (bNotify)
        NotifyParentCommand(id, 0);
    return TRUE;
}

// When the id is unknown, `data` keeps the caller's value.
BOOL CSkinDropList::GetItemData(UINT id, DWORD_PTR& data) const {
    for (const auto& item : m_items) {
        if (item.id == id) {
            data = item.data;
            return TRUE;
        }
    }
    return FALSE;
}

CString CSkinDropList::GetItemText(UINT id) const {
    for (const auto& item : m_items)
        if (item.id == id)
            return item.text;
    return CString();
}

BOOL CSkinDropList::IsDropped() const {
    // A closed list keeps its window, so visibility decides, not existence.
    return m_popup && m_popup->m_hWnd && m_popup->IsWindowVisible();
}

void CSkinDropList::CloseDrop() {
    if (m_popup)
        m_popup->Close();
}

void CSkinDropList::Draw(CDC* dc, const RECT& client) {
    // Id 0 stands for no choice, so an item with that id would show the label here.
    DrawDropBox(dc, client, m_nSelected ? GetItemText(m_nSelected) : m_strLabel);
}

void CSkinDropList::OnTap(CPoint) {
    if (m_items.empty())
        return;
    if (!m_popup)
        m_popup = std::make_unique<CSkinDropPopup>(this);
    RECT box{};
    GetWindowRect(&box);
    const int rows = static_cast<int>(m_items.size()) + (m_strLabel.IsEmpty() ? 0 : 1);
    // Two pixels are for the frame lines: three items and a label give 4 * 18 + 2 = 74.
    const int height = rows * rowHeight + 2;
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Below the box when it fits, else above it (the phone's list sits at the screen's foot).
    RECT list{box.left, box.bottom, std::max<LONG>(box.right, box.left + 100), box.bottom + height};
    // On a screen 320 high, a box from 290 to 310 with a list of 74 would end at 384, so the list
    // goes from 216 to 290. The top is never above 0.
    if (list.bottom > screenHeight) {
        list.top = std::max<LONG>(box.top - height, 0);
        list.bottom = list.top + height;
    }
    m_popup->Open(list);
}

void CSkinDropList::OnPopupPick(int row) {
    // Also catches the bottom frame line: with three items and no label, y = 55 gives row 3, one
    // past the end.
    if (row < 0 || row >= static_cast<int>(m_items.size()))
        return;
    Select(m_items[static_cast<size_t>(row)].id, TRUE);
}
