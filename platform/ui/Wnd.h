/*
 * Declares the binding between C++ window objects and window handles, and the macros that turn
 * messages into calls of typed methods. A macro writes one table entry holding a message number, a
 * notification code, an id range, a kind, and a thunk that casts the target to ThisClass and
 * unpacks WPARAM and LPARAM. Window messages go through KV_WND_ENTRY, whose result becomes the
 * message's LRESULT. Commands, notifications and update requests go through KV_CMD_ENTRY, whose
 * result tells the search whether to stop. The _REFLECT macros give a control entries of its own
 * for messages its parent received. CCmdUI carries the state that update handlers change, along
 * with the flag that lets routing go on.
 */
#pragma once

// The framework's window object: a CWnd attached to a window handle, with a message map of the
// framework's entry kinds. A window created through CWnd (or attached with SubclassWindow) sends
// every message through WindowProc, which looks for a handler in the map chain of the class
// hierarchy, most derived first, and falls back to the window's original procedure.
//
// Handlers of the ON_WM_ entries have fixed names (OnCreate, OnPaint ...) and are called with
// the message's parameters unpacked; ON_MESSAGE and ON_REGISTERED_MESSAGE handlers take
// (WPARAM, LPARAM) and return LRESULT.

#include "platform/base/String.h"
#include "platform/gdi/Rect.h"
#include "platform/win/CmdTarget.h"
#include "platform/win/Window.h"

// Pointers to these types are all the declarations below need, which keeps their headers out of
// this one. A source file that calls their methods has to include the real definitions.
class CDC;
class CFont;
class CMenu;
class CScrollBar;
class CFrameWnd;
class CCmdUI;
class CDataExchange;
struct CCreateContext;

// The fixed front part of the structures WM_NOTIFY carries. Controls send larger structures that
// begin with these fields, so a handler looks at code and then casts the pointer to the bigger
// type. The layout is shared with the system and must not be reordered or extended.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// Common notification codes.
#define NM_FIRST 0u
// NM_FIRST is unsigned zero, so these values wrap round: NM_CLICK is 0xFFFFFFFE. KV_CMD_ENTRY
// keeps just the low word of a code, which makes it 0xFFFE in the table, so an incoming code has
// to be cut to 16 bits before it is compared with an entry.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)

// Filled in by the system for one item of an owner-drawn control or menu, with the same layout as
// the system's structure. The DC is on loan for the duration of the message, and a handler should
// leave its selected objects as it found them.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    void* hDC; // HDC
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// Unlike the drawing structure this one is also an output: the handler writes itemWidth and
// itemHeight through the pointer. It carries no window handle, so the control has to be told by
// CtlID.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

#ifndef WM_DRAWITEM
// The guard here and on the definitions that follow lets a value already defined by an included
// header stand, and avoids a redefinition.
#define WM_DRAWITEM 0x002B
#endif
#ifndef WM_MEASUREITEM
#define WM_MEASUREITEM 0x002C
#endif
#ifndef WM_HOTKEY
#define WM_HOTKEY 0x0312
#endif
#ifndef WM_NEXTDLGCTL
#define WM_NEXTDLGCTL 0x0028
#endif
#ifndef WM_SETFONT
#define WM_SETFONT 0x0030
#endif
#ifndef WM_GETFONT
#define WM_GETFONT 0x0031
#endif
#ifndef WM_INITMENUPOPUP
#define WM_INITMENUPOPUP 0x0117
#endif
// Messages a parent hands back to the control that sent them.
#define WM_REFLECT_BASE 0xBC00
// Sent by the framework to a dialog's or view's descendants after WM_INITDIALOG or
// OnInitialUpdate.
#define WM_INITIALUPDATE 0x0364

// These kinds follow the order of the WM_CTLCOLOR messages, so a kind equals the message number
// less WM_CTLCOLORMSGBOX. For example WM_CTLCOLORSTATIC is 0x0138 and WM_CTLCOLORMSGBOX 0x0132,
// which gives 6, CTLCOLOR_STATIC.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Control notification codes of the standard controls, for the ON_ entry macros.
#define BN_CLICKED 0
// Codes are unique within one sort of control but not between sorts: 7 is both BN_KILLFOCUS and
// CBN_DROPDOWN, and 1 is both CBN_SELCHANGE and LBN_SELCHANGE. An entry is told apart by its
// control id as well, so an id reused for a different sort of control can reach the wrong handler.
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Framework-specific message-map entry kinds, beside those of CCmdTarget.
enum AfxUiSig : UINT_PTR {
    // Numbered from 16 because these values share the entry's kind field with AfxSig_cmd,
    // AfxSig_notify and AfxSig_cmdui. A new kind must not take a number already used in either
    // set.
    AfxSig_msg = 16,           // a window message, unpacked by the thunk
    AfxSig_registered = 17,    // a registered message; the thunk given no target answers its id
    AfxSig_cmdReflect = 18,    // a WM_COMMAND notification reflected to the control
    AfxSig_notifyReflect = 19, // a WM_NOTIFY reflected to the control; lParam the AFX_NOTIFY
};

