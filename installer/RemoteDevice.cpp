/*
 * Reaches the connected handheld through RAPI: the session, its files, its registry and the start
 * of programs. Connect has to succeed before the other calls can work, and the connected flag
 * makes Disconnect end that session once. Registry methods open their key anew for each call and
 * close it on return, while a handle from CreateTarget stays open until the caller passes it to
 * Close. WriteUnloadFile and CreateShortcut combine the folder, create, write and close steps into
 * whole files.
 */
#include "installer/RemoteDevice.h"

#include "platform/base/Error.h"
#include "platform/rapi/RemoteApi.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace installer {
namespace {

// Milliseconds that Connect may block its thread while waiting for the handheld.
constexpr DWORD kConnectWait = 3000;
// Limit for the texts ReadString and EnumStrings fetch, a stored terminator included. Their
// buffers are zeroed and hold one character more, so a text stored without a terminator still
// ends.
constexpr DWORD kMaxStringCharacters = 256;

// Closes the key on every way out of a method; after a failed open the handle is still null and
// nothing is closed. Keep it a local variable, since a copy would close the same handle twice.
struct Key {
    HKEY handle = nullptr;
    ~Key() {
        if (handle)
            CeRegCloseKey(handle);
    }
};

} // namespace

// Codes below 256 keep their value as a single byte and others become a question mark: U+00E9
// survives, U+20AC does not. The result has one byte for each wide character, which ShortcutText
// relies on for its count.
std::string ToAnsi(const std::wstring& text) {
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text)
        result.push_back(c < 256 ? static_cast<char>(c) : '?');
    return result;
}

// The leading number counts the quotes, the space and the arguments, but not itself or the # sign.
// Target \a.exe with argument -x gives 11#"\a.exe" -x.
std::string ShortcutText(const std::wstring& target, const std::wstring& arguments) {
    std::string body = "\"" + ToAnsi(target) + "\"";
    if (!arguments.empty())
        body += " " + ToAnsi(arguments);
    return std::to_string(body.size()) + "#" + body;
}

CRemoteDevice::~CRemoteDevice() {
    Disconnect();
}

bool CRemoteDevice::Connect() {
    if (connected)
        return true;
    // The result starts as a failure, so it reads as success only after RAPI has filled it in.
    RAPIINIT init{sizeof(RAPIINIT), nullptr, E_FAIL};
    init.heRapiInit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // This call returns without waiting for the connection. The outcome comes later, through the
    // event and hrRapiInit.
    const HRESULT started = CeRapiInitEx(&init);
    const bool signalled =
        init.heRapiInit && WaitForSingleObject(init.heRapiInit, kConnectWait) == WAIT_OBJECT_0;
    if (init.heRapiInit)
        CloseHandle(init.heRapiInit);
    // The call must be accepted, the event must come in time and the reported result must be a
    // success. After a timeout, CeRapiUninit also cancels the attempt still under way; connected
    // stays false, so Disconnect does not repeat it.
    if (FAILED(started) || !signalled || FAILED(init.hrRapiInit)) {
        CeRapiUninit();
        return false;
    }
    connected = true;
    return true;
}

// Clearing the flag lets the destructor follow an explicit Disconnect without a second
// CeRapiUninit.
void CRemoteDevice::Disconnect() {
    if (connected)
        CeRapiUninit();
    connected = false;
}

