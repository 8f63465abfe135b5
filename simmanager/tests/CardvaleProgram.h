#pragma once

// Cardvale as a real program of the current device root: laid out in its program folder (the
// build's program and skins), its settings naming the port it connects on, started, its message
// boxes answered, and ended with the test however the test ends. Nothing here needs the
// program's own classes, so the tests of other programs start it the same way.

#include "tools/testkit/PhoneSimulator.h"
#include "tools/testkit/ProgramProcess.h"

#include "platform/ui/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <filesystem>
#include <string>

namespace cardvaletest {

inline constexpr const wchar_t* kProgramPath = L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe";
// The class of the program's frame window.
inline constexpr const wchar_t* kFrameClass = L"CardvaleFrame";

// `traced`: the program also writes its trace (all kinds), as the tests read it.
inline std::wstring SettingsText(const std::wstring& port, bool traced = true) {
    return L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale]\n"
           L"\"AppName\"=sz:\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe\n"
           L"\"ShowSim\"=dword:00000001\n\"ShowPhone\"=dword:00000001\n"
           L"\"ShowContacts\"=dword:00000001\n\"ComPort\"=sz:" +
           port +
           L"\n\"TapiDevice\"=sz:Phone cable\n\"VirtualPort\"=dword:00000000\n"
           L"\"Speed\"=dword:00002580\n\"UseDefault\"=dword:00000001\n"
           L"\"PhoneNameSize\"=dword:00000014\n\"PhoneNumberSize\"=dword:00000014\n"
           L"\"SIMNameSize\"=dword:00000014\n\"SIMNumberSize\"=dword:00000014\n" +
           (traced ? L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale\\Trace]\n"
                     L"\"All\"=dword:000000ff\n"
                   : L"");
}

// The program and its skins in "\Program Files\Quorvane\Cardvale" of the device root `root`.
inline void LayOutProgram(const std::filesystem::path& root) {
    const std::filesystem::path bin = testkit::BinFolder();
    const auto folder = root / "Program Files" / "Quorvane" / "Cardvale";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(bin / "Cardvale", folder / "Cardvale");
    std::filesystem::copy(bin / "skins", folder / "skins",
                          std::filesystem::copy_options::recursive);
}

// Posts Return to a message box of any program of the device root ("Tracing to file.").
inline void AnswerMessageBoxes() {
    if (HWND box = FindWindow(L"KvMessageBox", nullptr))
        PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
}

// The running program; terminated at the end of the test if it still runs.
struct CardvaleProcess : testkit::ProgramProcess {
    CardvaleProcess() : ProgramProcess(kProgramPath) {}
    // The frame window, once the program has made it; null before.
    static HWND Frame() { return FindWindow(kFrameClass, nullptr); }
};

} // namespace cardvaletest
