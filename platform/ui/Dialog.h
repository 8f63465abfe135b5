#pragma once

// Dialogs: windows of the dialog class built from a template (Resource.h), the modal loop,
// keyboard navigation (Tab, Enter for IDOK, Escape for IDCANCEL), the framework's CDialog and
// data exchange between controls and members.
//
// Controls are created by class name ("BUTTON", "EDIT", "STATIC" ...); a template naming a class
// nobody registered makes the dialog fail (ERROR_CANNOT_FIND_WND_CLASS), as on the handheld.
//
// Data exchange does not throw: a failed validation (bad number, too long a text, out of range)
// tells the user with a message box, puts the focus on the control, and makes every later DDX_
// and DDV_ call of the same exchange do nothing; UpdateData then answers FALSE.

#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Wnd.h"

#define WC_DIALOG L"Dialog"

// Messages and states of the standard controls used by the dialog calls.
#ifndef BM_GETCHECK
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#endif
#ifndef BM_CLICK
#define BM_CLICK 0x00F5
#endif
#ifndef BST_UNCHECKED
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#endif
#ifndef EM_LIMITTEXT
#define EM_LIMITTEXT 0x00C5
#endif
#ifndef CB_GETCURSEL
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_GETCURSEL 0x0147
#define CB_ERR (-1)
#endif
#ifndef CBS_DROPDOWNLIST
#define CBS_DROPDOWNLIST 0x0003L
#endif
#ifndef LB_GETCURSEL
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_SELECTSTRING 0x018C
#define LB_ERR (-1)
#endif
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif
#ifndef DM_GETDEFID
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#endif

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Dialog windows. The template pointer stands where the handheld passes its binary template.
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const platform::ui::DialogTemplate* lpTemplate,
                               HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
HWND CreateDialogParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
HWND CreateDialog(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                  DLGPROC lpDialogFunc);
INT_PTR DialogBoxIndirectParam(HINSTANCE hInstance, const platform::ui::DialogTemplate* lpTemplate,
                               HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
INT_PTR DialogBoxParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
INT_PTR DialogBox(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent,
                  DLGPROC lpDialogFunc);
// Ends the modal loop of the dialog with nResult; the window is destroyed when the loop ends.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Handles the keys of dialog navigation for hDlg and dispatches the message; FALSE when the
// message is not for hDlg or one of its descendants.
BOOL IsDialogMessage(HWND hDlg, LPMSG lpMsg);
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCTSTR lpString);
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPTSTR lpString, int nMaxCount);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modal: IDOK, IDCANCEL or EndDialog's value; -1 when the dialog cannot be made.
    virtual INT_PTR DoModal();
    // Modeless.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const platform::ui::DialogTemplate* lpDialogTemplate,
                        CWnd* pParentWnd = nullptr);
    BOOL InitModalIndirect(const platform::ui::DialogTemplate* lpDialogTemplate,
                           CWnd* pParentWnd = nullptr);

    void EndDialog(int nResult);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT lpRect) const;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    LPCTSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    const platform::ui::DialogTemplate* m_lpDialogTemplate = nullptr;

protected:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    // The template to build from: the indirect one, or the named one from the resources.
    const platform::ui::DialogTemplate* FindTemplate() const;
    BOOL CreateFromTemplate(const platform::ui::DialogTemplate* dialogTemplate, HWND parent);

    DECLARE_MESSAGE_MAP()
};

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;

    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Reports a failed validation: the focus goes to the last control and the exchange stops.
    void Fail();
    BOOL Failed() const { return m_failed; }

private:
    BOOL m_failed = FALSE;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
// DWORD is UINT here, so DDX_Text of a DWORD is that of a UINT.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// value: the index of the checked button in the group starting at nIDC, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);

namespace platform::ui::detail {
// The framework object (dialog or form view) whose dialog window this thread is creating.
CWnd* TakePendingDialog();
void SetPendingDialog(CWnd* dialog);
void ActivateDialog(HWND hDlg);
// Builds a dialog window from the template with `wnd` attached from its first message.
HWND CreateDialogFor(CWnd* wnd, const platform::ui::DialogTemplate* dialogTemplate, HWND parent);
} // namespace platform::ui::detail
