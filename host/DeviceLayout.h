#pragma once

// The factory configuration of a device root, until the installer lays the suite out: the
// program and its libraries in the program folder, the skins and sounds beside it, the
// language file, the operator names file at the top of the store, and the registry values of
// the seed text. Run again, it updates the shipped files and adds
// what is missing, and keeps every registry value the user changed.

#include "platform/base/String.h"

#include <filesystem>
#include <string>

namespace host {

// The program folder on the handheld, as "AppName" names it.
inline constexpr const wchar_t* kProgramFolder = L"\\Program Files\\Quorvane\\Kestrune GSM";

struct LayoutSources {
    std::filesystem::path binFolder;    // the build's programs, libraries and skins/
    std::filesystem::path seedFile;     // the registry seed text
    std::filesystem::path languageFile; // KV.Lan
};

// Lays the suite out in the current device root. False with `error` set when a file or the
// registry could not be written.
bool LayOutDeviceRoot(const LayoutSources& sources, std::wstring* error = nullptr);

// The seed text with the "Services" values whose library is not in `binFolder` left out, so
// the host lists only plug-ins that exist.
std::wstring FilterSeedText(const std::wstring& seed, const std::filesystem::path& binFolder);

// The port the phone is configured on: the GSM preferences' "ComPort" when it names a serial
// port (COM<n>:), else "COM1:".
CString PhonePortName();

// Maps that port to a Linux device (a pseudo-terminal of the phone simulator) and publishes
// the serial ports as the handheld's device manager does.
bool ConnectPhonePort(const std::string& linuxDevice, CString* portName = nullptr);

} // namespace host
