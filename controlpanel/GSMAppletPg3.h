#pragma once

// The Connections page: the applet's data connections, the default marked "* ", and New, Edit,
// Set as default and Delete.

#include "controlpanel/AppletSupport.h"
#include "controlpanel/Connection.h"

#include "platform/controls/CeCommandBar.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/PropertySheet.h"

class CConnectionList : public CListCtrl {
public:
    CString GetSelectedText() const;
    // The stylus-down point on an item, or (-1, -1).
    CPoint m_ptDown{-1, -1};
    // The menu of a tap and hold on `item` at the screen point.
    void ShowItemMenu(int item, CPoint screenPoint);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CGSMAppletPg3 : public CPropertyPage {
    DECLARE_DYNAMIC(CGSMAppletPg3)
public:
    CGSMAppletPg3();
    ~CGSMAppletPg3() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void FillList();
    // The six apply steps for records the wizard filled; false when one of the first three failed.
    bool ApplyConnection(CConnectionSetup& setup);
    // The name proposed for a new connection: "Mobile %d" with the smallest free n.
    int NextFreeNumber() const;

    CConnectionList m_List;
    CConnection m_Connection;

protected:
    // Runs the wizard modally on the records; true when it ended with OK.
    virtual bool RunWizard(CConnectionSetup& setup, int defaultNumber);
    // The apply's messages (a box; tests record them).
    virtual void ShowMessage(const CString& text);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void CreateOrEdit(const CString& name);
    void LoadForEdit(const CString& name);

    CCeCommandBar m_CommandBar;
    tandrel::CPageHeader m_header;
    CConnectionEntry m_EditEntry;
    CDialOverrides m_EditOverrides;
    CConnectionSettings m_EditSettings;
};
