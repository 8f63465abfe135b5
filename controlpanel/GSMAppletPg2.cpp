/*
 * Builds the page on which the user picks the serial device, and acts on that pick when the sheet
 * is confirmed. FillDevices lists the physical ports when the dialog opens and keeps their port
 * names in a parallel array, whose index travels as item data; OnOK reads the choice back through
 * that index. OnOK saves the pair to the registry first, then posts a message to the phone
 * program's window if the port changed. Certain friendly names also trigger a Bluetooth dial-up
 * profile or, on OS major version 4, a connection manager entry.
 */
#include "controlpanel/GSMAppletPg2.h"

#include "controlpanel/Connection.h"
#include "controlpanel/TandrelIds.h"

#include "framework/DeviceInfo.h"
#include "framework/Registry.h"
#include "framework/SerialDeviceSupport.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <cwctype>
#include <vector>

using namespace tandrel;

namespace {

// Shown when no friendly name is stored; OnOK recognises it, in either case of letters, and does
// not save it.
constexpr const wchar_t* kNone = L"None";
constexpr const wchar_t* kDefaultPort = L"COM0:";
constexpr const wchar_t* kBluetoothModem = L"Bluetooth Dialup Modem";
constexpr const wchar_t* kBluetoothKey = L"SOFTWARE\\Widcomm\\BtConfig";
constexpr const wchar_t* kDialUpProfileKey = L"SOFTWARE\\Widcomm\\BtConfig\\AutoConnect\\0011";
constexpr const wchar_t* kBluetoothDevicesKey = L"SOFTWARE\\Widcomm\\BtConfig\\Devices";
// Capacity for each binary value read from a device key. A longer value makes RegQueryValueEx
// fail, which skips the device for LinkKey and gives an empty value for the others.
constexpr DWORD kBluetoothReadBytes = 50;
constexpr int kFindWindowTries = 3;
constexpr const wchar_t* kStaticClass = L"WCE_STATIC";

// The dial-up networking service class 0x1103 on the Bluetooth base identifier.
constexpr BYTE kDialUpClassId[16] = {0x03, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                     0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
constexpr DWORD kDialUpSecurityLevel = 48;
constexpr DWORD kDialUpSecurityId = 3;
// The same 0x1103 that begins kDialUpClassId, where it stands low byte first as 03 11.
constexpr DWORD kDialUpUuid = 0x1103;
// An array rather than a pointer, so that sizeof gives the stored length: 18 characters and the
// terminating null, 19 bytes.
constexpr char kDialUpServiceName[] = "Dial-up Networking";

// Carries the wanted path into the EnumWindows callback through its LPARAM and the match back out;
// `found` stays null until a window passes all the tests.
struct WindowSearch {
    CString path;
    HWND found = nullptr;
};

// Returning TRUE goes on to the next window and FALSE ends the enumeration, so the first window
// that passes wins.
BOOL MatchPhoneWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    wchar_t program[MAX_PATH] = {};
    if (GetWindowModuleFileName(window, program, MAX_PATH) == 0 ||
        search->path.CompareNoCase(program) != 0)
        return TRUE;
    // GetParent gives the owner of a popup, so dialogs owned by the main window are passed over as
    // well as hidden windows.
    if (!IsWindowVisible(window) || GetParent(window) != nullptr)
        return TRUE;
    wchar_t className[64] = {};
    GetClassName(window, className, 64);
    if (CString(className) == kStaticClass)
        return TRUE;
    search->found = window;
    return FALSE;
}

// One byte of a Bluetooth address part: hexadecimal letters either case; any other character
// counts as its decimal digit value, 0 for a non-digit.
BYTE ParseAddressByte(const CString& part) {
    int value = 0;
    for (int i = 0; i < part.GetLength(); ++i) {
        const wchar_t c = part.GetAt(i);
        int digit = 0;
        if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        // Moves the earlier digits up four bits: "1F" gives 1 * 16 + 15 = 31. A non-digit still
        // shifts the value.
        value = value * 16 + digit;
    }
    // Keeps the low eight bits, so "1FF" (511) becomes 255; an empty part gives 0.
    return static_cast<BYTE>(value & 0xFF);
}

// Also false when the key is there but cannot be opened for reading.
bool KeyExists(HKEY root, const wchar_t* path) {
    CRegistry key;
    return key.OpenKey(root, path, KEY_READ) == ERROR_SUCCESS;
}

} // namespace

IMPLEMENT_DYNAMIC(CGSMAppletPg2, CPropertyPage)

