/*
 * Reads and sets the display's power state through driver escapes, moves hot keys between the
 * shell and a window, and lists the hardware buttons found in the registry. The display methods
 * ask the driver whether it knows an escape before sending it, and setting a state first reads the
 * current one to avoid a needless change. Shell functions that may be absent are looked up at run
 * time and skipped when not found. The button list is read once, in its constructor, and does not
 * follow later registry changes.
 */
#include "framework/System.h"

#include "framework/DeviceInfo.h"
#include "framework/Registry.h"
#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/gdi/Escape.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Wnd.h"
#include "platform/win/Message.h"

namespace {

constexpr UINT kWindowsKeyModifier = MOD_WIN;
// WM_WININICHANGE code telling the shell that application buttons changed hands.
constexpr WPARAM kAppButtonChange = 0xE4;
constexpr const wchar_t* kShellKeys = L"\\Software\\Microsoft\\Shell\\Keys";
// A key's subkey name ends with the virtual key as two hexadecimal digits ("40C1").
constexpr int kKeyCodeDigits = 2;

using UnregisterFunc1Proc = BOOL (*)(UINT, UINT);
using SHGetAppKeyAssocProc = BYTE (*)(LPCWSTR);

// A display DC of the window (or of the screen), released when it goes.
class DisplayDC {
public:
    // A null wnd leaves a null handle, for which GetDC returns the screen's DC. The handle is kept
    // because ReleaseDC must be given the same one.
    explicit DisplayDC(CWnd* wnd) : window(wnd ? wnd->GetSafeHwnd() : nullptr) {
        hdc = ::GetDC(window);
    }
    ~DisplayDC() {
        if (hdc)
            ::ReleaseDC(window, hdc);
    }
    DisplayDC(const DisplayDC&) = delete;
    DisplayDC& operator=(const DisplayDC&) = delete;
    HDC get() const { return hdc; }

private:
    HWND window;
    HDC hdc = nullptr;
};

// The driver answers the query with a positive number when it implements the escape.
bool Supports(HDC hdc, DWORD escape) {
    return ExtEscape(hdc, QUERYESCSUPPORT, sizeof(escape), reinterpret_cast<LPCSTR>(&escape), 0,
                     nullptr) > 0;
}

// GetModuleHandle finds only libraries that are already loaded and takes no reference on them.
// Null stands for a missing library as well as a missing export, so callers test the result before
// calling.
FARPROC FindExport(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandle(library);
    if (!module)
        return nullptr;
    return GetProcAddress(module, name);
}

int ParseKeyCode(const CString& name) {
    if (name.GetLength() < kKeyCodeDigits)
        return 0;
    const CString digits = name.Right(kKeyCodeDigits);
    // hex2dec counts a stray character as 0 and would turn "4G" into 64, so such endings are
    // refused here. "40C1" ends in C1 and gives 193.
    for (int i = 0; i < digits.GetLength(); ++i) {
        const wchar_t c = digits.GetAt(i);
        const bool hex =
            (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
        if (!hex)
            return 0;
    }
    return hex2dec(digits);
}

} // namespace

// The state last asked for through SetDisplayMode. It is stored before the driver is tried, so it
// does not prove that the display followed.
CSystem::_VIDEO_POWER_STATE CSystem::m_powerstate = CSystem::VideoPowerOn;

CSystem::CSystem() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"CSystem::CSystem\n");
}

CSystem::~CSystem() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"CSystem::~CSystem\n");
}

// Without a DC or driver support, *state is left untouched; when the query fails or its answer is
// not accepted, it is set to VideoPowerOff. Both cases return false, and state may be null.
bool CSystem::GetDisplayMode(_VIDEO_POWER_STATE* state, CWnd* wnd) {
    DisplayDC dc(wnd);
    if (!dc.get() || !Supports(dc.get(), GETPOWERMANAGEMENT))
        return false;
    // PowerState starts at 0, below VideoPowerOn, so an answer that leaves the record unfilled
    // fails the range check.
    VIDEO_POWER_MANAGEMENT record{sizeof(VIDEO_POWER_MANAGEMENT), 1, 0};
    const int answer = ExtEscape(dc.get(), GETPOWERMANAGEMENT, 0, nullptr, sizeof(record),
                                 reinterpret_cast<LPSTR>(&record));
    if (answer > 0) {
        GetCommonTrace().Output(TRACE_INFO, L"GetDisplayMode(%d)\n",
                                static_cast<int>(record.PowerState));
        CString oemInfo;
        if (record.PowerState >= VideoPowerOn && record.PowerState <= VideoPowerOff &&
            CDeviceInfo::GetHWPlatform(oemInfo) != CDeviceInfo::HW_TOSHIBA) {
            if (state)
                *state = static_cast<_VIDEO_POWER_STATE>(record.PowerState);
            return true;
        }
    }
    if (state)
        *state = VideoPowerOff;
    return false;
}

