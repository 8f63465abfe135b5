/*
 * Fills a device root from a build folder and binds the phone's serial port. LayOutDeviceRoot
 * links programs and libraries, copies skins, sounds and data files, then loads the registry from
 * a seed text that FilterSeedText has cut down to the libraries present. It stops at the first
 * failure without undoing earlier steps, and the reason travels back through the optional error
 * string. ConnectPhonePort takes the port name from the same registry, so the layout has to run
 * first if the seed is to decide the port.
 */
#include "host/DeviceLayout.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace host {
namespace {

// Used for three things: its values survive a new layout, AppName is written under it, and
// PhonePortName reads the port from a key below it.
constexpr const wchar_t* kProductKey = L"Software\\Quorvane\\Kestrune GSM";
constexpr const wchar_t* kProgramName = L"kvgsm.exe";

// Keys whose values the user may change; a new layout keeps them.
constexpr const wchar_t* kUserKeys[] = {kProductKey, L"Software\\Quorvane\\Tallyroot"};

// The stand-alone programs that live in folders of their own, as the installer lays them out.
struct ProgramFolder {
    // File name in the build folder, kept as the link's name; a program that was not built is
    // skipped.
    const char* program;
    const wchar_t* folder;
    bool skins; // the program loads skins from its own folder
};
// Both rows share one folder, so the skins are copied for the second row only.
constexpr ProgramFolder kProgramFolders[] = {
    {"Flowgauge", L"\\Program Files\\Quorvane\\Tallyroot", false},
    {"Tallyroot", L"\\Program Files\\Quorvane\\Tallyroot", true},
};

struct PlatformFile {
    const char* built;
    const wchar_t* handheld;
};
// The library is also linked under its own name by the general loop in LayOutDeviceRoot; this row
// adds the name that handheld code asks for.
constexpr PlatformFile kPlatformFiles[] = {
    {"ctlpnl", L"\\Windows\\ctlpnl"},
    {"libTandrel.so", L"\\Windows\\tandrel.cpl"},
};

// The result is false in every case, so a caller can write "return !code || Fail(...)" and set the
// text only on failure. A null error drops the text.
bool Fail(std::wstring* error, const std::wstring& text) {
    if (error)
        *error = text;
    return false;
}

// Strips the carriage return as well, so a seed file with CR LF line ends still matches "]" at the
// end of a key line.
std::wstring Trim(std::wstring text) {
    const auto first = text.find_first_not_of(L" \t\r");
    if (first == std::wstring::npos)
        return {};
    const auto last = text.find_last_not_of(L" \t\r");
    return text.substr(first, last - first + 1);
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& end) {
    // The length test must come first: with a shorter text the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= end.size() &&
           platform::NamesEqualIgnoringCase(
               std::wstring_view(text).substr(text.size() - end.size()), end);
}

// "Dialmere.dll" is there when libDialmere.so or Dialmere.so is.
bool LibraryExists(const fs::path& binFolder, std::wstring library) {
    // Reduces a handheld path to its bare name: "\Windows\Dialmere.dll" becomes "Dialmere.dll"
    // here and "Dialmere" below.
    if (const auto slash = library.find_last_of(L"\\/"); slash != std::wstring::npos)
        library = library.substr(slash + 1);
    // Only the last extension goes, and a leading dot is not taken for one, so ".dll" stays whole.
    if (const auto dot = library.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        library = library.substr(0, dot);
    if (library.empty())
        return false;
    return !platform::detail::FindFileIgnoringCase(
                binFolder, {L"lib" + library + L".so", library + L".so"}, false)
                .empty();
}

// Programs and libraries are links into the build, replaced each time; other files of the
// folder are left alone.
bool LinkInto(const fs::path& target, const fs::path& link, std::wstring* error) {
    std::error_code code;
    // is_symlink looks at the link itself, so a dangling link from an earlier build is removed
    // too. A directory of that name is not removed, and create_symlink then fails.
    if (fs::is_symlink(link, code) || fs::is_regular_file(link, code))
        fs::remove(link, code);
    fs::create_symlink(target, link, code);
    return !code || Fail(error, L"cannot link " + platform::FromUtf8(link.string()));
}

bool CopyShipped(const fs::path& from, const fs::path& to, std::wstring* error) {
    std::error_code code;
    fs::create_directories(to, code);
    // Merges into the target: files of the same name are overwritten, while extra files already
    // there remain.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, code);
    return !code || Fail(error, L"cannot copy " + platform::FromUtf8(from.string()));
}

std::wstring ReadUtf8File(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    // Gathers all bytes before decoding, so no multi-byte character is split between two reads.
    bytes << in.rdbuf();
    return platform::FromUtf8(bytes.str());
}

} // namespace

// Drops the values under a "\Services" key whose library is not in the build folder; all other
// lines pass through in order, each ended by a newline.
std::wstring FilterSeedText(const std::wstring& seed, const fs::path& binFolder) {
    std::wistringstream lines(seed);
    std::wstring result;
    std::wstring line;
    bool inServices = false;
    while (std::getline(lines, line)) {
        const std::wstring item = Trim(line);
        // Each key line decides anew: "[...\Services]" turns the filter on, and any other key,
        // even one below Services, turns it off.
        if (!item.empty() && item.front() == L'[')
            inServices = EndsWithIgnoringCase(item, L"\\Services]");
        else if (inServices && !item.empty() && item.front() == L'"') {
            // For "Name"=sz:Dialmere.dll the text after the four characters "=sz:" is looked up. A
            // value of another type has no such mark and is kept.
            const auto data = item.find(L"=sz:");
            if (data != std::wstring::npos && !LibraryExists(binFolder, item.substr(data + 4)))
                continue;
        }
        result += line;
        result += L'\n';
    }
    return result;
}

bool LayOutDeviceRoot(const LayoutSources& sources, std::wstring* error) {
    std::error_code code;
    const fs::path programFolder = platform::HandheldToLinuxPath(kProgramFolder);
    if (programFolder.empty())
        return Fail(error, L"the program folder does not map into the device root");
    fs::create_directories(programFolder, code);
    fs::create_directories(platform::HandheldToLinuxPath(L"\\My Documents"), code);
    fs::create_directories(platform::HandheldToLinuxPath(L"\\Windows"), code);
    if (code)
        return Fail(error, L"cannot create the folders of the device root");

    const fs::path windowsFolder = platform::HandheldToLinuxPath(L"\\Windows");
    for (const auto& entry : fs::directory_iterator(sources.binFolder, code)) {
        const std::string name = entry.path().filename().string();
        const bool program = name == "kvgsm";
        // Test plug-ins (libKv...) stay in the build.
        const bool library = name.starts_with("lib") && !name.starts_with("libKv") &&
                             entry.path().extension() == ".so";
        // The target is made absolute because a relative one would be resolved from the link's
        // folder, not from the current directory.
        if ((program || library) &&
            !LinkInto(fs::absolute(entry.path()), programFolder / entry.path().filename(), error))
            return false;
        // In "\Windows" as the package lays them: a library loaded from there (the control
        // panel's applet) finds the libraries it links beside itself. The handheld's string
        // library is not laid out there (its absence is a case of its own).
        if (library && name != "libtshres.so" &&
            !LinkInto(fs::absolute(entry.path()), windowsFolder / name, error))
            return false;
    }
    // Tells an unreadable build folder from an empty one: on failure the iterator starts at its
    // end, so the loop above is simply passed over.
    if (code)
        return Fail(error, L"cannot read " + platform::FromUtf8(sources.binFolder.string()));
    for (const ProgramFolder& entry : kProgramFolders) {
        const fs::path built = sources.binFolder / entry.program;
        if (!fs::is_regular_file(built, code))
            continue;
        const fs::path folder = platform::HandheldToLinuxPath(entry.folder);
        fs::create_directories(folder, code);
        // LinkInto may already have set a text; it is replaced by one naming the program.
        if (code || !LinkInto(fs::absolute(built), folder / entry.program, error))
            return Fail(error, L"cannot lay out " + platform::FromUtf8(entry.program));
        if (entry.skins && fs::is_directory(sources.binFolder / "skins") &&
            !CopyShipped(sources.binFolder / "skins", folder / "skins", error))
            return false;
    }
    // The platform's programs and applets under their handheld names: the GSM settings page
    // asks for "\Windows\tandrel.cpl" before it starts the control panel host with it.
    for (const PlatformFile& entry : kPlatformFiles) {
        const fs::path built = sources.binFolder / entry.built;
        if (fs::is_regular_file(built, code) &&
            !LinkInto(fs::absolute(built), platform::HandheldToLinuxPath(entry.handheld), error))
            return false;
    }
    if (fs::is_directory(sources.binFolder / "skins") &&
        !CopyShipped(sources.binFolder / "skins", programFolder / "skins", error))
        return false;
    // The phone's sounds and the keypad's key tones.
    for (const char* sounds : {"Sound", "Keypad"})
        if (fs::is_directory(sources.binFolder / sounds) &&
            !CopyShipped(sources.binFolder / sounds, programFolder / sounds, error))
            return false;
    // The operator names file lies at the top of the object store.
    if (fs::is_regular_file(sources.binFolder / "kvnet.dat")) {
        fs::copy_file(sources.binFolder / "kvnet.dat",
                      platform::HandheldToLinuxPath(L"\\kvnet.dat"),
                      fs::copy_options::overwrite_existing, code);
        if (code)
            return Fail(error, L"cannot copy kvnet.dat");
    }
    // An empty path means no language file is wanted; a given one must copy, and always lands as
    // "KV.Lan" whatever its own name.
    if (!sources.languageFile.empty()) {
        fs::copy_file(sources.languageFile, programFolder / "KV.Lan",
                      fs::copy_options::overwrite_existing, code);
        if (code)
            return Fail(error, L"cannot copy the language file");
    }

    // The seed is required, unlike the optional files above, and is checked before the registry is
    // touched.
    if (!fs::is_regular_file(sources.seedFile))
        return Fail(error, L"no seed file " + platform::FromUtf8(sources.seedFile.string()));
    // What the user changed is put back over the seed; only missing values come from it.
    std::wstring userValues;
    bool hadProduct = false;
    // Must run before the seed is loaded, or the dump would hold the seed's values instead of the
    // user's. A key that cannot be dumped, as in a fresh root, adds nothing.
    for (const wchar_t* key : kUserKeys) {
        std::wstring values;
        if (platform::DumpRegistryText(HKEY_LOCAL_MACHINE, key, values) == ERROR_SUCCESS) {
            userValues += values;
            // Set by either key, not just the product's.
            hadProduct = true;
        }
    }
    platform::RegistryTextError seedError;
    const std::wstring seed = FilterSeedText(ReadUtf8File(sources.seedFile), sources.binFolder);
    if (platform::LoadRegistryText(seed, &seedError) != ERROR_SUCCESS)
        return Fail(error,
                    L"seed line " + std::to_wstring(seedError.line) + L": " + seedError.message);
    if (hadProduct && platform::LoadRegistryText(userValues) != ERROR_SUCCESS)
        return Fail(error, L"cannot restore the registry values of the device root");
    // Where the program lives is the layout's to say, as it is the installer's.
    const std::wstring appName = std::wstring(kProgramFolder) + L"\\" + kProgramName;
    // Loaded last because the restored user values may carry an older AppName, which would
    // otherwise win. The text has the same key and value form as the seed.
    const std::wstring fix = L"[HKEY_LOCAL_MACHINE\\" + std::wstring(kProductKey) +
                             L"]\n\"AppName\"=sz:" + appName + L"\n";
    if (platform::LoadRegistryText(fix) != ERROR_SUCCESS)
        return Fail(error, L"cannot write AppName");
    return true;
}

CString PhonePortName() {
    CString port;
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kProductKey) + L"\\GsmCore\\Devices\\Default";
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t text[64] = {};
        // Holds back one character of the zeroed buffer, so the text stays terminated even if the
        // stored string is not.
        DWORD size = sizeof(text) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueEx(key, L"ComPort", nullptr, &type, reinterpret_cast<LPBYTE>(text),
                            &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            port = text;
        RegCloseKey(key);
    }
    const std::wstring name = port.GetString();
    // Accepts "COM", at least one digit and a closing colon. In "COM12:" the first non-digit from
    // index 3 is at 5, the last index, so it passes; "COM1" has none and "COM:" is too short.
    // Anything else, or a missing value, gives "COM1:".
    const bool serial =
        name.size() >= 5 && platform::NamesEqualIgnoringCase(name.substr(0, 3), L"COM") &&
        name.find_first_not_of(L"0123456789", 3) == name.size() - 1 && name.back() == L':';
    return serial ? port : CString(L"COM1:");
}

bool ConnectPhonePort(const std::string& linuxDevice, CString* portName) {
    const CString port = PhonePortName();
    // Handed out before the port is bound, so the caller has the name even when the result is
    // false.
    if (portName)
        *portName = port;
    // The ports are published only once the device has been set.
    return platform::SetSerialPortDevice(port.GetString(), linuxDevice) &&
           platform::PublishSerialPorts();
}

} // namespace host