BEGIN_MESSAGE_MAP(CGSMAppletPg2, CPropertyPage)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CGSMAppletPg2::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = PageColour(pDC, nCtlColor))
        return brush;
    return CPropertyPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

CGSMAppletPg2::CGSMAppletPg2() : CPropertyPage(IDD_DEVICE_PAGE), m_header(L"Tandrel Device") {
    m_strCaption = Tr(L"Device");
    // Makes the sheet use the title given by the page, here translated, instead of the one in the
    // dialog template.
    m_psp.dwFlags |= PSP_USETITLE;
}

CGSMAppletPg2::~CGSMAppletPg2() = default;

void CGSMAppletPg2::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DEVICE_LIST, m_DeviceList);
    DDX_Control(pDX, IDC_LABEL_DATA, m_LabelData);
    DDX_Control(pDX, IDC_LABEL_PHONE, m_LabelPhone);
    DDX_Control(pDX, IDC_LABEL_EXTRA, m_LabelExtra);
    DDX_Control(pDX, IDC_STATE_DATA, m_StateData);
    DDX_Control(pDX, IDC_STATE_PHONE, m_StatePhone);
    DDX_Control(pDX, IDC_STATE_EXTRA, m_StateExtra);
    DDX_Text(pDX, IDC_SWITCH_VERSION, m_strSwitchVersion);
    DDX_Text(pDX, IDC_DRIVER_VERSION, m_strDriverVersion);
    DDX_Text(pDX, IDC_APPLET_VERSION, m_strAppletVersion);
}

// A property page has no window before it is first shown; text set earlier is dropped, not kept
// for later.
void CGSMAppletPg2::SetChannelState(UINT fieldId, const CString& text) {
    if (GetSafeHwnd())
        ::SetDlgItemText(GetSafeHwnd(), static_cast<int>(fieldId), text);
}

BOOL CGSMAppletPg2::OnInitDialog() {
    // Must come first: the base call runs the data exchange that attaches m_DeviceList, which
    // FillDevices fills.
    CPropertyPage::OnInitDialog();
    ::SetDlgItemText(GetSafeHwnd(), IDC_DEVICE_LABEL, Tr(L"Device to use for connections:"));
    ::SetDlgItemText(GetSafeHwnd(), IDC_STATE_GROUP, Tr(L"State"));
    // The template text of these labels is itself the key for Tr, so changing it in the dialog
    // resource changes the lookup too.
    for (UINT id : {IDC_LABEL_DATA, IDC_LABEL_PHONE, IDC_LABEL_EXTRA, IDC_LABEL_APPLET_VERSION,
                    IDC_LABEL_SWITCH_VERSION, IDC_LABEL_DRIVER_VERSION}) {
        wchar_t text[64] = {};
        ::GetDlgItemText(GetSafeHwnd(), static_cast<int>(id), text, 64);
        ::SetDlgItemText(GetSafeHwnd(), static_cast<int>(id), Tr(text));
    }
    FillDevices();
    return TRUE;
}

