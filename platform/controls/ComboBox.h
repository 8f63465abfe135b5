/*
 * Gives the combo's styles, messages and notification codes their numbers and declares CComboBox,
 * whose methods send those messages to the window. The numbers are shared by callers, the window
 * procedure and the range checks in ControlSupport.cpp, so they have to agree everywhere.
 */
#pragma once

// Combo boxes ("COMBOBOX"): a drop-down list, or an edit with a drop-down (CBS_DROPDOWN), with
// item data, sorting, CBN_ notifications; the framework's CComboBox. The window keeps the height
// of its field; the height it was created with is the drop-down's.

#include "platform/controls/ControlSupport.h"

#ifndef CBS_DROPDOWNLIST
// Equal to CBS_SIMPLE and CBS_DROPDOWN together, so test both bits by comparing, not by a plain
// mask.
#define CBS_DROPDOWNLIST 0x0003L
#endif
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_OEMCONVERT 0x0080L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L
#define CBS_UPPERCASE 0x2000L
#define CBS_LOWERCASE 0x4000L

#ifndef CB_GETCURSEL
// One name guards the whole group: wherever CB_GETCURSEL is already defined, the other five have
// to be as well.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_GETCURSEL 0x0147
// ComboBox.cpp asserts at compile time that this equals the item model's not-found value.
#define CB_ERR (-1)
#endif
// The CB_ messages lie between 0x0140 and 0x0166, the range DefControlProc answers with -1 when a
// control does not handle them.
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_DIR 0x0145
#define CB_GETCOUNT 0x0146
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_SETEXTENDEDUI 0x0155
#define CB_GETEXTENDEDUI 0x0156
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETTOPINDEX 0x015B
#define CB_SETTOPINDEX 0x015C
#define CB_GETDROPPEDWIDTH 0x015F
#define CB_SETDROPPEDWIDTH 0x0160
#define CB_INITSTORAGE 0x0161
#define CB_OKAY 0
#define CB_ERRSPACE (-2)
#define CBN_ERRSPACE (-1)
#define CBN_EDITUPDATE 6

// Holds no items or selection of its own: these belong to the window, so the methods need a
// created one.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    CComboBox() = default;
    ~CComboBox() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    DWORD GetEditSel() const;
    BOOL LimitText(int nMaxChars);
    BOOL SetEditSel(int nStartChar, int nEndChar);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    // This overload trusts the buffer's size to the caller; the CString one below has no such
    // limit.
    int GetLBText(int nIndex, LPTSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    int SetItemHeight(int nIndex, UINT cyItemHeight);
    int GetItemHeight(int nIndex) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SetExtendedUI(BOOL bExtended = TRUE);
    BOOL GetExtendedUI() const;
    void GetDroppedControlRect(LPRECT lprect) const;
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL bShowIt = TRUE);
    int AddString(LPCTSTR lpszString);
    int DeleteString(UINT nIndex);
    int InsertString(int nIndex, LPCTSTR lpszString);
    void ResetContent();
    int FindString(int nStartAfter, LPCTSTR lpszString) const;
    int SelectString(int nStartAfter, LPCTSTR lpszString);
    int GetTopIndex() const;
    int SetTopIndex(int nIndex);
    void Clear();
    void Copy();
    void Cut();
    void Paste();
};
