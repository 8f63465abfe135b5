/*
 * Splits a command line into an applet file and an index, then plays the host's side of the applet
 * message exchange with the library that file names. Parsing touches no library, so a caller can
 * refuse a bad line before anything is loaded. The run keeps the library in a scope object, so its
 * code stays in memory until the last message has returned, on the failing paths too.
 */
#include "platform/cpl/ControlPanelHost.h"

#include "platform/base/Format.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Module.h"
#include "platform/cpl/Cpl.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"

#include <cwctype>

namespace {

constexpr const wchar_t* kCaption = L"Control Panel";
constexpr const wchar_t* kAppletFolder = L"\\Windows\\";

std::wstring Trimmed(const std::wstring& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    // For text that is all blanks, `begin` has reached `end` by now and this loop does not run, so
    // the result is empty.
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void Tell(HWND owner, const std::wstring& text) {
    MessageBox(owner, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// Gives the library back however the run ends.
class LoadedApplet {
public:
    explicit LoadedApplet(const std::wstring& path) : module(LoadLibrary(path.c_str())) {}
    ~LoadedApplet() {
        if (module)
            FreeLibrary(module);
    }
    // A copy would free the same module handle a second time.
    LoadedApplet(const LoadedApplet&) = delete;
    LoadedApplet& operator=(const LoadedApplet&) = delete;
    HMODULE Get() const { return module; }

private:
    HMODULE module;
};

} // namespace

bool platform::ParseAppletCommand(const std::wstring& commandLine, AppletCommand& command) {
    std::wstring file = commandLine;
    command.appletIndex = 0;
    // Splits at the last comma, so "a,b.cpl,2" gives the file "a,b.cpl" and index 2.
    if (const auto comma = commandLine.rfind(L','); comma != std::wstring::npos) {
        file = commandLine.substr(0, comma);
        const std::wstring index = Trimmed(commandLine.substr(comma + 1));
        wchar_t* end = nullptr;
        const long value = std::wcstol(index.c_str(), &end, 10);
        // With no digits after the comma `end` stays at the start and the index is 0.
        command.appletIndex = end != index.c_str() ? static_cast<int>(value) : 0;
    }
    file = Trimmed(file);
    // A quoted name, as a shortcut may give it.
    if (file.size() >= 2 && file.front() == L'"' && file.back() == L'"')
        file = file.substr(1, file.size() - 2);
    command.file = file;
    return !file.empty();
}

int platform::RunControlPanelApplet(const AppletCommand& command, HWND owner) {
    SeedHandheldSettings();
    // "tandrel.cpl" becomes "\Windows\tandrel.cpl", while a name holding a backslash is used as
    // given.
    const std::wstring path = command.file.find(L'\\') == std::wstring::npos
                                  ? kAppletFolder + command.file
                                  : command.file;
    LoadedApplet library(path);
    if (!library.Get()) {
        Tell(owner, platform::Format(L"The control panel applet %s cannot be found.",
                                     command.file.c_str()));
        return 1;
    }
    auto applet = reinterpret_cast<APPLET_PROC>(GetProcAddress(library.Get(), "CPlApplet"));
    if (!applet) {
        Tell(owner, platform::Format(L"%s is not a control panel applet.", command.file.c_str()));
        return 1;
    }
    if (applet(owner, CPL_INIT, 0, 0) == 0) {
        Tell(owner, platform::Format(L"The control panel applet %s could not be started.",
                                     command.file.c_str()));
        applet(owner, CPL_EXIT, 0, 0);
        return 1;
    }
    const LONG count = applet(owner, CPL_GETCOUNT, 0, 0);
    LONG_PTR firstData = 0;
    for (LONG index = 0; index < count; ++index) {
        // Zeroed for each applet, so one that leaves the structure alone shows a null icon below;
        // an icon that is handed over is destroyed by this loop.
        NEWCPLINFO info{};
        info.dwSize = sizeof info;
        applet(owner, CPL_NEWINQUIRE, index, reinterpret_cast<LPARAM>(&info));
        if (index == 0)
            firstData = info.lData;
        if (info.hIcon)
            DestroyIcon(info.hIcon);
    }
    applet(owner, CPL_DBLCLK, command.appletIndex, firstData);
    for (LONG index = 0; index < count; ++index)
        applet(owner, CPL_STOP, index, 0);
    applet(owner, CPL_EXIT, 0, 0);
    return 0;
}