// How WindowProc reports the result a window-message handler wants returned.
#define AFX_RESULT_DEFAULT 0

// One object stands for one window handle, and the two have separate lifetimes: the object can
// exist before the window is created and after it is gone. Behaviour is added by deriving, through
// virtual methods for the routing steps and through message-map entries for single messages.
class CWnd : public CCmdTarget {
    // Creation by run-time class needs a constructor without arguments, which is why CWnd() has to
    // stay available.
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    // It is explicit so that a bare HWND is not silently turned into a new object where a CWnd is
    // expected, the more so as operator HWND already converts the other way.
    explicit CWnd(HWND hWnd); // attached without taking the window's messages (temporary)
    ~CWnd() override;
    // A copy would hold the same m_hWnd and m_pfnSuper, leaving two objects that both claim one
    // window, so copying and assignment are ruled out.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Null while no window is attached. It is public and can be read directly, but writing it by
    // hand bypasses Attach, Detach and the subclassing calls.
    HWND m_hWnd = nullptr;
    // Lets an object be passed straight to a system function that wants a handle. An object
    // without a window converts to null, which some of those functions read as the desktop or as
    // no window.
    operator HWND() const { return GetSafeHwnd(); }
    // Null for a null object as well, as callers rely on.
    HWND GetSafeHwnd() const;

    // The object attached to a handle; FromHandle makes a temporary one for a window the
    // framework does not know, valid until the window is destroyed or the thread next idles.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Because temporary objects go away at idle time, a pointer obtained from FromHandle should
    // not be stored in a member. Keep the HWND and look the object up again when it is needed.
    static void DeleteTempMap();