bool CSystem::SetDisplayMode(_VIDEO_POWER_STATE state, CWnd* wnd) {
    GetCommonTrace().Output(TRACE_INFO, L"SetDisplayMode(%d)\n", static_cast<int>(state));
    m_powerstate = state;
    _VIDEO_POWER_STATE current = VideoPowerOn;
    // Only a confirmed match skips the driver. Where the state cannot be read, as on HW_TOSHIBA,
    // the set escape is still tried.
    if (GetDisplayMode(&current, wnd) && current == state)
        return true;
    DisplayDC dc(wnd);
    if (!dc.get() || !Supports(dc.get(), SETPOWERMANAGEMENT))
        return false;
    const VIDEO_POWER_MANAGEMENT record{sizeof(VIDEO_POWER_MANAGEMENT), 1,
                                        static_cast<ULONG>(state)};
    return ExtEscape(dc.get(), SETPOWERMANAGEMENT, sizeof(record),
                     reinterpret_cast<LPCSTR>(&record), 0, nullptr) > 0;
}

bool CSystem::RegHotKey(HWND wnd, UINT key, UINT modifiers) {
    if (modifiers == kWindowsKeyModifier) {
        // The shell holds the application buttons; where it offers the call, take the key back.
        if (auto unregister = reinterpret_cast<UnregisterFunc1Proc>(
                FindExport(L"coredll.dll", "UnregisterFunc1")))
            unregister(kWindowsKeyModifier, key);
    }
    // The key code doubles as the hot key's id, which is why UnRegHotKey needs only the window and
    // the key.
    return RegisterHotKey(wnd, static_cast<int>(key), modifiers, key) != FALSE;
}

bool CSystem::UnRegHotKey(HWND wnd, UINT key) {
    if (!UnregisterHotKey(wnd, static_cast<int>(key)))
        return false;
    // With the key released, the shell is asked which button belongs to the running executable (a
    // null module names the process's own file), and that button is registered again; 0 means
    // there is none.
    if (auto assoc = reinterpret_cast<SHGetAppKeyAssocProc>(
            FindExport(L"aygshell.dll", "SHGetAppKeyAssoc"))) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileName(nullptr, path, MAX_PATH);
        if (const BYTE associated = assoc(path))
            RegisterHotKey(wnd, associated, kWindowsKeyModifier, associated);
    }
    // Posted rather than sent, so the call does not wait for other windows to handle it.
    PostMessage(HWND_BROADCAST, WM_WININICHANGE, kAppButtonChange, 0);
    return true;
}

bool CSystem::SipPreference(HWND wnd, SIPSTATE state) {
    return SHSipPreference(wnd, state) != FALSE;
}

bool CSystem::SipInfo(UINT action, UINT param, SIPINFO* info, UINT iniFlags) {
    return SHSipInfo(action, param, info, iniFlags) != FALSE;
}

// The four arrays run in parallel: each subkey adds one entry to every array, with an empty text
// or 0 where a value is missing, so one index fits all getters. If the shell's key cannot be
// opened, the list stays empty.
CSystemHardwareButtons::CSystemHardwareButtons() {
    CRegistry keys;
    if (keys.OpenKey(HKEY_LOCAL_MACHINE, kShellKeys, KEY_READ) != ERROR_SUCCESS)
        return;
    CString subkey;
    for (long index = 0; keys.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        // The virtual key is the name's last two digits; finding it from the first 'C' misread
        // names whose modifier digits hold a 'C' or that are written in lower case.
        keyCodes.Add(ParseKeyCode(subkey));
        CRegistry button;
        CString name;
        CString icon;
        const bool opened = button.OpenKey(HKEY_LOCAL_MACHINE, CString(kShellKeys) + L"\\" + subkey,
                                           KEY_READ) == ERROR_SUCCESS;
        if (!opened || button.GetStrValue(L"Name", name) != ERROR_SUCCESS)
            name.Empty();
        names.Add(name);
        if (!opened || button.GetStrValue(L"Icon", icon) != ERROR_SUCCESS) {
            iconPaths.Add(CString());
            iconIds.Add(0);
            continue;
        }
        // "path,number": the number is what follows the comma, not the first digit anywhere
        // (which a path such as "\Windows\app2.exe" would give).
        const int comma = icon.Find(L',');
        iconPaths.Add(comma >= 0 ? icon.Left(comma) : CString());
        // "\Windows\app2.exe,3" gives the path before the comma and the id 3; "102" has no comma,
        // so the path is empty and the id is 102.
        iconIds.Add(convert2int(comma >= 0 ? icon.Mid(comma + 1) : icon));
    }
}

CString CSystemHardwareButtons::GetName(int i) const {
    return i >= 0 && i < names.GetSize() ? names[i] : CString();
}

CString CSystemHardwareButtons::GetIconPath(int i) const {
    return i >= 0 && i < iconPaths.GetSize() ? iconPaths[i] : CString();
}

// A button without an Icon value also gives 0, so 0 does not prove a bad index.
int CSystemHardwareButtons::GetIconId(int i) const {
    return i >= 0 && i < iconIds.GetSize() ? iconIds[i] : 0;
}

int CSystemHardwareButtons::GetButtonKeyCode(int i) const {
    return i >= 0 && i < keyCodes.GetSize() ? keyCodes[i] : 0;
}
