#pragma once

// The monitor's frame: a small topmost strip that never takes the activation, with an optional
// close box and expand box, dragged by the stylus along the axes its features allow, expanded
// by an extra height, hidden and shown again where it was.

#include "platform/ui/Wnd.h"

class CFlowFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFlowFrameWnd)
public:
    // Feature flags.
    static constexpr DWORD kCloseBox = 0x01;
    static constexpr DWORD kDragHorizontal = 0x02;
    static constexpr DWORD kDragVertical = 0x04;
    static constexpr DWORD kNeverHide = 0x08;
    static constexpr DWORD kExpandBox = 0x10;

    static constexpr const wchar_t* kClassName = L"ZQFlowgauge";
    // The name the class is registered under, which other programs look for.
    static constexpr const wchar_t* kRegisteredClassName = L"WCE_ZQFlowgauge";
    static constexpr COLORREF kBackground = RGB(204, 218, 236);
    static constexpr int kTopLimit = 26; // below the task bar
    static constexpr int kMoveEvery = 7; // pen moves acted on
    static constexpr int kCloseBoxWidth = 11;
    static constexpr int kCloseBoxHeight = 12;

    CFlowFrameWnd();

    BOOL Create(LPCTSTR title, const RECT& collapsed, int extraHeight, DWORD features);

    void SetFeatures(DWORD features);
    DWORD GetFeatures() const { return m_dwFeatures; }
    bool IsExpanded() const { return m_bExpanded; }
    void Expand(bool expand);
    bool IsHidden() const { return m_bHidden; }
    // Hiding collapses first and remembers it; kNeverHide refuses.
    void Hide();
    void Show();
    // Shows the frame the first time, afterwards toggles it.
    void ToggleShown();
    // Re-expands a frame that was expanded when it was hidden.
    void RestoreExpansion();

protected:
    // A tap (pen down and up in the same place) in client coordinates; true when handled.
    virtual bool OnTap(CPoint point);
    // Paints the frame's own parts (close box, expand box); the subclass paints the rest.
    void PaintFrameParts(CDC& dc);
    CRect CloseBoxRect() const;
    // The left edge of the frame's parts along the right side of the collapsed strip (close box,
    // expand box); the client's right edge when it shows neither.
    int FramePartsLeft() const;

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

    CRect m_rcCollapsed; // screen position of the collapsed frame
    int m_nExtraHeight = 0;
    DWORD m_dwFeatures = 0;
    bool m_bExpanded = false;
    bool m_bHidden = false;
    bool m_bWasExpanded = false;
    bool m_bShownOnce = false;

private:
    bool m_bPenDown = false;
    bool m_bMoved = false;
    CPoint m_ptDown;     // client point of the pen down
    CPoint m_ptLastMove; // screen point of the last move acted on
    int m_nMoves = 0;
};