// Item data holds the index in m_Ports, not the list position, because a position can shift as
// other entries are added. A stored device that was not found gets its own entry, so OK without a
// new choice keeps the stored setting.
void CGSMAppletPg2::FillDevices() {
    CString friendlyName = kNone;
    CString port = kDefaultPort;
    // Stays empty if the key cannot be opened; OnOK then treats any non-empty port as changed.
    m_strStoredPort.Empty();
    CRegistry key;
    // CreateKey also makes a missing key. A new key holds neither value, which leaves "None" and
    // "COM0:".
    if (key.CreateKey(HKEY_LOCAL_MACHINE, kPortSwitchKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        if (key.GetStrValue(L"FriendlyName", friendlyName) != ERROR_SUCCESS)
            friendlyName = kNone;
        if (key.GetStrValue(L"Port", port) != ERROR_SUCCESS)
            port = kDefaultPort;
        m_strStoredPort = port;
    }

    m_Ports.RemoveAll();
    m_DeviceList.ResetContent();
    int selected = -1;
    CSerialDeviceSupport discovery;
    if (discovery.identifyports()) {
        for (int i = 0; i < discovery.getcount(); ++i) {
            const CString name = discovery.getport(i);
            // Skipped ports make `i` run ahead of the array: if port 0 is virtual, port 1 gets
            // index 0 in m_Ports.
            if (name.IsEmpty() || discovery.isvirtual(i))
                continue;
            const CString shown = discovery.getfriendlyname(i);
            const int item = m_DeviceList.AddString(shown);
            const int index = static_cast<int>(m_Ports.Add(name));
            m_DeviceList.SetItemData(item, static_cast<DWORD_PTR>(index));
            if (shown.CompareNoCase(friendlyName) == 0) {
                m_DeviceList.SetCurSel(item);
                selected = item;
            }
        }
    }
    if (selected < 0) {
        // InsertString puts the entry on top, while its port goes to the end of m_Ports: with two
        // devices listed, the first row carries index 2.
        const int item = m_DeviceList.InsertString(0, friendlyName);
        const int index = static_cast<int>(m_Ports.Add(port));
        m_DeviceList.SetItemData(item, static_cast<DWORD_PTR>(index));
        m_DeviceList.SetCurSel(item);
    }
}

void CGSMAppletPg2::OnPaint() {
    m_header.Draw(*this);
}

HWND CGSMAppletPg2::FindPhoneWindow(const CString& programPath) {
    // The phone program holds only its product mutex, not one named after its path, so the
    // program is found by its window alone.
    WindowSearch search{programPath, nullptr};
    for (int tries = 0; tries < kFindWindowTries && !search.found; ++tries)
        EnumWindows(MatchPhoneWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Acts only when the Bluetooth configuration exists and the dial-up profile does not, so an
// existing profile is never overwritten.
bool CGSMAppletPg2::RegisterBluetoothProfile() {
    if (!KeyExists(HKEY_LOCAL_MACHINE, kBluetoothKey) ||
        KeyExists(HKEY_LOCAL_MACHINE, kDialUpProfileKey))
        return false;
    CRegistry devices;
    if (devices.OpenKey(HKEY_LOCAL_MACHINE, kBluetoothDevicesKey, KEY_READ) != ERROR_SUCCESS)
        return false;
    CString subkey;
    CString device;
    std::vector<BYTE> name, deviceClass;
    // A device that cannot be read is skipped by `continue`; only a failed enumeration or an empty
    // name ends the search.
    for (long index = 0; devices.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        CRegistry candidate;
        if (candidate.OpenKey(HKEY_LOCAL_MACHINE, CString(kBluetoothDevicesKey) + L"\\" + subkey,
                              KEY_READ) != ERROR_SUCCESS)
            continue;
        BYTE linkKey[kBluetoothReadBytes] = {};
        DWORD size = sizeof linkKey;
        // Bluetooth keeps a link key for a paired device, so a readable LinkKey serves as the test
        // for pairing. Its bytes are not used further.
        if (RegQueryValueEx(candidate.GetKey(), L"LinkKey", nullptr, nullptr, linkKey, &size) !=
            ERROR_SUCCESS)
            continue;
        // `bytes` is the capacity going in and the length read coming out. A value that cannot be
        // read gives an empty vector, and the profile still gets written with it.
        auto readBinary = [&](const wchar_t* value, std::vector<BYTE>& data) {
            data.assign(kBluetoothReadBytes, 0);
            DWORD bytes = kBluetoothReadBytes;
            if (RegQueryValueEx(candidate.GetKey(), value, nullptr, nullptr, data.data(), &bytes) !=
                ERROR_SUCCESS)
                bytes = 0;
            data.resize(bytes);
        };
        readBinary(L"Name", name);
        readBinary(L"DevClass", deviceClass);
        device = subkey;
        break;
    }
    if (device.IsEmpty())
        return false;
    std::vector<BYTE> address;
    int start = 0;
    // Splits the subkey name at its colons. "00:1F:A2" gives starts 0, 3 and 6 and the bytes 00,
    // 1F, A2; the last part ends at length 8, so `start` becomes 9 and the loop stops.
    while (start <= device.GetLength()) {
        int end = device.Find(L':', start);
        if (end < 0)
            end = device.GetLength();
        address.push_back(ParseAddressByte(device.Mid(start, end - start)));
        start = end + 1;
    }
    CRegistry profile;
    // Created only once the device data is ready, because the mere existence of this key makes
    // later calls return early.
    if (profile.CreateKey(HKEY_LOCAL_MACHINE, kDialUpProfileKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    profile.SetBinaryValue(L"ClassID", kDialUpClassId, sizeof kDialUpClassId);
    profile.SetNumValue(L"SecurityLevel", kDialUpSecurityLevel);
    profile.SetNumValue(L"SecurityID", kDialUpSecurityId);
    profile.SetNumValue(L"UUID", kDialUpUuid);
    profile.SetBinaryValue(L"BDName", name.data(), static_cast<DWORD>(name.size()));
    profile.SetBinaryValue(L"BDDevClass", deviceClass.data(),
                           static_cast<DWORD>(deviceClass.size()));
    profile.SetBinaryValue(L"BDAddress", address.data(), static_cast<DWORD>(address.size()));
    profile.SetBinaryValue(L"ServiceName", reinterpret_cast<const BYTE*>(kDialUpServiceName),
                           sizeof kDialUpServiceName);
    return true;
}

// These comparisons are case-sensitive, unlike the match on the stored name in FillDevices.
bool CGSMAppletPg2::IsGprsCardModem(const CString& friendlyName) {
    return friendlyName == L"GPRS_Modem" || friendlyName == L"PRETEC-CompactGPRS" ||
           friendlyName == kPcCardModemShort || friendlyName == kPcCardModemLong;
}

// The steps build on each other: the destination, the modem entry, then the link between them, so
// a failure ends the sequence with a message. The entry is named kHiddenEntry, which the
// Connections page leaves out of its list.
void CGSMAppletPg2::RegisterCardModem(const CString& friendlyName) {
    CConnection connection;
    if (!connection.SetDestination(kDestinationName, kDestinationId)) {
        AppletMessage(this, L"Failed to set destination.");
        return;
    }
    CConnectionSettings settings;
    settings.m_nType = CConnectionSettings::GPRS;
    settings.m_strDialNumber = L"000";
    settings.m_bIPHeaderCompression = true;
    settings.m_bSoftwareCompression = true;
    settings.m_bPasswordRequired = false;
    CConnectionEntry entry;
    entry.m_strEntryName = kHiddenEntry;
    entry.m_strDisplayName = kHiddenEntry;
    entry.m_strDeviceName = friendlyName;
    CDialOverrides overrides;
    // Holds pointers to the three locals above, so it must not be kept beyond this call.
    CConnectionSetup setup{&settings, &entry, &overrides};
    if (!connection.SetupModem(AppletModule(), setup, friendlyName)) {
        AppletMessage(this, L"Failed to set modem.");
        return;
    }
    if (!connection.SetModemToDestination(kHiddenEntry, false, false, kDestinationId))
        AppletMessage(this, L"Failed to put the connection to the Destination group.");
}

void CGSMAppletPg2::OnOK() {
    const int item = m_DeviceList.GetCurSel();
    CString friendlyName;
    CString port;
    if (item >= 0) {
        m_DeviceList.GetLBText(item, friendlyName);
        // GetItemData reports an error as -1, which the range check rejects, leaving the port
        // empty.
        const int index = static_cast<int>(m_DeviceList.GetItemData(item));
        if (index >= 0 && index < m_Ports.GetSize())
            port = m_Ports[index];
    }
    if (item >= 0 && friendlyName.CompareNoCase(kNone) != 0) {
        CRegistry key;
        if (key.CreateKey(HKEY_LOCAL_MACHINE, kPortSwitchKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
            key.SetStrValue(L"FriendlyName", friendlyName);
            key.SetStrValue(L"Port", port);
        }
    }
    // Compares with the port read by FillDevices: a new friendly name on the same port is saved
    // but not announced. The registry is written before this, so the new values are in place when
    // the message arrives.
    if (item >= 0 && port != m_strStoredPort) {
        CRegistry phone;
        if (phone.OpenKey(HKEY_LOCAL_MACHINE, kPhoneProgramKey, KEY_READ) == ERROR_SUCCESS) {
            CString path;
            if (phone.GetStrValue(L"AppName", path) != ERROR_SUCCESS)
                path.Empty();
            HWND window = path.IsEmpty() ? nullptr : FindPhoneWindow(path);
            // Posted rather than sent, so the applet does not wait for the other program to handle
            // it.
            if (window)
                ::PostMessage(window, WM_PORT_CHANGED, 0, 0);
            AppletTrace().Output(TRACE_INFO, L"%02X  %s \n",
                                 static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)), path);
        }
    }
    // Runs on every OK with this device chosen; once the profile exists, the call returns without
    // writing.
    if (friendlyName == kBluetoothModem)
        RegisterBluetoothProfile();
    int major = 0, minor = 0, build = 0;
    if (CDeviceInfo::GetOSVersion(major, minor, build) && major == 4 &&
        IsGprsCardModem(friendlyName))
        RegisterCardModem(friendlyName);
    CPropertyPage::OnOK();
}