    // Joins the object to an existing window without the message routing that SubclassWindow adds,
    // so it suits calling methods on a window rather than handling its messages.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // Attaches and routes the window's messages through this object.
    BOOL SubclassWindow(HWND hWnd);
    // The control must already exist as a child of pParent, so the parent's window has to be
    // created first.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // A derived class that declares a Create with other parameters hides this one by C++ name
    // lookup. Such a class reaches it by writing CWnd::Create.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID,
                        CCreateContext* pContext = nullptr);
    // Takes a position and a size, and one parameter that serves as menu handle for a top-level
    // window or as child id for a child window. The id has to be cast to HMENU here, while the
    // other overload accepts it as a UINT.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                  int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                  LPVOID lpParam = nullptr);
    // A RECT holds edges, where the first overload takes sizes. The rectangle {10, 20, 110, 70}
    // therefore stands for x 10, y 20, width 100 and height 50.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // The system sends WM_DESTROY and WM_NCDESTROY before its own destroy call returns. For a
    // class that deletes itself in PostNcDestroy the object may be gone by then, so the caller
    // must not touch its members afterwards.
    virtual BOOL DestroyWindow();
    // The structure comes by reference, so an override can change style, class or size before the
    // window is made. No handle exists at this point, and calls that need one cannot be made here.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    // After the window is gone; the object is detached. Deleting classes delete themselves.
    virtual void PostNcDestroy();

    // Since ancestors are asked too, pMsg->hwnd may be a descendant of this window. An override
    // that cares about one control has to compare the handle before it acts.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether a handler was found and what it answered are two separate results. Zero is a valid
    // LRESULT, so it could not also mean that nobody handled the message; the BOOL says that, and
    // pResult carries the value.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // For WM_COMMAND the low word of wParam is the id and the high word the notification code.
    // lParam is the control's handle, or zero when the command came from a menu or an accelerator.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // lParam points to an NMHDR. The notification entries receive it together with pResult in one
    // AFX_NOTIFY, because a thunk has a single LPARAM to spare for both.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A control's chance to handle a message its parent received about it (reflection).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The entries meant for reflection are the _REFLECT ones. Their own kinds, or message numbers
    // raised by WM_REFLECT_BASE, keep them apart from the ordinary entries of the same control,
    // which concern its own children.
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The current message again through the original procedure.
    LRESULT Default();
    static const MSG* GetCurrentMessage();

    // A single override describes both directions: pDX tells whether values travel from controls
    // to members or back. UpdateData picks the direction, TRUE for reading and validating the
    // controls and FALSE for filling them.
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // A nested message loop for this window, ended by EndModalLoop.
    int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // This and many other members carry the names of system functions. Inside CWnd and its derived
    // classes an unqualified call finds the member, so the system function must be written with a
    // leading ::.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                                  BOOL bDeep = TRUE);

    CWnd* GetDlgItem(int nID) const;
    // Hands back the raw handle through phWnd, for callers that need no CWnd object for the
    // control.
    void GetDlgItem(int nID, HWND* phWnd) const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int nID);
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
    int GetDlgItemText(int nID, CString& rString) const;
    // nValue is unsigned even for signed display. With bSigned TRUE the value 0xFFFFFFFF is shown
    // as -1, and with FALSE as 4294967295.
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    // A result of zero is ambiguous, because failed translation also gives zero; pass lpTrans when
    // the difference matters. With bSigned TRUE a negative number arrives as a UINT and has to be
    // cast back to int.
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    // Both ends belong to the group, and the buttons in it need consecutive ids. An unrelated
    // control whose id lies between the two would be treated as part of the group.
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    // Returns zero when no button in the range is checked, so zero should not be used as the id of
    // a radio button.
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton);
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;

    // Without lpfnTimer the ticks arrive as WM_TIMER and reach OnTimer with the same nIDEvent.
    // Setting a timer again under an id in use replaces it, so a base class and a derived class
    // must choose different ids.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Marks the client area as needing paint and returns at once; the WM_PAINT comes later, when
    // the queue holds nothing more urgent. Several calls in a row are merged into one repaint.
    // Call UpdateWindow afterwards if the result must be visible immediately.
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void ValidateRect(LPCRECT lpRect);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, void* prgnUpdate = nullptr,
                      UINT flags = 0x0001 | 0x0004 | 0x0100);
    // Drawing suppressed while redraw is off is not made up for by itself. After turning it on
    // again, invalidate the window so that the changes appear.
    void SetRedraw(BOOL bRedraw = TRUE);
    CDC* GetDC();
    // Pairs with GetDC on the same window; a DC that is not given back stays in use.
    int ReleaseDC(CDC* pDC);

    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetClientRect(LPRECT lpRect) const;
    // The result is in screen coordinates, whereas moving a child window takes coordinates of its
    // parent's client area. Pass the rectangle through the parent's ScreenToClient before handing
    // it to MoveWindow.
    void GetWindowRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void BringWindowToTop();
    BOOL SetForegroundWindow();

    void SetWindowText(LPCTSTR lpszString);
    // nMaxCount includes the terminating null, so a buffer of 16 characters receives at most 15 of
    // text and a longer title is cut off.
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    // The window receives the font's handle and does not take ownership. The CFont must stay alive
    // as long as the window uses it, so a local variable will not do.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;

    // The result is the window that had the focus before, and can be null. The system sends
    // WM_KILLFOCUS and WM_SETFOCUS during the call, so handlers may run before it returns.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    static CWnd* GetActiveWindow();
    static CWnd* GetForegroundWindow();
    static CWnd* FindWindow(LPCTSTR lpszClassName, LPCTSTR lpszWindowName);

    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* pWndNewParent);
    CWnd* GetOwner() const;
    void SetOwner(CWnd* pOwnerWnd);
    CWnd* GetWindow(UINT nCmd) const;
    CWnd* GetTopWindow() const;
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const;
    CWnd* GetTopLevelParent() const;
    // The nearest ancestor that is a frame (the immediate one, or the top-level one).
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;
    BOOL IsChild(const CWnd* pWnd) const;

    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = 0);

    // Default handlers: each passes the message on to the original procedure.
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    // These handlers are not virtual. A method of the same name in a derived class hides the one
    // here and is reached because the thunk calls it through ThisClass, so it needs its ON_WM_
    // entry in that class's map; declaring the method alone changes nothing. To keep the default
    // behaviour, the derived handler calls the base version.
    void OnDestroy();
    void OnNcDestroy();
    void OnPaint();
    // A nonzero result tells the system that the background is done. Returning TRUE without
    // painting is the usual way to avoid flicker when OnPaint covers the whole area.
    BOOL OnEraseBkgnd(CDC* pDC);
    // cx and cy are the client area's size, and both are zero when the window is minimized, so
    // layout code must cope with zero. The message also arrives during creation, possibly before
    // child controls exist.
    void OnSize(UINT nType, int cx, int cy);
    void OnMove(int x, int y);
    void OnTimer(UINT_PTR nIDEvent);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnRButtonDown(UINT nFlags, CPoint point);
    void OnRButtonUp(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    // nChar is a character here but a virtual-key code in OnKeyDown and OnKeyUp. A held key may be
    // reported once with nRepCnt above 1.
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    // The brush is used after the handler has returned and the system does not delete it. It
    // therefore has to be a long-lived object, not one made afresh for the call.
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    // pScrollBar is null when the window's own scroll bar sent the message. nPos comes from a
    // 16-bit word, so a thumb position of 70000 would arrive as 4464; larger ranges need the
    // position asked from the scroll bar itself.
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    void OnClose();
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);
    void OnContextMenu(CWnd* pWnd, CPoint pos);
    void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
    // The data belongs to the sender and is valid during this call alone. Copy whatever is needed
    // later, and do not write to it.
    BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    void OnEnable(BOOL bEnable);
    void OnCancelMode();
    void OnSysColorChange();
    UINT OnGetDlgCode();
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    void OnCaptureChanged(CWnd* pWnd);
    // The system uses the low four bits of nID for itself, and the map entry passes them on
    // unmasked. Compare nID & 0xFFF0: for example 0xF012 becomes 0xF010, which is SC_MOVE.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnSetText(LPCTSTR lpszText);

    // The procedure CWnd installs on its windows.
    static LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    WNDPROC m_pfnSuper = nullptr; // the procedure the window had before it was subclassed
    // The result given to EndModalLoop needs a place to wait, because that call is made while
    // RunModalLoop is still on the stack and has yet to return.
    int m_nModalResult = 0;
    bool m_modalRunning = false;

    // A derived class with entries needs its own declaration. Without one it has no table of its
    // own, and the search starts at the nearest base class that has one.
    DECLARE_MESSAGE_MAP()

