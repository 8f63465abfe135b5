#pragma once

// The connection dialog: which port the phone is on, and its speed.

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/controls/ComboBox.h"
#include "platform/ui/Dialog.h"

class CConnectionDlg : public CDialog {
public:
    static constexpr const wchar_t* kNone = L"None";
    static constexpr const wchar_t* kSimulate = L"Simulate";
    // The speeds offered, in order.
    static constexpr DWORD kSpeeds[] = {9600, 14400, 19200, 38400, 57600, 115200};

    explicit CConnectionDlg(CWnd* parent = nullptr);

    // In and out.
    CString m_strComPort;
    CString m_strFriendlyName;
    bool m_bVirtual = false;
    DWORD m_dwSpeed = 9600;
    // In.
    CString m_strPrompt;

    // What the lists hold, for the owner and tests.
    CComboBox& Ports() { return m_ports; }
    CComboBox& Speeds() { return m_speeds; }
    // The list row of a port name, -1 when it is not listed.
    int FindPortRow(const CString& port) const {
        for (int row = 0; row < m_portNames.GetSize(); ++row)
            if (m_portNames[row].CompareNoCase(port) == 0)
                return row;
        return -1;
    }
    // Whether a friendly name of a detected port is offered.
    static bool IsOffered(const CString& friendlyName, const CString& port);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void FillPorts();
    void FillSpeeds();

    CComboBox m_ports;
    CComboBox m_speeds;
    CStringArray m_portNames;
    CStringArray m_friendlyNames;
    CDWordArray m_virtualFlags;
};
