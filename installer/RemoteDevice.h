#pragma once

// The connection to the handheld: files, folders, the registry and programs there, through the
// remote API.

#include "platform/base/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace installer {

struct CPayloadItem;

class CRemoteDevice {
public:
    ~CRemoteDevice();

    // The link is up within 3000 ms and reports no failure.
    bool Connect();
    void Disconnect();
    bool Connected() const { return connected; }

    WORD ProcessorArchitecture();
    std::wstring SpecialFolder(int folder);

    bool FileExists(const std::wstring& path);
    // Creates every level of the folder; existing levels are no error.
    bool CreateFolder(const std::wstring& folder);
    // Creates (always) a file for writing; the handheld's error in `error` on failure.
    HANDLE CreateTarget(const std::wstring& path, DWORD& error);
    // Opens an existing file for writing without changing it: ERROR_SHARING_VIOLATION when a
    // running program holds it.
    DWORD ProbeInUse(const std::wstring& path);
    bool Write(HANDLE file, const void* data, DWORD size);
    bool Close(HANDLE file, bool setEnd);
    bool Delete(const std::wstring& path);
    bool Move(const std::wstring& from, const std::wstring& to);
    bool Run(const std::wstring& program, const std::wstring& commandLine);
    DWORD LastError();

    // Registry, all under a root given by its name's handle.
    bool ReadString(HKEY root, const std::wstring& key, const std::wstring& value,
                    std::wstring& text, bool create = true);
    bool ReadDword(HKEY root, const std::wstring& key, const std::wstring& value, DWORD& number);
    bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& value);
    bool WriteValue(HKEY root, const std::wstring& key, const std::wstring& value, DWORD type,
                    const std::vector<std::uint8_t>& data);
    bool WriteString(HKEY root, const std::wstring& key, const std::wstring& value,
                     const std::wstring& text);
    bool WriteDword(HKEY root, const std::wstring& key, const std::wstring& value, DWORD number);
    // A value's data of up to 64 KB, whatever its type; false when the key or value is missing.
    bool ReadValue(HKEY root, const std::wstring& key, const std::wstring& value,
                   std::vector<std::uint8_t>& data);
    // Value names and string data of a key, in the handheld's order.
    std::vector<std::pair<std::wstring, std::wstring>> EnumStrings(HKEY root,
                                                                   const std::wstring& key);

    // The unload file: UTF-16 without a byte-order mark, written in one piece.
    bool WriteUnloadFile(const std::wstring& path, const std::u16string& text);
    // "n#\"target\" arguments" in the shortcut's file; ".lnk" added when the path lacks it.
    bool CreateShortcut(const std::wstring& shortcut, const std::wstring& target,
                        const std::wstring& arguments);

    // Items whose locked target was moved aside, and whether one was.
    std::vector<const CPayloadItem*> movedItems;
    bool cleanUp = false;
    bool unloadFailed = false;

private:
    bool connected = false;
};

// The shortcut file's text for a target and its arguments.
std::string ShortcutText(const std::wstring& target, const std::wstring& arguments);
// 8-bit text for the handheld's shortcut files and the desktop's file calls.
std::string ToAnsi(const std::wstring& text);

} // namespace installer