private:
    bool m_temporary = false;

    // Gives one helper access to m_temporary and the protected state without making them public to
    // derived classes or users.
    friend struct CWndAccess;
};

namespace platform::ui {
// The window of a possibly null object.
inline HWND HwndOf(const CWnd* wnd) {
    // Tests the pointer before reading the member, so it gives null both for no object and for an
    // object without a window. Suited to optional window arguments.
    return wnd ? wnd->m_hWnd : nullptr;
}
} // namespace platform::ui

// The window a CWnd::Create with a null class name gets: framework-registered, white.
extern const TCHAR AFX_WND_CLASS[];

// The system assigns the number at run time, the same one for the same string in all programs of
// the session, and returns zero on failure. It cannot be a constant in a table, so
// ON_REGISTERED_MESSAGE takes a variable, which must be filled before the first message is matched
// against the map.
UINT RegisterWindowMessage(LPCTSTR lpString);

namespace platform::ui::detail {

// Runs a thunk of a window-message entry; the entry decides what it returns.
template <class F> LRESULT Call(F&& call) {
    using R = decltype(call());
    // The handler's return type is examined at compile time. A void handler has no value to
    // convert, so it is run and reported as 0, which for most messages means processed.
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else if constexpr (std::is_pointer_v<R>) {
        // Handles (a brush from WM_CTLCOLOR) travel in the result as they are.
        return reinterpret_cast<LRESULT>(call());
    } else {
        // Integers keep their sign on the way to the wider LRESULT: OnCreate returning -1 arrives
        // as -1, which makes window creation fail. An unsigned result is extended with zeros.
        return static_cast<LRESULT>(call());
    }
}

// Plain functions that need no more than the forward declarations, so the macros below can use
// them without the full CDC class.
CWnd* WndFromHandle(HWND hwnd);
CDC* DcFromHandle(void* hdc);

} // namespace platform::ui::detail

namespace platform::ui {
// The framework's pre-translation of a message: thread messages go to the thread object, window
// messages to PreTranslateMessage of the window and each ancestor up to its top-level window.
BOOL PreTranslate(MSG* pMsg);
} // namespace platform::ui

