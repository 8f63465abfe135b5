// Cratewise: the desktop installer. It carries the suite's setup package appended to itself and
// installs it on the connected handheld, the device root named by "--device-root <folder>" or
// else by KV_DEVICE_ROOT.

#include "installer/InstallDlg.h"

#include "platform/base/Module.h"
#include "platform/rapi/RemoteApi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The wizard needs about 410 x 300 pixels and its caption; the desktop's screen is made that size.
constexpr const char* kScreenSize = "410x320";

const wchar_t* OpenErrorText(int cause) {
    switch (cause) {
    case 1:
        return L"Generic error.";
    case 2:
        return L"File not found.";
    case 3:
        return L"Bad path.";
    case 5:
        return L"Access denied.";
    case 6:
        return L"Invalid file.";
    case 11:
        return L"Sharing violation.";
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path self;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--device-root") == 0 && i + 1 < argc)
            platform::SetRemoteDeviceRoot(argv[++i]);
        else if (std::strcmp(argv[i], "--package") == 0 && i + 1 < argc)
            self = argv[++i];
    }
    if (!std::getenv("KV_SCREEN_SIZE"))
        setenv("KV_SCREEN_SIZE", kScreenSize, 1);
    if (self.empty()) {
        std::error_code error;
        self = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    installer::CSetupPackage package(self);
    int cause = 0;
    if (package.Open(&cause) == installer::OpenResult::OpenFailed) {
        const std::wstring first = L"Error: " + std::to_wstring(cause) + L" ";
        MessageBox(nullptr, first.c_str(), L"Cratewise", MB_OK);
        if (const wchar_t* text = OpenErrorText(cause))
            MessageBox(nullptr, text, L"Cratewise", MB_OK);
        MessageBox(nullptr, L"Error reading file.", L"Cratewise", MB_OK);
        return 0;
    }
    // A desktop program: its bar has no handheld Start menu.
    platform::ui::SetStartButtonShown(false);
    installer::CInstallDlg wizard(package);
    return wizard.Run();
}
