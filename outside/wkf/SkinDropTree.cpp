#include "outside/wkf/SkinDropTree.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

using namespace wkf::detail;

namespace {
constexpr int headingTextInset = 3;
constexpr int imageSize = 16;
} // namespace

// The window holding the open tree; it turns the tree's taps into the drop tree's choice. While
// open it holds the stylus, as an open drop list does, so that a tap anywhere outside closes it
// instead of reaching the window below; taps inside are handed on to the tree.
class CSkinDropTreePopup : public CWnd {
public:
    explicit CSkinDropTreePopup(CSkinDropTree* owner) : m_owner(owner) {}

    // While the tree holds the stylus itself (a tap, a scroll-bar drag), the popup takes it
    // back once the tree lets go.
    static constexpr UINT_PTR kRetakeTimer = 1;
    static constexpr UINT kRetakeMs = 100;

    void HoldStylus() {
        m_outsideDown = false;
        m_treeDown = false;
        if (m_hWnd && IsWindowVisible() && ::GetCapture() != m_hWnd)
            SetCapture();
    }
    void LetGo() {
        m_outsideDown = false;
        m_treeDown = false;
        if (m_hWnd) {
            KillTimer(kRetakeTimer);
            if (::GetCapture() == m_hWnd)
                ReleaseCapture();
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_NOTIFY:
            if (lParam) {
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                if (header->code == TVN_SELCHANGED) {
                    const auto* change = reinterpret_cast<const NMTREEVIEW*>(lParam);
                    if (change->action == TVC_BYMOUSE)
                        m_chosen = true;
                } else if (header->code == NM_CLICK) {
                    // The entry already chosen changes no selection, yet a tap on it is a choice.
                    const bool chosen = std::exchange(m_chosen, false);
                    const bool current = std::exchange(m_onCurrent, false);
                    if (chosen || current)
                        m_owner->OnTreeChoice();
                    else
                        HoldStylus();
                }
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            OnPen(message, wParam, lParam);
            return 0;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lParam) != m_hWnd && IsWindowVisible())
                SetTimer(kRetakeTimer, kRetakeMs, nullptr);
            return 0;
        case WM_TIMER:
            if (wParam == kRetakeTimer) {
                if (!IsWindowVisible()) {
                    KillTimer(kRetakeTimer);
                } else if (::GetCapture() == nullptr) {
                    KillTimer(kRetakeTimer);
                    HoldStylus();
                }
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            return TRUE;
        case WM_PAINT: {
            CPaintDC dc(this);
            RECT client{};
            GetClientRect(&client);
            COLORREF background = RGB(255, 255, 255);
            m_owner->GetProperty(L"WindowColor", background);
            dc.FillSolidRect(&client, background);
            if (!m_owner->m_strDropLabel.IsEmpty()) {
                RECT heading{headingTextInset, 0, client.right, CSkinDropTree::headingHeight};
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(RGB(96, 96, 96));
                dc.DrawText(m_owner->m_strDropLabel, &heading,
                            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
            return 0;
        }
        default:
            break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    void OnPen(UINT message, WPARAM wParam, LPARAM lParam) {
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT client{};
        GetClientRect(&client);
        RECT tree{};
        CTreeCtrl& treeCtrl = m_owner->m_tree;
        treeCtrl.GetWindowRect(&tree);
        ScreenToClient(&tree);
        const bool down = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
        if (down) {
            m_outsideDown = !PtInRect(&client, point);
            m_treeDown = !m_outsideDown && PtInRect(&tree, point);
        }
        if (m_treeDown && treeCtrl.m_hWnd) {
            // The tree may take the stylus for itself on the pen-down; it then gets the rest of
            // the stroke directly.
            if (down && ::GetCapture() == m_hWnd)
                ReleaseCapture();
            const LPARAM at = MAKELPARAM(point.x - tree.left, point.y - tree.top);
            // The stroke's end may go to the tree directly: the entry is looked at on the down.
            if (down) {
                UINT flags = 0;
                const HTREEITEM hit =
                    treeCtrl.HitTest(CPoint(point.x - tree.left, point.y - tree.top), &flags);
                m_onCurrent = hit != nullptr && hit == treeCtrl.GetSelectedItem() &&
                              (flags & TVHT_ONITEM) != 0;
            }
            const HWND treeWnd = treeCtrl.m_hWnd;
            ::SendMessage(treeWnd, message, wParam, at);
            if (message == WM_LBUTTONUP)
                m_treeDown = false;
            if (IsWindow(treeWnd) && ::GetCapture() != treeWnd && m_hWnd && IsWindowVisible())
                SetCapture();
            return;
        }
        if (message == WM_LBUTTONUP) {
            const bool outside = std::exchange(m_outsideDown, false) && !PtInRect(&client, point);
            if (outside)
                m_owner->DropDown(FALSE);
        }
    }

    CSkinDropTree* m_owner;
    bool m_chosen = false;
    bool m_onCurrent = false; // the stroke began on the entry already chosen
    bool m_outsideDown = false;
    bool m_treeDown = false;
};

IMPLEMENT_DYNAMIC(CSkinDropTree, CSkinObject)

BEGIN_MESSAGE_MAP(CSkinDropTree, CSkinObject)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinDropTree::CSkinDropTree() = default;

CSkinDropTree::~CSkinDropTree() {
    if (m_popup && m_popup->m_hWnd)
        m_popup->DestroyWindow();
}

void CSkinDropTree::OnDestroy() {
    if (m_popup && m_popup->m_hWnd)
        m_popup->DestroyWindow();
    CSkinObject::OnDestroy();
}

BOOL CSkinDropTree::Create(CWnd* pParent, LPCTSTR section, UINT id, CSkinRepository* repository,
                           DWORD treeStyle, UINT treeId) {
    if (!CSkinObject::Create(pParent, section, id, repository))
        return FALSE;
    m_popup = std::make_unique<CSkinDropTreePopup>(this);
    // Owned by the box, so by its top-level window: the open tree stays over that window when
    // the window comes forward (an incoming call, the program started again), instead of lying
    // hidden beneath it while still holding the stylus.
    if (!m_popup->CreateEx(0, nullptr, L"", WS_POPUP | WS_BORDER, 0, 0, m_dropSize.cx,
                           m_dropSize.cy, m_hWnd, nullptr))
        return FALSE;
    const DWORD style = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_SHOWSELALWAYS | treeStyle;
    const CRect treeRect(0, 0, m_dropSize.cx, m_dropSize.cy);
    if (!m_tree.Create(style, treeRect, m_popup.get(), treeId ? treeId : id))
        return FALSE;
    m_imageList.Create(imageSize, imageSize, ILC_COLOR32 | ILC_MASK, 0, 4);
    m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
    return TRUE;
}

void CSkinDropTree::SetDropSize(int width, int height) {
    m_dropSize = {std::max(width, 0), std::max(height, 0)};
    if (IsDropped())
        DropDown(TRUE);
}

BOOL CSkinDropTree::SelectItem(LPCTSTR text) {
    if (!text || !m_tree.m_hWnd)
        return FALSE;
    // Depth first, in the order the tree shows its entries.
    HTREEITEM item = m_tree.GetRootItem();
    while (item) {
        if (m_tree.GetItemText(item) == text)
            return m_tree.SelectItem(item);
        HTREEITEM next = m_tree.GetChildItem(item);
        while (!next && item) {
            next = m_tree.GetNextSiblingItem(item);
            if (!next)
                item = m_tree.GetParentItem(item);
        }
        item = next;
    }
    return FALSE;
}

void CSkinDropTree::SetLabel(LPCTSTR text) {
    m_strLabel = text ? text : L"";
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinDropTree::SetDropLabel(LPCTSTR text) {
    m_strDropLabel = text ? text : L"";
    if (m_popup && m_popup->m_hWnd)
        m_popup->Invalidate();
}

BOOL CSkinDropTree::IsDropped() const {
    return m_popup && m_popup->m_hWnd && m_popup->IsWindowVisible();
}

void CSkinDropTree::DropDown(BOOL bDown) {
    if (!m_popup || !m_popup->m_hWnd || !m_hWnd)
        return;
    if (!bDown) {
        m_popup->LetGo();
        m_popup->ShowWindow(SW_HIDE);
        return;
    }
    RECT box{};
    GetWindowRect(&box);
    const int heading = m_strDropLabel.IsEmpty() ? 0 : headingHeight;
    const int width = std::max<int>(m_dropSize.cx, box.right - box.left);
    const int height = m_dropSize.cy + heading;
    int top = box.bottom;
    if (top + height > GetSystemMetrics(SM_CYSCREEN))
        top = std::max<int>(box.top - height, 0);
    m_popup->MoveWindow(box.left, top, width, height, FALSE);
    RECT tree{};
    m_tree.GetWindowRect(&tree);
    m_tree.MoveWindow(0, heading, std::max<int>(tree.right - tree.left, width),
                      std::max<int>(tree.bottom - tree.top, m_dropSize.cy), FALSE);
    m_popup->ShowWindow(SW_SHOW);
    // An owned window is not activated by being shown: it comes to the front here.
    m_popup->SetForegroundWindow();
    m_popup->Invalidate();
    m_popup->HoldStylus();
}

void CSkinDropTree::OnTreeChoice() {
    DropDown(FALSE);
    NotifyParentCommand(m_nID, 0);
}

void CSkinDropTree::OnTap(CPoint) {
    DropDown(!IsDropped());
}

void CSkinDropTree::Draw(CDC* dc, const RECT& client) {
    DrawDropBox(dc, client, m_strLabel);
}