// Entries. Each thunk is a captureless lambda in the class's own scope, so handlers may be
// protected; it converts the message's parameters to the handler's.
#define KV_WND_ENTRY(message, body)                                                                \
    {static_cast<UINT>(message),                                                                   \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_msg,                                                                                   \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {                             \
         [[maybe_unused]] auto* self = static_cast<ThisClass*>(target);                            \
         [[maybe_unused]] WPARAM w = wParam;                                                       \
         [[maybe_unused]] LPARAM l = lParam;                                                       \
         return ::platform::ui::detail::Call([&] { return body; });                                \
     }},

// The words are cast to short because positions can be negative, as during mouse capture or on a
// monitor left of the primary one. With l = 0x0014FFF6 the low word 0xFFF6 becomes -10 and the
// high word 20; without the cast x would be 65526.
#define KV_POINT_OF(l) CPoint(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)))
#define KV_WND_OF(h) ::platform::ui::detail::WndFromHandle(reinterpret_cast<HWND>(h))
#define KV_DC_OF(h) ::platform::ui::detail::DcFromHandle(reinterpret_cast<void*>(h))

// The names self, w and l are those declared in the thunk of KV_WND_ENTRY, into which the
// expression is pasted. OnCreate is looked up in ThisClass, so the signature must accept these
// arguments or the map fails to compile.
#define ON_WM_CREATE() KV_WND_ENTRY(WM_CREATE, self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l)))
#define ON_WM_DESTROY() KV_WND_ENTRY(WM_DESTROY, self->OnDestroy())
#define ON_WM_NCDESTROY() KV_WND_ENTRY(WM_NCDESTROY, self->OnNcDestroy())
#define ON_WM_PAINT() KV_WND_ENTRY(WM_PAINT, self->OnPaint())
#define ON_WM_ERASEBKGND() KV_WND_ENTRY(WM_ERASEBKGND, self->OnEraseBkgnd(KV_DC_OF(w)))
#define ON_WM_SIZE()                                                                               \
    KV_WND_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(w), static_cast<short>(LOWORD(l)),        \
                                       static_cast<short>(HIWORD(l))))
#define ON_WM_MOVE()                                                                               \
    KV_WND_ENTRY(WM_MOVE,                                                                          \
                 self->OnMove(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))))
#define ON_WM_TIMER() KV_WND_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(w)))
// handler is a bare method name because it is pasted after self->, unlike the member pointers that
// ON_MESSAGE and the command entries take.
#define KV_MOUSE_ENTRY(message, handler)                                                           \
    KV_WND_ENTRY(message, self->handler(static_cast<UINT>(w), KV_POINT_OF(l)))
#define ON_WM_LBUTTONDOWN() KV_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KV_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KV_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KV_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KV_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() KV_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// Splits the key data into repeat count and flags. With l = 0x401E0001 the count is 1 and the
// flags are 0x401E: scan code 0x1E in the low byte, and bit 0x4000 saying the key was already
// down. Bit 0x0100 marks an extended key.
#define KV_KEY_ENTRY(message, handler)                                                             \
    KV_WND_ENTRY(message, self->handler(static_cast<UINT>(w), static_cast<UINT>(LOWORD(l)),        \
                                        static_cast<UINT>(HIWORD(l))))
#define ON_WM_KEYDOWN() KV_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() KV_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() KV_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() KV_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() KV_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
// w is the DC about to be used and l the control's window. The kind is fixed per entry, since the
// message number itself is not passed to a thunk.
#define KV_CTLCOLOR_ENTRY(message, kind)                                                           \
    KV_WND_ENTRY(message, self->OnCtlColor(KV_DC_OF(w), KV_WND_OF(l), kind))
// One entry for each of the WM_CTLCOLOR messages.
#define ON_WM_CTLCOLOR()                                                                           \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX)                                          \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)                                              \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)                                        \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)                                                \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORDLG, CTLCOLOR_DLG)                                                \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR)                                    \
    KV_CTLCOLOR_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
#define ON_WM_SETFOCUS() KV_WND_ENTRY(WM_SETFOCUS, self->OnSetFocus(KV_WND_OF(w)))
#define ON_WM_KILLFOCUS() KV_WND_ENTRY(WM_KILLFOCUS, self->OnKillFocus(KV_WND_OF(w)))
// The low word of w is the activation state and the high word says whether the window is
// minimized. l is the other window involved, which can be null.
#define ON_WM_ACTIVATE()                                                                           \
    KV_WND_ENTRY(WM_ACTIVATE, self->OnActivate(static_cast<UINT>(LOWORD(w)), KV_WND_OF(l),         \
                                               static_cast<BOOL>(HIWORD(w))))
