// The system information page: a report on the product, the build, the phone's hardware, the
// handheld and the loaded services, built on request and copied to the clipboard in one tap.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "framework/StringHelpers.h"
#include "gsm/GSMSession.h"

#include "platform/base/DeviceIdentity.h"
#include "platform/base/Time.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

using namespace dialmere;

namespace {

// The copy button is created by OnInitialUpdate, and the message map ties this id to OnCopy, so
// both must use the same constant. The size and gap below are in pixels.
constexpr UINT kCopyId = 1150;
constexpr int kCopySize = 20;
constexpr int kCopyGap = 3;

// Ends each line with a carriage return and line feed, which a multi-line edit control needs to
// break the line. Pieces may hold several lines, as the service dump can, and are normalised here
// in the same way as single headings.
void Append(CString& report, const CString& piece) {
    CStringArray lines;
    splitlines(piece, lines);
    for (int i = 0; i < lines.GetSize(); ++i)
        report += strip(lines[i]) + L"\r\n";
}

// Date and time are formatted from one reading of the clock, so they cannot fall on different
// sides of midnight. Both follow the user's locale, and the zeroed buffers leave a part empty if
// its call fails.
CString LocalDateTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[64] = {};
    wchar_t time[64] = {};
    GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 64);
    GetTimeFormat(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 64);
    CString text;
    text.Format(L"%s %s", date, time);
    return text;
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingsInfo, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsInfo, CSettingsView)
ON_BN_CLICKED(1147, &CSettingsInfo::OnDisplay)
ON_BN_CLICKED(kCopyId, &CSettingsInfo::OnCopy)
END_MESSAGE_MAP()

CSettingsInfo::CSettingsInfo() : CSettingsView(IDD_SETTINGS_INFO) {}

void CSettingsInfo::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Text(pDX, 1135, m_strReport);
}

// The copy button is made only while it has no window, so a repeated initial update does not
// create it twice.
void CSettingsInfo::OnInitialUpdate() {
    CSettingsView::OnInitialUpdate();
    SetText(this, 1160, L"System Information");
    SetText(this, 1147, L"Display");
    if (m_copy.m_hWnd == nullptr) {
        PhoneResourceScope resources;
        // Beside the Display button, wherever the dialog's units put it: at a fixed place it
        // lay under the button.
        CRect place(135, 6, 155, 26);
        if (CWnd* display = GetDlgItem(1147)) {
            CRect button;
            display->GetWindowRect(&button);
            // GetWindowRect answers in screen coordinates, while Create expects a child's place
            // relative to this page.
            ScreenToClient(&button);
            // With a Display button whose right edge is 130 and top is 6, the copy button covers
            // 133 to 153 across and 6 to 26 down.
            place = CRect(button.right + kCopyGap, button.top, button.right + kCopyGap + kCopySize,
                          button.top + kCopySize);
        }
        m_copy.Create(place, this, kCopyId, WS_CHILD | WS_VISIBLE);
        m_copy.SetBitmap(IDB_COPY);
        m_copy.SetInactiveBitmap(IDB_COPY_INACTIVE);
        m_copy.SetBgColor(GetSysColor(COLOR_STATIC));
        m_copy.SetSelColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        m_copy.SetTransColor(RGB(255, 255, 255));
        m_copy.SetActive(true);
    }
    UpdateData(FALSE);
}

// Shows the report already held and gathers nothing; only OnDisplay builds a new one.
bool CSettingsInfo::DisplaySettings() {
    UpdateData(FALSE);
    return true;
}

bool CSettingsInfo::SaveSettings() {
    UpdateData(TRUE);
    return true;
}

// Static and free of page state, so it can run without a page. Missing values never stop it: each
// heading is still written and the part below it stays empty.
CString CSettingsInfo::BuildReport() {
    CString report;
    const CAppManager* context = CAppManager::GetAppManager();
    for (const CString& piece :
         {CString(L"System Information"), CString(L"============"), CString(L"- Product -"),
          context != nullptr ? context->m_strAppName : CString(), CString(L"\n"),
          CString(L"- Version -"), CString(L"3.2"), CString(L"\n"), CString(L"- Build -")})
        Append(report, piece);
    CString build;
    // The compiler's date and time are narrow strings, so they pass through CString to match the
    // wide format. They tell when this source file was compiled, which does not change when only
    // other files are rebuilt.
    build.Format(L"%s %s %s", CString(__DATE__).GetString(), CString(__TIME__).GetString(), L"r");
    Append(report, build);
    Append(report, L"\n");

    Append(report, L"GSM Hardware");
    Append(report, L"=========");
    // With no session or no device the values stay empty and the report complete.
    CGSMSession* session = SettingsDeviceSession();
    Ptr<CGSMDevice> device;
    if (session != nullptr)
        device = session->GetDevicePtr();
    // Pairs each heading with the session method that supplies its value, so a further hardware
    // value needs just one more entry here.
    const struct {
        const wchar_t* heading;
        CString (CGSMSession::*ask)();
    } hardware[] = {{L"- IMEI -", &CGSMSession::GetImei},
                    {L"- Manufacturer -", &CGSMSession::GetManufacturer},
                    {L"- Model -", &CGSMSession::GetModel},
                    {L"- Revision -", &CGSMSession::GetRevision}};
    for (const auto& value : hardware) {
        Append(report, value.heading);
        Append(report, session != nullptr ? (session->*value.ask)() : CString());
        Append(report, L"\n");
    }
    device = Ptr<CGSMDevice>();

    Append(report, L"Misc");
    Append(report, L"===");
    Append(report, L"- Current Time -");
    Append(report, LocalDateTime());
    Append(report, L"\n");
    Append(report, L"- OS Version -");
    OSVERSIONINFO version{};
    // GetVersionEx fails unless the structure's size is filled in first; the text then stays
    // "unknown".
    version.dwOSVersionInfoSize = sizeof(version);
    CString os = L"unknown";
    if (GetVersionEx(&version))
        os.Format(L"%u.%u (build %u)", version.dwMajorVersion, version.dwMinorVersion,
                  version.dwBuildNumber);
    Append(report, os);
    Append(report, L"\n");
    Append(report, L"- PDA Model -");
    // Zeroed beforehand, so a failed query adds an empty text and not stray memory.
    wchar_t oem[100] = {};
    SystemParametersInfo(SPI_GETOEMINFO, sizeof(oem), oem, 0);
    Append(report, oem);
    Append(report, L"\n");
    Append(report, L"Services");
    Append(report, L"======");
    if (CServiceManager::ServiceManagerExists())
        Append(report, CServiceManager::GetServiceManager()->DumpServiceInfo());
    return report;
}

void CSettingsInfo::OnDisplay() {
    {
        // The inner block ends the wait cursor as soon as the report is built, before the field is
        // refreshed.
        CWaitCursor wait;
        m_strReport = BuildReport();
    }
    UpdateData(FALSE);
}

void CSettingsInfo::OnCopy() {
    // The field is no CEdit object here (it is reached by its handle): messages only.
    CWnd* edit = GetDlgItem(1135);
    if (edit == nullptr)
        return;
    // WM_COPY takes only the selected text, so the whole field is selected first: 0 to -1 means
    // everything.
    edit->SendMessage(EM_SETSEL, 0, -1);
    edit->SendMessage(WM_COPY);
    // A start of -1 removes the selection, so the report is not left highlighted.
    edit->SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
}
