#pragma once

// Two small controls of the detail views: a row of flat bitmap buttons with thin separators
// whose clicks reach the toolbar's parent as commands, and the double chevron that collapses
// or expands the header panel.

#include "platform/base/Array.h"
#include "platform/ui/Wnd.h"

class CFlatButton;

class CFlatToolbar : public CWnd {
    DECLARE_DYNAMIC(CFlatToolbar)
public:
    static constexpr DWORD kButtonStyle = 0x10400000;
    static constexpr int kFirstButtonX = 10;
    static constexpr int kButtonStep = 25;
    static constexpr int kButtonWidth = 20;
    static constexpr int kSeparatorStep = 6;
    static constexpr COLORREF kSeparatorColour = RGB(132, 130, 132);

    CFlatToolbar();
    ~CFlatToolbar() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void AddButton(UINT bitmap, UINT inactiveBitmap, COLORREF selectionColour,
                   COLORREF transparentColour, UINT commandId, bool active);
    void AddSeparator();
    // Every button with that command id takes the state.
    void EnableButton(UINT commandId, bool active);
    // The button with that command id, or null.
    CFlatButton* GetButton(UINT commandId) const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    // A null entry is a separator; the buttons are owned.
    CTypedPtrArray<CPtrArray, CFlatButton*> m_entries;
    int m_nButtons = 0;
    int m_nSeparators = 0;
};

class CFlatArrows : public CWnd {
    DECLARE_DYNAMIC(CFlatArrows)
public:
    static constexpr const wchar_t* kClassName = L"MFCFlatArrowsCtrl";

    CFlatArrows();
    ~CFlatArrows() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetUpPos(int position) { m_nUpPos = position; }
    int GetUpPos() const { return m_nUpPos; }
    void SetDownPos(int position) { m_nDownPos = position; }
    int GetDownPos() const { return m_nDownPos; }
    void SetBkColor(COLORREF colour) { m_crBackground = colour; }
    // Redraws with erasing.
    void SetCollapsed(bool collapsed);
    bool IsCollapsed() const { return m_bCollapsed; }

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    bool m_bPressed = false;
    bool m_bCollapsed = true;
    int m_nUpPos = 0;
    int m_nDownPos = 0;
    COLORREF m_crBackground;
};