// The scroll bar is a CWnd of the bar window until the controls give it its own class.
#define ON_WM_HSCROLL()                                                                            \
    KV_WND_ENTRY(WM_HSCROLL,                                                                       \
                 self->OnHScroll(static_cast<UINT>(LOWORD(w)), static_cast<UINT>(HIWORD(w)),       \
                                 reinterpret_cast<CScrollBar*>(l ? KV_WND_OF(l) : nullptr)))
// l is zero for the window's own bar. The pointer is produced by a reinterpret_cast, so it should
// be used for CWnd methods, not for members a CScrollBar might add.
#define ON_WM_VSCROLL()                                                                            \
    KV_WND_ENTRY(WM_VSCROLL,                                                                       \
                 self->OnVScroll(static_cast<UINT>(LOWORD(w)), static_cast<UINT>(HIWORD(w)),       \
                                 reinterpret_cast<CScrollBar*>(l ? KV_WND_OF(l) : nullptr)))
// The handler returns void, but the message expects TRUE when it was processed, so a comma
// expression supplies it. The outer parentheses are needed: without them the preprocessor would
// take the comma as the start of another macro argument.
#define ON_WM_DRAWITEM()                                                                           \
    KV_WND_ENTRY(                                                                                  \
        WM_DRAWITEM,                                                                               \
        (self->OnDrawItem(static_cast<int>(w), reinterpret_cast<LPDRAWITEMSTRUCT>(l)), TRUE))
#define ON_WM_MEASUREITEM()                                                                        \
    KV_WND_ENTRY(WM_MEASUREITEM, (self->OnMeasureItem(static_cast<int>(w),                         \
                                                      reinterpret_cast<LPMEASUREITEMSTRUCT>(l)),   \
                                  TRUE))
#define ON_WM_CLOSE() KV_WND_ENTRY(WM_CLOSE, self->OnClose())
// nStatus is zero when the message results from a ShowWindow call; other values tell that an owner
// or another window caused the change.
#define ON_WM_SHOWWINDOW()                                                                         \
    KV_WND_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(w), static_cast<UINT>(l)))
// lpszSection may be null, so test it before comparing it with a section name.
#define ON_WM_SETTINGCHANGE()                                                                      \
    KV_WND_ENTRY(WM_SETTINGCHANGE,                                                                 \
                 self->OnSettingChange(static_cast<UINT>(w), reinterpret_cast<LPCTSTR>(l)))
// Both names stand for the same message number, so one entry covers them. Using both macros in one
// map would leave the second unused.
#define ON_WM_WININICHANGE() ON_WM_SETTINGCHANGE()
// When the menu is asked for from the keyboard l is -1, which KV_POINT_OF turns into (-1, -1). The
// handler has to recognize that point and choose a place itself; otherwise the position is in
// screen coordinates.
#define ON_WM_CONTEXTMENU()                                                                        \
    KV_WND_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(KV_WND_OF(w), KV_POINT_OF(l)))
// nKey1 receives the modifier keys from the low word and nKey2 the virtual-key code from the high
// word.
#define ON_WM_HOTKEY()                                                                             \
    KV_WND_ENTRY(WM_HOTKEY, self->OnHotKey(static_cast<UINT>(w), static_cast<UINT>(LOWORD(l)),     \
                                           static_cast<UINT>(HIWORD(l))))
#define ON_WM_COPYDATA()                                                                           \
    KV_WND_ENTRY(WM_COPYDATA, self->OnCopyData(KV_WND_OF(w), reinterpret_cast<COPYDATASTRUCT*>(l)))
#define ON_WM_ENABLE() KV_WND_ENTRY(WM_ENABLE, self->OnEnable(static_cast<BOOL>(w)))
#define ON_WM_CANCELMODE() KV_WND_ENTRY(WM_CANCELMODE, self->OnCancelMode())
#define ON_WM_SYSCOLORCHANGE() KV_WND_ENTRY(WM_SYSCOLORCHANGE, self->OnSysColorChange())
#define ON_WM_GETDLGCODE() KV_WND_ENTRY(WM_GETDLGCODE, self->OnGetDlgCode())
// The expansion names CMenu::FromHandle, so a source file that uses this entry needs the full
// CMenu definition, where the forward declaration above is enough for the others.
#define ON_WM_INITMENUPOPUP()                                                                      \
    KV_WND_ENTRY(WM_INITMENUPOPUP,                                                                 \
                 self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(w)),              \
                                       static_cast<UINT>(LOWORD(l)),                               \
                                       static_cast<BOOL>(HIWORD(l))))
