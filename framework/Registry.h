#pragma once

// One open registry key with typed reads and writes. Every operation stores the platform's
// result in lastError and returns it; nothing throws.

#include "platform/base/Array.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

class CRegistry : public CObject {
    DECLARE_DYNAMIC(CRegistry)

public:
    // Longest string value GetStrValue reads, in characters (terminator not counted).
    static constexpr int kMaxStringLength = 128;
    // Longest binary value the CByteArray form of GetBinaryValue reads, in bytes.
    static constexpr DWORD kMaxBinaryLength = 1000;
    // Name buffer of the enumerations, in characters (terminator included).
    static constexpr DWORD kEnumNameLength = 520;

    CRegistry() = default;
    CRegistry(HKEY root, const CString& path, long access);
    ~CRegistry() override;

    long OpenKey(HKEY root, const CString& path, long access);
    long CloseKey();
    long CreateKey(HKEY root, const CString& path, long access);
    long DeleteKey(const CString& subkey);
    long DeleteKey(HKEY root, const CString& path);

    long GetStrValue(const CString& name, CString& value);
    long SetStrValue(const CString& name, const CString& value);
    long GetNumValue(const CString& name, unsigned long* value);
    long GetNumValue(const CString& name, DWORD* value);
    long GetNumValue(const CString& name, int* value);
    long SetNumValue(const CString& name, unsigned long value);
    long GetBinaryValue(const CString& name, CByteArray& data);
    long GetBinaryValue(const CString& name, BYTE* data, DWORD* size);
    long SetBinaryValue(const CString& name, const CByteArray& data);
    long SetBinaryValue(const CString& name, const BYTE* data, DWORD size);

    // The end of the list is success with an empty name. The key's default (unnamed) value is
    // left out of the value enumeration, so it cannot look like the end of the list.
    long EnumValue(long index, CString& name);
    long EnumKey(long index, CString& name);
    long DeleteValue(const CString& name);
    long DeleteMultipleValues(const CString& part);

    HKEY GetKey() const { return key; }
    long GetLastError() const { return lastError; }

private:
    long Store(long result) { return lastError = result; }
    // Reads a 4-byte value; anything of another size fails.
    long QueryNumber(const CString& name, DWORD& number);
    void CloseHeldKey();

    HKEY key = nullptr;
    long lastError = 0;
};
