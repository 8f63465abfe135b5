/*
 * Runs the settings sheet while it is open: it reads the version texts once at start, then polls
 * the state of three channels on a timer and passes changes to the Device page. One device handle,
 * opened in OnInitDialog and closed by the destructor, serves both jobs. The timer runs from
 * OnInitDialog, stops when the sheet is deactivated and starts again on activation. The sheet only
 * borrows the Device page, which must outlive it.
 */
#include "controlpanel/GSMAppletDlg.h"

#include "controlpanel/AppletSupport.h"
#include "controlpanel/GSMAppletPg2.h"
#include "controlpanel/TandrelIds.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"
#include "platform/ui/Input.h"

#include <cstring>

using namespace tandrel;

namespace {

constexpr DWORD kCommandBarStyle = 0x2800;
constexpr UINT kCommandBarId = 0xE800;
constexpr DWORD kDataPort = 1;
constexpr DWORD kPhonePort = 2;
constexpr DWORD kExtraPort = 4;
// Depends on the caller adding the Device page to the sheet first, as CGSMApplet::Run does.
constexpr int kDevicePageIndex = 0;

// Stops at room as well as at a zero, so a field filled to its last byte needs no terminator. The
// cast through unsigned char keeps byte 0xE9 as 0x00E9, where a signed char would extend to
// 0xFFE9.
CString EightBitText(const char* text, std::size_t room) {
    CString result;
    for (std::size_t i = 0; i < room && text[i] != '\0'; ++i)
        result += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return result;
}

} // namespace

// Gives the untranslated text, which Refresh passes through Tr. A state outside 0 to 3, such as 7,
// gives "Unknown mode".
const wchar_t* ChannelStateText(std::uint32_t state) {
    switch (state) {
    case 0:
        return L"Disconnected";
    case 1:
        return L"Connected";
    case 2:
        return L"Suspended";
    case 3:
        return L"Connected (temp)";
    default:
        return L"Unknown mode";
    }
}

IMPLEMENT_DYNAMIC(CGSMAppletDlg, CPropertySheet)

BEGIN_MESSAGE_MAP(CGSMAppletDlg, CPropertySheet)
ON_WM_TIMER()
ON_WM_ACTIVATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGSMAppletDlg::CGSMAppletDlg(LPCTSTR caption, CGSMAppletPg2* devicePage)
    : CPropertySheet(caption), m_hStatistics(INVALID_HANDLE_VALUE), m_pDevicePage(devicePage) {}

CGSMAppletDlg::~CGSMAppletDlg() {
    if (m_hStatistics != INVALID_HANDLE_VALUE)
        CloseHandle(m_hStatistics);
}

BOOL CGSMAppletDlg::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    m_CommandBar.Create(this, WS_CHILD | WS_VISIBLE | kCommandBarStyle, kCommandBarId);
    // Control codes only: neither read nor write access, so no channel is taken.
    m_hStatistics = CreateFile(L"MUX3:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hStatistics != INVALID_HANDLE_VALUE) {
        mux::VersionRecord versions{};
        DWORD returned = 0;
        if (DeviceIoControl(m_hStatistics, mux::SERIAL_VERSION, nullptr, 0, &versions,
                            sizeof versions, &returned, nullptr)) {
            m_pDevicePage->m_strSwitchVersion =
                EightBitText(versions.switchVersion, sizeof versions.switchVersion);
            m_pDevicePage->m_strDriverVersion =
                EightBitText(versions.driverVersion, sizeof versions.driverVersion);
        }
        // Set even if the version query failed, because this text comes from the applet and not
        // from the driver.
        m_pDevicePage->m_strAppletVersion = kAppletVersion;
        AppletTrace().Output(TRACE_INFO, L"Versions: %s, switch %s, driver %s\n",
                             m_pDevicePage->m_strAppletVersion, m_pDevicePage->m_strSwitchVersion,
                             m_pDevicePage->m_strDriverVersion);
        // The page the sheet opened on is already made: its fields take the texts now.
        if (HWND page = m_pDevicePage->GetSafeHwnd()) {
            ::SetDlgItemText(page, IDC_SWITCH_VERSION, m_pDevicePage->m_strSwitchVersion);
            ::SetDlgItemText(page, IDC_DRIVER_VERSION, m_pDevicePage->m_strDriverVersion);
            ::SetDlgItemText(page, IDC_APPLET_VERSION, m_pDevicePage->m_strAppletVersion);
        }
    }
    // Started even when the device did not open; Refresh then returns before it queries anything.
    m_nTimer = SetTimer(kRefreshTimer, kRefreshMs);
    return TRUE;
}

void CGSMAppletDlg::Refresh() {
    // Returning here leaves m_bFirstRefresh set, so a sheet opened on another page still fills in
    // the states at the first tick on the Device page.
    if (GetActiveIndex() != kDevicePageIndex)
        return;
    if (m_hStatistics == INVALID_HANDLE_VALUE) {
        m_bFirstRefresh = false;
        return;
    }
    struct Channel {
        DWORD port;
        mux::PortStatistics* record;
        UINT field;
    };
    const Channel channels[] = {{kDataPort, &m_Data, IDC_STATE_DATA},
                                {kPhonePort, &m_Phone, IDC_STATE_PHONE},
                                {kExtraPort, &m_Extra, IDC_STATE_EXTRA}};
    for (const Channel& channel : channels) {
        // Copied first because the query below writes over the record, and the old state is needed
        // for the comparison.
        const mux::PortStatistics previous = *channel.record;
        DWORD index = channel.port;
        DWORD returned = 0;
        // A failed query leaves this channel's field as it was, and the loop goes on to the next
        // port.
        if (!DeviceIoControl(m_hStatistics, mux::GET_STATISTIC, &index, sizeof index,
                             channel.record, sizeof *channel.record, &returned, nullptr))
            continue;
        // The first pass writes the state even if it equals the record's initial value. After that
        // only a change does: 0 to 1 shows and traces "Connected", while 1 to 1 does nothing, so
        // the trace doesn't grow with every tick.
        if (m_bFirstRefresh || channel.record->channelState != previous.channelState) {
            const CString text = Tr(ChannelStateText(channel.record->channelState));
            m_pDevicePage->SetChannelState(channel.field, text);
            AppletTrace().Output(TRACE_INFO, L"Port %d: %s\n", static_cast<int>(channel.port),
                                 text);
        }
    }
    m_bFirstRefresh = false;
}

void CGSMAppletDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kRefreshTimer)
        Refresh();
    else
        CPropertySheet::OnTimer(nIDEvent);
}

void CGSMAppletDlg::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CPropertySheet::OnActivate(nState, pWndOther, bMinimized);
    // Setting a timer with an identifier already in use on the window replaces it, so activation
    // after OnInitDialog does not leave two running.
    if (nState == WA_ACTIVE)
        m_nTimer = SetTimer(kRefreshTimer, kRefreshMs);
    else if (nState == WA_INACTIVE && m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
}

void CGSMAppletDlg::OnDestroy() {
    // m_nTimer is 0 if deactivation already stopped the timer. Otherwise it is stopped here, while
    // the window still exists.
    if (m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    CPropertySheet::OnDestroy();
}
