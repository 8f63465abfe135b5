#pragma once

// The wizard in which the user creates or edits a data connection: name and type, then the
// access point name (GPRS) or the number to dial (GSM), then TCP/IP, then DNS with the Advanced
// dialog.

#include "controlpanel/AppletSupport.h"
#include "controlpanel/Connection.h"

#include "outside/facadel/MouseEdit.h"
#include "platform/ui/Dialog.h"

#include <array>
#include <memory>

// One page of the wizard: a child dialog with the page header; its edits are CMouseEdit
// controls without number detection.
class CWizardPage : public CDialog {
public:
    CWizardPage(UINT templateId, const wchar_t* title);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The wizard's buttons and the page's checks stay with the wizard.
    void OnOK() override {}
    void OnCancel() override {}

    CString Text(UINT id) const;
    void SetText(UINT id, const CString& text);
    bool Checked(UINT id) const;
    void Check(UINT id, bool on);
    void Enable(UINT id, bool on);
    void Show(UINT id, bool on);

    UINT m_nTemplate;

protected:
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    tandrel::CPageHeader m_header;
    std::vector<std::unique_ptr<CMouseEdit>> m_edits;
};

class CAdvancedDlg : public CDialog {
public:
    enum Mode { GSM = 1, GPRS = 2 };
    CAdvancedDlg();
    BOOL OnInitDialog() override;
    void OnOK() override;

    bool m_bSoftwareCompression = true;
    bool m_bIPHeaderCompression = true;
    CString m_strDialNumber;
    CString m_strAdditionalCommands;
    bool m_bPasswordRequired = false;
    int m_nMode = GPRS;

protected:
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CMouseEdit m_DialNumber{false};
    CMouseEdit m_Commands{false};
};

class CNewConnectionWizard : public CDialog {
public:
    enum Step { kName = 0, kSecond, kTcpIp, kDns };
    static constexpr int kMaxApnAndCommands = 95;

    explicit CNewConnectionWizard(CConnectionSetup setup, CWnd* parent = nullptr);
    ~CNewConnectionWizard() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Button 1035 and 1016; Next on the last step finishes.
    void Next();
    void Back();
    // The Advanced dialog (modal; public so tests may set its values instead).
    void RunAdvanced();

    int m_nDefaultNumber = 1;
    int m_nStep = kName;
    std::array<CWizardPage*, 4> m_Steps{};
    CWizardPage m_NamePage, m_TcpIpPage, m_DnsPage, m_DialNumberPage, m_ApnPage;
    CAdvancedDlg m_Advanced;

    // Connection type as the name page reports it: 1 GSM, 2 GPRS, 0 neither.
    int ConnectionType() const;
    static bool IsValidAddress(const CString& text);

protected:
    // Every check's message; tests record instead of showing a box.
    virtual void ShowMessage(const CString& text);

private:
    void ShowStep(int step, bool show);
    void Finish();

    CConnectionSetup m_Setup;
};
