/*
 * Lets the user choose a serial port and a baud rate. The caller sets the current connection in
 * the members beforehand; OnInitDialog fills both lists from them, and OnOK writes the choice
 * back. FillPorts keeps three arrays in step with the port list, and OnOK uses the selected row as
 * the index into them.
 */
#include "simmanager/ConnectionDlg.h"

#include "simmanager/ProgramSettings.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"
#include "framework/SerialDeviceSupport.h"

#include "platform/base/Format.h"
#include "platform/ui/Shell.h"

#include <cwchar>

using cardvale::Tr;
using namespace cardvale;

CConnectionDlg::CConnectionDlg(CWnd* parent) : CDialog(IDD_CONNECTION, parent) {}

// The two names are refused whatever their port. After that the port decides, without regard to
// case: "mux1:" is refused, while "MUX4:" and "COM1:" pass.
bool CConnectionDlg::IsOffered(const CString& friendlyName, const CString& port) {
    if (friendlyName.CompareNoCase(L"Tandrel Phone") == 0 ||
        friendlyName.CompareNoCase(L"Tandrel Data") == 0) {
        SimTrace().Output(TRACE_INFO, L"Skip Tandrel Phone (MUX1:) and Tandrel Data (MUX2:)\n");
        return false;
    }
    // Of the multiplexer's channels only the extra one is free for this program: the data
    // channel belongs to data connections and the statistics channel carries no AT commands.
    const CString upper = CString(port).MakeUpper();
    if (upper.Left(3) == L"MUX" && upper != L"MUX4:")
        return false;
    return true;
}

BOOL CConnectionDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    m_ports.SubclassDlgItem(IDC_PORTS, this);
    m_speeds.SubclassDlgItem(IDC_SPEEDS, this);
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(context->m_strCaption);
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    SetDlgItemText(IDC_CHOOSE_LABEL, Tr(L"Choose connection:"));
    SetDlgItemText(IDC_PROMPT, m_strPrompt);
    SetDlgItemText(IDC_NOTE,
                   Tr(L"NOTE: Choose 'Tandrel Extra' if you have Kestrune GSM installed on "
                      L"this device."));
    SetDlgItemText(IDC_BAUD_LABEL, Tr(L"Baud rate:"));
    FillPorts();
    FillSpeeds();
    return TRUE;
}

void CConnectionDlg::FillPorts() {
    m_ports.ResetContent();
    m_portNames.RemoveAll();
    m_friendlyNames.RemoveAll();
    m_virtualFlags.RemoveAll();
    // Every port row goes through here, so that row n of the list and element n of each array
    // describe the same port. The list must therefore keep its rows in the order they were added.
    const auto add = [&](const CString& text, const CString& port, const CString& name,
                         bool isVirtual) {
        const int row = m_ports.AddString(text);
        m_portNames.Add(port);
        m_friendlyNames.Add(name);
        m_virtualFlags.Add(isVirtual ? 1 : 0);
        return row;
    };
    // The row shows the translated text but stores the untranslated kNone, which is what OnOK
    // compares with in any language.
    const int none = add(Tr(kNone), CString(), CString(kNone), false);
    // Stays -1 until a row has been selected; the steps below use it to tell whether the stored
    // connection still needs one.
    int selected = -1;
    if (m_strComPort.IsEmpty()) {
        m_ports.SetCurSel(none);
        selected = none;
    }
    CSerialDeviceSupport support;
    if (!support.identifyports()) {
        if (CAppManager* context = CAppManager::GetAppManager())
            context->MessageBoxW(Tr(L"Failed to identify available modem ports."), 0,
                                 context->m_strCaption);
        m_ports.SetCurSel(none);
        // Also keeps the stored port from being added as a row below.
        selected = none;
    } else {
        for (int i = 0; i < support.getcount(); ++i) {
            const CString port = support.getport(i);
            const CString name = support.getfriendlyname(i);
            if (port.IsEmpty() || !IsOffered(name, port))
                continue;
            const int row = add(name, port, name, support.isvirtual(i));
            // The match is by friendly name, not by port, and the first match wins.
            if (name == m_strFriendlyName && selected < 0) {
                m_ports.SetCurSel(row);
                selected = row;
            }
        }
    }
    // The stored connection was not among the ports found, or IsOffered refused it. It gets a row
    // of its own, so that OK without a new choice keeps it.
    if (selected < 0) {
        const int row = add(m_strFriendlyName, m_strComPort, m_strFriendlyName, m_bVirtual);
        m_ports.SetCurSel(row);
    }
}

void CConnectionDlg::FillSpeeds() {
    m_speeds.ResetContent();
    for (DWORD speed : kSpeeds)
        m_speeds.AddString(platform::Format(L"%d", static_cast<int>(speed)).c_str());
    const CString current = platform::Format(L"%d", static_cast<int>(m_dwSpeed)).c_str();
    int found = m_speeds.FindString(-1, current);
    if (found < 0) {
        // A speed missing from the table goes before the first larger one, or at the end if none
        // is larger. The index serves as a list row too, because the rows were added in table
        // order: with 9600 and 19200 in the table, 14400 would become row 1.
        int before = -1;
        for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i) {
            if (kSpeeds[i] > m_dwSpeed) {
                before = i;
                break;
            }
        }
        found = before < 0 ? m_speeds.AddString(current) : m_speeds.InsertString(before, current);
    }
    m_speeds.SetCurSel(found);
}

void CConnectionDlg::OnOK() {
    CString speedText;
    const int speedRow = m_speeds.GetCurSel();
    if (speedRow >= 0)
        m_speeds.GetLBText(speedRow, speedText);
    // With no row selected the text is empty and the speed becomes 0.
    m_dwSpeed = static_cast<DWORD>(std::wcstoul(speedText.GetString(), nullptr, 10));
    const int row = m_ports.GetCurSel();
    // A row outside the arrays counts as no connection.
    const CString name =
        row >= 0 && row < m_friendlyNames.GetSize() ? m_friendlyNames[row] : CString(kNone);
    if (row < 0 || name == kNone) {
        m_bVirtual = false;
        m_strFriendlyName = kNone;
        m_strComPort.Empty();
    } else if (name == kSimulate) {
        m_bVirtual = false;
        m_strFriendlyName = kSimulate;
        // The simulated connection takes its fixed port and ignores the one stored for the row.
        m_strComPort = CProgramSettings::kSimulatedPort;
    } else {
        m_bVirtual = m_virtualFlags[row] != 0;
        m_strFriendlyName = name;
        m_strComPort = m_portNames[row];
    }
    // Ends the dialog, so the members must be set by now.
    CDialog::OnOK();
}
