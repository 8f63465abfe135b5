#pragma once

// The contact chooser: a prompt above a list whose first row is "<None>" and then every
// contact the address book finds for a number, so that the user can say which of several
// contacts sharing it a message or call refers to.

#include "platform/controls/ListCtrl.h"
#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"

class CNameDlg : public CWnd {
    DECLARE_DYNAMIC(CNameDlg)
public:
    static constexpr DWORD kListStyle = 0x50A0400D;

    CNameDlg();
    ~CNameDlg() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // False, with the list as it was, when no contact has the number.
    bool SetNumber(const CString& number);
    // False when nothing or "<None>" is selected; the name is then left as it was.
    bool GetSelectedName(CString& name);
    CString GetNumber() const { return m_strNumber; }
    CListCtrl* GetList() { return &m_list; }

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()

private:
    CStatic m_prompt;
    CListCtrl m_list;
    CBrush m_brush;
    CString m_strNumber;
};
