#pragma once

// The number picker: a contact's numbers with their types in a list, the contact's name, a
// prompt, and Close/Cancel and OK buttons. Shown as a temporary view over whatever was shown.

#include "outside/facadel/NewLabel.h"
#include "platform/controls/Button.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/FrameWnd.h"

class CContactNumbersService;

class CContactNumbersDlg : public CFormView {
    DECLARE_DYNAMIC(CContactNumbersDlg)
public:
    static constexpr UINT IDD = 180;
    static constexpr UINT kListId = 1800;
    static constexpr UINT kNameId = 1801;
    static constexpr UINT kPromptId = 1802;
    static constexpr UINT kCancelId = 1803;
    static constexpr UINT kOkId = 1804;
    static constexpr UINT kIconId = 181;
    static constexpr int kTypeColumnWidth = 40;

    // What the view was filled for: 0 call, 1 message.
    enum MODE { MODE_CALL = 0, MODE_MESSAGE = 1 };

    explicit CContactNumbersDlg(CContactNumbersService* service);
    ~CContactNumbersDlg() override;

    void OnInitialUpdate() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Empties the list, rebuilds its columns, hides OK, gives the list focus and remembers who
    // filled it and for what.
    void Begin(CContactNumbersService* service, int mode);
    void AddNumber(const CString& number, const CString& type);
    // Name in bold, the prompt for the mode, the first row selected.
    void Finish(const CString& name);
    // No number: "There is no number." and "Close".
    void ShowNoNumber();
    // Several numbers: OK and "Cancel" for a message, "Close" for a call.
    void ShowChoice();

    int GetMode() const { return m_nMode; }
    CListCtrl& GetList() { return m_list; }
    CString GetName() const { return m_name.GetText(); }
    CString GetPrompt() const;
    CString GetCancelText() const;
    bool IsOkShown() const;

    // The buttons' work, also for tests.
    void OnOk();
    void OnCancel();

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()

private:
    int SelectedRow() const;
    // A row chosen in call mode: its number and the name go on the phone strip, not dialled.
    void ShowOnStrip(int row);

    CContactNumbersService* m_pService = nullptr;
    int m_nMode = MODE_CALL;
    CListCtrl m_list;
    CNewLabel m_name;
    CStatic m_prompt;
    CButton m_cancel;
    CButton m_ok;
    CImageList m_largeImages;
    CImageList m_smallImages;
    CBrush m_windowBrush;
};