#define ON_WM_CAPTURECHANGED() KV_WND_ENTRY(WM_CAPTURECHANGED, self->OnCaptureChanged(KV_WND_OF(l)))
#define ON_WM_SYSCOMMAND() KV_WND_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(w), l))

// Generic messages: handler LRESULT (WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                             \
    {static_cast<UINT>(message),                                                                   \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_msg,                                                                                   \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {                             \
         return ::platform::detail::InvokeMessageHandler(static_cast<ThisClass*>(target),          \
                                                         memberFxn, wParam, lParam);               \
     }},
// nMessageVariable holds the id RegisterWindowMessage gave; the thunk reads it at dispatch.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                         \
    {0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_registered,                                                                            \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {                             \
         if (!target)                                                                              \
             return static_cast<LRESULT>(nMessageVariable);                                        \
         return ::platform::detail::InvokeMessageHandler(static_cast<ThisClass*>(target),          \
                                                         memberFxn, wParam, lParam);               \
     }},

// Commands and notifications, searched by OnCmdMsg.
#define KV_CMD_ENTRY(message, code, id, lastId, sig, body)                                         \
    {static_cast<UINT>(message),                                                                   \
     static_cast<UINT>(static_cast<WORD>(code)),                                                   \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(lastId),                                                                    \
     sig,                                                                                          \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {                             \
         [[maybe_unused]] auto* self = static_cast<ThisClass*>(target);                            \
         [[maybe_unused]] UINT commandId = static_cast<UINT>(wParam);                              \
         [[maybe_unused]] auto* notify = reinterpret_cast<AFX_NOTIFY*>(lParam);                    \
         body;                                                                                     \
     }},
// void handler()
#define ON_COMMAND(id, memberFxn)                                                                  \
    KV_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, id, AfxSig_cmd, (self->*memberFxn)(); return TRUE)
// BOOL handler(UINT id): FALSE lets the command go on to other handlers.
#define ON_COMMAND_EX(id, memberFxn)                                                               \
    KV_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, id, AfxSig_cmd, return (self->*memberFxn)(commandId))
// void handler(UINT id)
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                    \
    KV_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, idLast, AfxSig_cmd, (self->*memberFxn)(commandId);    \
                 return TRUE)
// void handler()
#define ON_CONTROL(code, id, memberFxn)                                                            \
    KV_CMD_ENTRY(WM_COMMAND, code, id, id, AfxSig_cmd, (self->*memberFxn)(); return TRUE)
// void handler(UINT id)
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                              \
    KV_CMD_ENTRY(WM_COMMAND, code, id, idLast, AfxSig_cmd, (self->*memberFxn)(commandId);          \
                 return TRUE)
// This and the macros that follow supply the code and leave the rest to ON_CONTROL.
// ON_BN_CLICKED(100, f) gives an entry for WM_COMMAND with code 0 and the id range 100 to 100,
// whose thunk calls f() and returns TRUE, so the command counts as handled.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// An edit control can also send this when the program sets its text. A handler that writes to the
// same control needs a flag to keep from calling itself again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// At this moment the edit part of a combo box may still show the old text. Read the new choice
// from the list by its selected index rather than from the window text.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// List boxes send this, double-click and cancel notifications only if they have the LBS_NOTIFY
// style.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
// void handler(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, memberFxn)                                                             \
    KV_CMD_ENTRY(WM_NOTIFY, code, id, id, AfxSig_notify,                                           \
                 (self->*memberFxn)(notify->pNMHDR, notify->pResult);                              \
                 return TRUE)
// BOOL handler(UINT id, NMHDR*, LRESULT*): FALSE lets the notification go on.
#define ON_NOTIFY_EX(code, id, memberFxn)                                                          \
    KV_CMD_ENTRY(WM_NOTIFY, code, id, id, AfxSig_notify,                                           \
                 return (self->*memberFxn)(commandId, notify->pNMHDR, notify->pResult))
// void handler(UINT id, NMHDR*, LRESULT*)
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                               \
    KV_CMD_ENTRY(WM_NOTIFY, code, id, idLast, AfxSig_notify,                                       \
                 (self->*memberFxn)(commandId, notify->pNMHDR, notify->pResult);                   \
                 return TRUE)
