#pragma once

// The Device page: the physical device the port switch program opens, the versions and the
// channel states.

#include "controlpanel/AppletSupport.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/PropertySheet.h"
#include "platform/controls/Static.h"

class CGSMAppletPg2 : public CPropertyPage {
    DECLARE_DYNAMIC(CGSMAppletPg2)
public:
    // The PC-card GSM/GPRS modem's names under which its driver registers; with "GPRS_Modem"
    // and "PRETEC-CompactGPRS" they get the connection manager's modem on platform version 4.
    static constexpr const wchar_t* kPcCardModemShort = L"GPRS PC Card";
    static constexpr const wchar_t* kPcCardModemLong = L"Kestrune GSM/GPRS PC Card Modem";

    CGSMAppletPg2();
    ~CGSMAppletPg2() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // Written by the sheet.
    CString m_strSwitchVersion;
    CString m_strDriverVersion;
    CString m_strAppletVersion;
    void SetChannelState(UINT fieldId, const CString& text);

    CComboBox m_DeviceList;
    CStatic m_LabelData, m_LabelPhone, m_LabelExtra;
    CStatic m_StateData, m_StatePhone, m_StateExtra;

    // Step 4 of applying: the phone program's main window, or null.
    static HWND FindPhoneWindow(const CString& programPath);
    // The Bluetooth dial-up profile for the first paired device; true when written.
    static bool RegisterBluetoothProfile();
    static bool IsGprsCardModem(const CString& friendlyName);

protected:
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void FillDevices();
    void RegisterCardModem(const CString& friendlyName);

    tandrel::CPageHeader m_header;
    CString m_strStoredPort;
    CStringArray m_Ports;
};