WORD CRemoteDevice::ProcessorArchitecture() {
    SYSTEM_INFO info{};
    CeGetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

std::wstring CRemoteDevice::SpecialFolder(int folder) {
    wchar_t path[MAX_PATH] = {};
    return CeGetSpecialFolderPath(folder, MAX_PATH, path) ? std::wstring(path) : std::wstring();
}

bool CRemoteDevice::FileExists(const std::wstring& path) {
    HANDLE file = CeCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // A sharing violation means the file is there but held open by someone else. Any other error
    // counts as absent, a lost connection included.
    if (file == INVALID_HANDLE_VALUE)
        return CeGetLastError() == ERROR_SHARING_VIOLATION;
    CeCloseHandle(file);
    return true;
}

bool CRemoteDevice::CreateFolder(const std::wstring& folder) {
    std::wstring level;
    // Runs one step past the last character so that the final level is created too. For \A\B the
    // calls are \A and then \A\B; the empty start and the bare root are skipped.
    for (std::size_t at = 0; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == L'\\') {
            // A level that already exists is no failure, so the method can be called for folders
            // that are partly or wholly there.
            if (!level.empty() && level != L"\\" && !CeCreateDirectory(level.c_str(), nullptr) &&
                CeGetLastError() != ERROR_ALREADY_EXISTS && CeGetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        if (at < folder.size())
            level.push_back(folder[at]);
    }
    return true;
}

// Empties an existing file and shares it with nobody while it is open. The error is fetched at
// once, before another remote call can replace it.
HANDLE CRemoteDevice::CreateTarget(const std::wstring& path, DWORD& error) {
    HANDLE file = CeCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    error = file == INVALID_HANDLE_VALUE ? CeGetLastError() : ERROR_SUCCESS;
    return file;
}

// Opens for writing without sharing, which fails while another program holds the file, and
// OPEN_EXISTING leaves the contents alone. A missing file also returns an error, so the caller has
// to look at the code and not just at success.
DWORD CRemoteDevice::ProbeInUse(const std::wstring& path) {
    HANDLE file = CeCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return CeGetLastError();
    CeCloseHandle(file);
    return ERROR_SUCCESS;
}

bool CRemoteDevice::Write(HANDLE file, const void* data, DWORD size) {
    DWORD written = 0;
    // A short write counts as a failure, even when the call itself succeeds.
    return CeWriteFile(file, data, size, &written, nullptr) && written == size;
}

bool CRemoteDevice::Close(HANDLE file, bool setEnd) {
    // Cuts the file at the current position. A failure here is only remembered, because the handle
    // has to be closed either way.
    bool ok = !setEnd || CeSetEndOfFile(file);
    return CeCloseHandle(file) && ok;
}

bool CRemoteDevice::Delete(const std::wstring& path) {
    return CeDeleteFile(path.c_str()) != FALSE;
}

bool CRemoteDevice::Move(const std::wstring& from, const std::wstring& to) {
    return CeMoveFile(from.c_str(), to.c_str()) != FALSE;
}

// True means the program was started; its end is not awaited and its exit code is not read.
bool CRemoteDevice::Run(const std::wstring& program, const std::wstring& commandLine) {
    PROCESS_INFORMATION information{};
    return CeCreateProcess(program.c_str(), commandLine.c_str(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, nullptr, &information) != FALSE;
}

DWORD CRemoteDevice::LastError() {
    return CeGetLastError();
}

bool CRemoteDevice::ReadValue(HKEY root, const std::wstring& key, const std::wstring& value,
                              std::vector<std::uint8_t>& data) {
    Key opened;
    if (CeRegOpenKeyEx(root, key.c_str(), 0, 0, &opened.handle) != ERROR_SUCCESS)
        return false;
    // One query with a fixed 64 KB buffer: a larger value fails and leaves data empty. If the key
    // itself cannot be opened, data keeps its old contents.
    data.assign(64 * 1024, 0);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    // An empty name is passed as null, which selects the key's default value.
    if (CeRegQueryValueEx(opened.handle, value.empty() ? nullptr : value.c_str(), nullptr, &type,
                          data.data(), &size) != ERROR_SUCCESS) {
        data.clear();
        return false;
    }
    data.resize(std::min<std::size_t>(size, data.size()));
    return true;
}

bool CRemoteDevice::ReadString(HKEY root, const std::wstring& key, const std::wstring& value,
                               std::wstring& text, bool create) {
    Key opened;
    // With create set, a missing key is made, yet the read still returns false because the new key
    // holds no value. On each failure text is left as it was.
    const LONG rc = create ? CeRegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, 0, nullptr,
                                              &opened.handle, nullptr)
                           : CeRegOpenKeyEx(root, key.c_str(), 0, 0, &opened.handle);
    if (rc != ERROR_SUCCESS)
        return false;
    wchar_t buffer[kMaxStringCharacters + 1] = {};
    // Sizes count UTF-16 bytes, as on the handheld, whatever this layer's character size.
    DWORD size = kMaxStringCharacters * 2;
    DWORD type = 0;
    if (CeRegQueryValueEx(opened.handle, value.empty() ? nullptr : value.c_str(), nullptr, &type,
                          reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
        return false;
    // A number is handed back as decimal text, so a stored 5 reads as "5".
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, buffer, sizeof number);
        text = std::to_wstring(number);
        return true;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    // The size may or may not include a terminator, so the length stops at the first zero: "abc"
    // with its terminator has size 8, at most 4 characters are searched and 3 are kept.
    text.assign(buffer, wcsnlen(buffer, size / 2));
    return true;
}

// Creates the key when it is missing, so even a read can leave an empty key behind. Use number
// only after true: a value of another type may already have been copied into it when the type
// check fails.
bool CRemoteDevice::ReadDword(HKEY root, const std::wstring& key, const std::wstring& value,
                              DWORD& number) {
    Key opened;
    if (CeRegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, 0, nullptr, &opened.handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = sizeof number;
    DWORD type = 0;
    return CeRegQueryValueEx(opened.handle, value.c_str(), nullptr, &type,
                             reinterpret_cast<LPBYTE>(&number), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

bool CRemoteDevice::ValueExists(HKEY root, const std::wstring& key, const std::wstring& value) {
    Key opened;
    if (CeRegOpenKeyEx(root, key.c_str(), 0, 0, &opened.handle) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    DWORD type = 0;
    // Asks for the size without a buffer, so a value of any type or length is found without
    // fetching it.
    const LONG rc = CeRegQueryValueEx(opened.handle, value.empty() ? nullptr : value.c_str(),
                                      nullptr, &type, nullptr, &size);
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
}

bool CRemoteDevice::WriteValue(HKEY root, const std::wstring& key, const std::wstring& value,
                               DWORD type, const std::vector<std::uint8_t>& data) {
    Key opened;
    if (CeRegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, 0, nullptr, &opened.handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The bytes are stored as given; for a text type the caller supplies UTF-16 with its
    // terminator.
    return CeRegSetValueEx(opened.handle, value.empty() ? nullptr : value.c_str(), 0, type,
                           data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool CRemoteDevice::WriteString(HKEY root, const std::wstring& key, const std::wstring& value,
                                const std::wstring& text) {
    Key opened;
    if (CeRegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, 0, nullptr, &opened.handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // Text sizes count UTF-16 bytes, terminator included.
    return CeRegSetValueEx(opened.handle, value.empty() ? nullptr : value.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool CRemoteDevice::WriteDword(HKEY root, const std::wstring& key, const std::wstring& value,
                               DWORD number) {
    // Takes the bytes in memory order, which on Windows is low byte first, as REG_DWORD expects.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&number);
    return WriteValue(root, key, value, REG_DWORD,
                      std::vector<std::uint8_t>(bytes, bytes + sizeof number));
}

// Creates a missing key as well. An empty result can mean a key without values or one that could
// not be opened.
std::vector<std::pair<std::wstring, std::wstring>>
CRemoteDevice::EnumStrings(HKEY root, const std::wstring& key) {
    std::vector<std::pair<std::wstring, std::wstring>> result;
    Key opened;
    if (CeRegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, 0, nullptr, &opened.handle, nullptr) !=
        ERROR_SUCCESS)
        return result;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kMaxStringCharacters + 1] = {};
        // Both sizes are overwritten with the lengths found, so they have to be set again for each
        // value.
        DWORD nameCharacters = kMaxStringCharacters + 1;
        wchar_t data[kMaxStringCharacters + 1] = {};
        DWORD size = kMaxStringCharacters * 2;
        DWORD type = 0;
        if (CeRegEnumValue(opened.handle, index, name, &nameCharacters, nullptr, &type,
                           reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS)
            break;
        // Values that are not REG_SZ stay in the list with their name and an empty text.
        result.emplace_back(name, type == REG_SZ ? std::wstring(data, wcsnlen(data, size / 2))
                                                 : std::wstring());
    }
    return result;
}

bool CRemoteDevice::WriteUnloadFile(const std::wstring& path, const std::u16string& text) {
    // A fresh handheld may not have the folder yet.
    if (const auto slash = path.find_last_of(L'\\'); slash != std::wstring::npos && slash > 0)
        CreateFolder(path.substr(0, slash));
    DWORD error = 0;
    HANDLE file = CreateTarget(path, error);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    // UTF-16 with the low byte first, so the letter A becomes 41 00. No byte order mark or
    // terminator is added.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    const bool written = Write(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    // Close stands first so that a failed write cannot skip it.
    return Close(file, true) && written;
}

bool CRemoteDevice::CreateShortcut(const std::wstring& shortcut, const std::wstring& target,
                                   const std::wstring& arguments) {
    std::wstring path = shortcut;
    if (path.find(L".lnk") == std::wstring::npos)
        path += L".lnk";
    // A slash at position 0 is the root, which needs no creating: \App.lnk goes straight to the
    // file.
    if (const auto slash = path.find_last_of(L'\\'); slash != std::wstring::npos && slash > 0)
        if (!CreateFolder(path.substr(0, slash)))
            return false;
    DWORD error = 0;
    HANDLE file = CreateTarget(path, error);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = ShortcutText(target, arguments);
    // One byte per character and no terminator; the count at the front of the text gives its
    // length.
    const bool written = Write(file, text.data(), static_cast<DWORD>(text.size()));
    return Close(file, true) && written;
}

} // namespace installer