// In the control's own map: void handler(NMHDR*, LRESULT*)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                         \
    KV_CMD_ENTRY(WM_NOTIFY, code, 0, 0xFFFFFFFFu, AfxSig_notifyReflect,                            \
                 (self->*memberFxn)(notify->pNMHDR, notify->pResult);                              \
                 return TRUE)
// BOOL handler(NMHDR*, LRESULT*): FALSE lets the parent handle it too.
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                                      \
    KV_CMD_ENTRY(WM_NOTIFY, code, 0, 0xFFFFFFFFu, AfxSig_notifyReflect,                            \
                 return (self->*memberFxn)(notify->pNMHDR, notify->pResult))
// In the control's own map: void handler()
#define ON_CONTROL_REFLECT(code, memberFxn)                                                        \
    KV_CMD_ENTRY(WM_COMMAND, code, 0, 0xFFFFFFFFu, AfxSig_cmdReflect, (self->*memberFxn)();        \
                 return TRUE)
// In the control's own map: HBRUSH CtlColor(CDC*, UINT nCtlColor)
#define KV_CTLCOLOR_REFLECT_ENTRY(message, kind)                                                   \
    KV_WND_ENTRY(WM_REFLECT_BASE + message, self->CtlColor(KV_DC_OF(w), kind))
// A reflected message is the original number plus WM_REFLECT_BASE: WM_CTLCOLOREDIT, 0x0133,
// becomes 0xBD33. The handler is named CtlColor and gets no window argument, as the control
// concerned is the object itself. It must be declared in ThisClass or a base, since CWnd has no
// such method.
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX)                                  \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)                                      \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)                                \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)                                        \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORDLG, CTLCOLOR_DLG)                                        \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR)                            \
    KV_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
// In the control's own map: void DrawItem(LPDRAWITEMSTRUCT), void HScroll(UINT code, UINT pos)
#define ON_WM_DRAWITEM_REFLECT()                                                                   \
    KV_WND_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM,                                                    \
                 (self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l)), TRUE))
// No scroll bar pointer is passed, because the reflecting control is the bar. The 16-bit limit on
// the position applies here too.
#define ON_WM_HSCROLL_REFLECT()                                                                    \
    KV_WND_ENTRY(WM_REFLECT_BASE + WM_HSCROLL,                                                     \
                 self->HScroll(static_cast<UINT>(LOWORD(w)), static_cast<UINT>(HIWORD(w))))
#define ON_WM_VSCROLL_REFLECT()                                                                    \
    KV_WND_ENTRY(WM_REFLECT_BASE + WM_VSCROLL,                                                     \
                 self->VScroll(static_cast<UINT>(LOWORD(w)), static_cast<UINT>(HIWORD(w))))
// void handler(CCmdUI*)
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                        \
    KV_CMD_ENTRY(                                                                                  \
        0, 0, id, id, AfxSig_cmdui, (self->*memberFxn)(reinterpret_cast<CCmdUI*>(lParam));         \
        return !::platform::ui::detail::ContinueRouting(reinterpret_cast<CCmdUI*>(lParam)))
// One handler serves all ids from id to idLast, and finds out which it was asked about from m_nID.
// Message and code are 0, so the kind AfxSig_cmdui is what separates these entries from command
// entries with the same id.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                          \
    KV_CMD_ENTRY(                                                                                  \
        0, 0, id, idLast, AfxSig_cmdui, (self->*memberFxn)(reinterpret_cast<CCmdUI*>(lParam));     \
        return !::platform::ui::detail::ContinueRouting(reinterpret_cast<CCmdUI*>(lParam)))

namespace platform::ui::detail {
// The update thunks negate this result: a request to continue makes the thunk return FALSE, so the
// search looks for a further handler, and otherwise the TRUE ends it.
bool ContinueRouting(CCmdUI* cmdUI);
} // namespace platform::ui::detail

// The state of a command's user interface (a menu item or a control), handed to update
// handlers.
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    // Virtual, like the three setters below, so that one update handler works for different sorts
    // of item. It calls them on a CCmdUI pointer, and a derived class decides how the state is
    // shown.
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    // To be called from inside an update handler; the flag is read right after the handler
    // returns. It is not cleared here, so an object used for several items needs it reset in
    // between.
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks the target for an update handler; without one, a menu item is disabled when
    // bDisableIfNoHndler and nobody handles the command.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    // The command being updated, which the search compares with an entry's id range. It has to be
    // set before DoUpdate is called.
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    // Set when the item belongs to a menu, while m_pOther is for a control. Both start null, so a
    // handler that uses either directly must test it first.
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
};
