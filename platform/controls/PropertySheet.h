#pragma once

// Property sheets and their pages. A sheet is a full-screen dialog of the work area: the
// active page above, the tabs of every page at the bottom (the handheld's look), OK as the
// navigation bar's Done button, Escape as Cancel. A page's window is made from its dialog
// template, as a child of the sheet, the first time the page is shown; only pages made so far
// take part in apply and cancel, so a page the user never saw applies nothing.
//
// Pages hear the sheet through WM_NOTIFY (a PSHNOTIFY from the sheet's window), which
// CPropertyPage turns into its virtual handlers:
//   PSN_SETACTIVE  -> OnSetActive     (FALSE: the page refuses; a wizard moves on past it)
//   PSN_KILLACTIVE -> OnKillActive    (FALSE: the page keeps the focus, e.g. a bad value)
//   PSN_APPLY      -> OnApply         (FALSE: the sheet stays open on that page)
//   PSN_RESET      -> OnReset         (the sheet was cancelled)
//   PSN_QUERYCANCEL-> OnQueryCancel   (FALSE: the sheet stays open)
//   PSN_WIZBACK/PSN_WIZNEXT -> OnWizardBack/OnWizardNext (0 the neighbour, -1 stay, or the
//                     template id of the page to go to); PSN_WIZFINISH -> OnWizardFinish.
//
// Wizard mode (SetWizardMode or PSH_WIZARD) shows no tabs but the buttons "< Back", "Next >"
// or "Finish", and "Cancel"; DoModal then answers ID_WIZFINISH or IDCANCEL.

#include "platform/controls/TabCtrl.h"
#include "platform/ui/Dialog.h"

#include <vector>

#define PSN_FIRST (0u - 200u)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLE (WM_USER + 120)
#define PSM_SETFINISHTEXT (WM_USER + 121)

#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_MODELESS 0x00000400

#define PSP_DEFAULT 0x00000000
#define PSP_USETITLE 0x00000008

#ifndef ID_APPLY_NOW
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#endif

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam; // PSN_APPLY: TRUE when the sheet closes (OK), FALSE for Apply Now
};
using LPPSHNOTIFY = PSHNOTIFY*;

struct PROPSHEETPAGE {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPCTSTR pszTemplate;
    LPCTSTR pszTitle;
    LPARAM lParam;
};
using LPPROPSHEETPAGE = PROPSHEETPAGE*;

struct PROPSHEETHEADER {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    LPCTSTR pszCaption;
    UINT nPages;
    UINT nStartPage;
};
using LPPROPSHEETHEADER = PROPSHEETHEADER*;

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    CPropertyPage();
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);
    ~CPropertyPage() override;
    void Construct(UINT nIDTemplate, UINT nIDCaption = 0);
    void Construct(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);

    PROPSHEETPAGE m_psp{};

    // Tells the sheet the page has (or no longer has) changes to apply.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bChanged; }
    void CancelToClose();
    // Sends PSM_QUERYSIBLINGS to the other pages through the sheet; the first non-zero answer.
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnQueryCancel();
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    virtual BOOL OnWizardFinish();

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Keys are the sheet's: it runs the dialog keyboard for every page.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The tab text: the caption string, else the template's caption.
    CString GetTitle() const;

protected:
    CString m_strCaption;
    BOOL m_bFirstSetActive = TRUE;
    BOOL m_bChanged = FALSE;

private:
    friend class CPropertySheet;
    // Makes the page's window inside the sheet; FALSE without a usable template.
    BOOL CreatePage(CPropertySheet* sheet);
    platform::ui::DialogTemplate m_pageTemplate{};
    UINT m_nIDTemplate = 0;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet();
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;
    void Construct(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    void Construct(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    PROPSHEETHEADER m_psh{};

    // The sheet does not own its pages.
    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
    // Null in wizard mode, which shows no tabs.
    CTabCtrl* GetTabControl() const;

    void SetWizardMode();
    BOOL IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
    void SetWizardButtons(DWORD dwFlags);
    void SetFinishText(LPCTSTR lpszText);
    void PressButton(int nButton);

    // IDOK or IDCANCEL (ID_WIZFINISH or IDCANCEL for a wizard); -1 when nothing could be shown.
    virtual INT_PTR DoModal();
    // Modeless: OK and Cancel destroy the window.
    virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1),
                        DWORD dwExStyle = 0);
    void EndDialog(int nEndID);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CWnd* m_pParentWnd = nullptr;

protected:
    CString m_strCaption;

private:
    // Sends a PSN_ notification to a page and answers its result.
    LRESULT NotifyPage(CPropertyPage* page, UINT code, LPARAM lParam = 0);
    BOOL BuildSheet();
    void LayoutSheet();
    RECT PageArea() const;
    // Shows page `index`; `direction` (+1 or -1) is the way a wizard moves past refusing
    // pages, 0 outside wizard navigation.
    BOOL ShowPage(int index, int direction, bool askCurrent);
    BOOL Apply(bool closing);
    void Cancel();
    void WizardStep(int direction);
    void WizardFinish();
    void Finish(int result);
    int IndexOfTemplate(LRESULT id) const;
    void UpdateWizardButtons();

    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    CTabCtrl m_tabs;
    HWND m_wizardButtons[4] = {}; // back, next, finish, cancel
    DWORD m_wizardFlags = PSWIZB_BACK | PSWIZB_NEXT;
    CString m_finishText;
    bool m_modeless = false;
    bool m_built = false;
    bool m_cancelToClose = false;
};
