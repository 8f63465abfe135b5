// kvlayout: lays the suite out in the device root (KV_DEVICE_ROOT or the default), and maps
// the phone's port to a device.
//
//   kvlayout install <bin folder> <seed file> <language file>
//   kvlayout port <linux device>        prints the handheld port it mapped
//   kvlayout seed <registry text file>  applies more registry values (tests, measurements)
//   kvlayout has <HKLM key> <value>     exit code 0 when the value exists, 1 when not
//   kvlayout number <HKLM key> <value>  prints the number the value holds; exit code 1 when it
//                                       holds none
//   kvlayout dialog <pid>               exit code 0 when that program of the device root shows a
//                                       dialog, 1 when not

#include "host/DeviceLayout.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/win/Window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What a visible dialog of one program was looked for and found.
struct DialogSearch {
    DWORD pid = 0;
    bool found = false;
};

BOOL CALLBACK LookForDialog(HWND hwnd, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t className[64] = {};
    GetClassName(hwnd, className, 64);
    if (pid == search->pid && IsWindowVisible(hwnd) && std::wstring(className) == L"Dialog") {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 5) {
        std::wstring error;
        if (!host::LayOutDeviceRoot({argv[2], argv[3], argv[4]}, &error)) {
            std::fprintf(stderr, "kvlayout: %s\n", platform::ToUtf8(error).c_str());
            return 1;
        }
        std::printf("%s\n", platform::DeviceRoot().string().c_str());
        return 0;
    }
    if (command == "port" && argc == 3) {
        CString port;
        if (!host::ConnectPhonePort(argv[2], &port)) {
            std::fprintf(stderr, "kvlayout: cannot map the phone's port to %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n", platform::ToUtf8(port.GetString()).c_str());
        return 0;
    }
    if (command == "seed" && argc == 3) {
        platform::RegistryTextError error;
        if (platform::LoadRegistryFile(argv[2], &error) != ERROR_SUCCESS) {
            std::fprintf(stderr, "kvlayout: %s:%d: %s\n", argv[2], error.line,
                         platform::ToUtf8(error.message).c_str());
            return 1;
        }
        return 0;
    }
    if (command == "has" && argc == 4) {
        HKEY key = nullptr;
        const std::wstring path = platform::FromUtf8(argv[2]);
        const std::wstring value = platform::FromUtf8(argv[3]);
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 1;
        const LONG found = RegQueryValueEx(key, value.c_str(), nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        return found == ERROR_SUCCESS ? 0 : 1;
    }
    if (command == "number" && argc == 4) {
        HKEY key = nullptr;
        const std::wstring path = platform::FromUtf8(argv[2]);
        const std::wstring value = platform::FromUtf8(argv[3]);
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 1;
        DWORD type = 0;
        DWORD number = 0;
        DWORD size = sizeof number;
        const LONG read = RegQueryValueEx(key, value.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(&number), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || type != REG_DWORD)
            return 1;
        std::printf("%lu\n", static_cast<unsigned long>(number));
        return 0;
    }
    if (command == "dialog" && argc == 3) {
        DialogSearch search;
        search.pid = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
        EnumWindows(LookForDialog, reinterpret_cast<LPARAM>(&search));
        return search.found ? 0 : 1;
    }
    std::fputs("usage: kvlayout install <bin folder> <seed file> <language file>\n"
               "       kvlayout port <linux device>\n"
               "       kvlayout seed <registry text file>\n"
               "       kvlayout has <HKLM key> <value>\n"
               "       kvlayout number <HKLM key> <value>\n"
               "       kvlayout dialog <pid>\n",
               stderr);
    return 2;
}
