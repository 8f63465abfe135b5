#pragma once

// Frames and views: a frame holds one active view in its client area and routes commands to
// the view first, then itself, then the application. A form view is a view built from a dialog
// template; a scroll view keeps a scroll position for its drawing.

#include "platform/ui/Dialog.h"
#include "platform/ui/Wnd.h"

class CView;

#define AFX_IDW_PANE_FIRST 0xE900
#define FWS_ADDTOTITLE 0x00008000L

struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // The title is the first line of string resource nIDResource; the frame covers the
    // screen's work area unless a rectangle is given.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr,
                LPCTSTR lpszMenuName = nullptr, DWORD dwExStyle = 0,
                CCreateContext* pContext = nullptr);
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    // Gives the active view (or the first pane) the whole client area.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    CView* GetActiveView() const;
    void InitialUpdateFrame(BOOL bMakeVisible);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void PostNcDestroy() override;

    static const CRect rectDefault;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd* pOldWnd);
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);

    CView* m_pViewActive = nullptr;
    CCreateContext* m_pPendingContext = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView();
    ~CView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    virtual void OnDraw(CDC* pDC);
    virtual void OnPrepareDC(CDC* pDC);
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
    virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
    void PostNcDestroy() override;

protected:
    void OnPaint();
    LRESULT HandleInitialUpdate(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// The view's window bars (WS_VSCROLL, WS_HSCROLL) show while its total size exceeds its client
// area and follow its position; a scroll request from them moves the position.
class CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
public:
    CScrollView();

    // Page and line default to nine tenths of the client area and a tenth of that.
    void SetScrollSizes(int nMapMode, SIZE sizeTotal, const SIZE& sizePage = sizeDefault,
                        const SIZE& sizeLine = sizeDefault);
    CPoint GetScrollPosition() const;
    // Clamped to the range the client area leaves.
    void ScrollToPosition(POINT pt);
    CSize GetTotalSize() const { return m_totalLog; }
    void OnPrepareDC(CDC* pDC) override;

    static const SIZE sizeDefault;

protected:
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnSize(UINT nType, int cx, int cy);
    void Scroll(bool vertical, UINT nSBCode, UINT nPos);
    CSize PageSize() const;
    CSize LineSize() const;
    // Sets the bars from the sizes and the position, then clamps the position to the client
    // area the bars leave.
    void UpdateBars();

    int m_nMapMode = 1; // MM_TEXT
    CSize m_totalLog;
    CSize m_pageDev; // zero: the default
    CSize m_lineDev; // zero: the default
    CPoint m_position;
    bool m_updatingBars = false;

    DECLARE_MESSAGE_MAP()
};

namespace platform::ui {
// The window scroll bars belong to the controls library, which registers them here when it
// loads, so that the framework does not depend on it; without them a scroll view keeps its
// position but shows no bars.
struct WindowScrollBars {
    // Bar `bar` (SB_HORZ 0, SB_VERT 1) of `hwnd` gets the range 0..maximum, the page and the
    // position; it shows only while the page does not cover the range.
    void (*set)(HWND hwnd, int bar, int maximum, UINT page, int position) = nullptr;
};
void SetWindowScrollBars(const WindowScrollBars& bars);
} // namespace platform::ui

#define MM_TEXT 1

class CFormView : public CScrollView {
    DECLARE_DYNAMIC(CFormView)
public:
    explicit CFormView(UINT nIDTemplate);
    explicit CFormView(LPCTSTR lpszTemplateName);

    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;
    void OnInitialUpdate() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnDraw(CDC* pDC) override;

    LPCTSTR m_lpszTemplateName = nullptr;

protected:
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
