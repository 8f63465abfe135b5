// libFuzzer target: the unsolicited-code handler of the device, fed line after line under any
// dialect and SMS mode, so that call state, caller numbers, registration and message notices
// meet every kind of damaged report. Run by `make fuzz`; a crash found here becomes a test.

#include "gsm/GSMCorePref.h"
#include "gsm/GSMDevice.h"
#include "gsm/GsmDialect.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr UINT kNotifyMessage = 0x401;
enum : UINT {
    kCodeState = 1,
    kCodeSms = 3,
    kCodeNumber = 5,
    kCodeReport = 7,
    kCodeData = 8,
    kCodeCallState = 11,
};

CGSMCorePref* preferences = nullptr;
CGSMDevice* device = nullptr;
HWND window = nullptr;

// A directly delivered message reads its rows from the port; with no phone there each read
// would wait for a second, so those two codes are left to the tests.
bool ReadsFromThePort(const CString& line) {
    const int colon = line.Find(L':');
    if (colon < 0)
        return false;
    const CString prefix = line.Left(colon);
    return prefix.CompareNoCase(L"+CMT") == 0 || prefix.CompareNoCase(L"+CDS") == 0;
}

// Takes what the device posted and frees the heap values, as the session would.
void Drain() {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != kNotifyMessage)
            continue;
        if (msg.wParam == kCodeSms || msg.wParam == kCodeReport)
            delete reinterpret_cast<CString*>(msg.lParam);
        else if (msg.wParam == kCodeCallState)
            delete reinterpret_cast<CALLSTATE*>(msg.lParam);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The device looks its port up in a device root of its own, never the user's.
    char pattern[] = "/tmp/kv-fuzz-root-XXXXXX";
    if (const char* root = mkdtemp(pattern))
        setenv("KV_DEVICE_ROOT", root, 1);
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = L"UnsolicitedFuzzNotify";
    RegisterClass(&windowClass);
    window = CreateWindowEx(0, L"UnsolicitedFuzzNotify", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr);
    preferences = new CGSMCorePref();
    preferences->m_strComPort = L"COM9:";
    device = CGSMDevice::create(preferences);
    device->upcount();
    // No port opens, but the notify window is taken: the check then works on every line.
    device->init(window, kNotifyMessage, kCodeState, kCodeNumber, kCodeSms, kCodeReport, kCodeData,
                 kCodeCallState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || device == nullptr)
        return 0;
    preferences->m_dwDeviceType = data[0] % (DEVICETYPE_LAST + 1);
    preferences->m_dwSMSMode = data[1] & 1;
    // Every input starts from an idle device.
    device->datastatechange(false);
    std::wstring line;
    for (std::size_t i = 2; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            const CString text(line);
            if (!ReadsFromThePort(text))
                device->checkunsolicitedcodes(text);
            line.clear();
        } else {
            line.push_back(static_cast<wchar_t>(data[i]));
        }
    }
    Drain();
    return 0;
}
