/*
 * Wraps one registry key handle: OpenKey or CreateKey fills it, the read, write, enumerate and
 * delete calls work on it, and CloseKey or the destructor gives it back. Opening another key
 * closes the one held before. Numbers and binary data are read through QueryBytes, which turns the
 * layer's wchar_t text back into UTF-16 bytes, while GetStrValue takes the characters directly.
 * Sizes passed to the platform count text in two-byte units, whatever the width of wchar_t.
 */
#include "framework/Registry.h"

#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CRegistry, CObject)

namespace {

constexpr DWORD kNumberSize = sizeof(DWORD);

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Reads a value as the handheld holds it, bytes of UTF-16 for text. The layer hands text back
// as wchar_t, twice the size of the bytes asked for, so it is read into a scratch buffer large
// enough for either form and never straight into the caller's bytes.
long QueryBytes(HKEY key, LPCWSTR name, BYTE* out, DWORD* size) {
    // With a null out the call is a size query: nothing is copied and *size receives the length
    // the platform reports.
    const DWORD capacity = out != nullptr ? *size : 0;
    // One wchar_t for each two bytes asked for, plus one that covers an odd byte count and keeps
    // the buffer non-empty at capacity 0. A capacity of 4 gives 3 elements.
    std::vector<wchar_t> scratch(capacity / sizeof(char16_t) + 1);
    DWORD type = REG_NONE;
    DWORD got = capacity;
    long result =
        RegQueryValueExW(key, name, nullptr, &type,
                         out != nullptr ? reinterpret_cast<LPBYTE>(scratch.data()) : nullptr, &got);
    *size = got;
    // By now *size holds the reported length even on failure, so a caller whose buffer was too
    // small can learn the size needed.
    if (result != ERROR_SUCCESS || out == nullptr)
        return result;
    got = std::min(got, capacity);
    if (!IsTextType(type)) {
        std::memcpy(out, scratch.data(), got);
        return result;
    }
    DWORD written = 0;
    // Stores a unit low byte first. The limit is tested for each byte, so an odd limit ends in the
    // middle of a unit instead of running past out.
    auto putUnit = [&](char16_t unit) {
        if (written < got)
            out[written++] = static_cast<BYTE>(unit & 0xFF);
        if (written < got)
            out[written++] = static_cast<BYTE>(unit >> 8);
    };
    for (std::size_t i = 0; i < scratch.size() && written < got; ++i) {
        const auto ch = static_cast<char32_t>(scratch[i]);
        // A character beyond 16 bits becomes a surrogate pair. For U+1F600 the offset is 0xF600:
        // its upper bits give 0xD83D, its lower ten bits 0xDE00, and the bytes written are 3D D8
        // 00 DE.
        if (ch > 0xFFFF) {
            putUnit(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
            putUnit(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
        } else {
            putUnit(static_cast<char16_t>(ch));
        }
    }
    return result;
}

} // namespace

CRegistry::CRegistry(HKEY root, const CString& path, long access) {
    OpenKey(root, path, access);
}

CRegistry::~CRegistry() {
    if (CloseKey() != ERROR_SUCCESS)
        GetCommonTrace().Output(TRACE_ERROR, L"Can't close the registry key.\n");
}

// Lets go of the current key before another is opened. A failure is only traced, since the
// caller's result will be that of the new open, which also overwrites lastError.
void CRegistry::CloseHeldKey() {
    if (key != nullptr && CloseKey() != ERROR_SUCCESS)
        GetCommonTrace().Output(TRACE_ERROR, L"Can't close the registry key.\n");
}

long CRegistry::OpenKey(HKEY root, const CString& path, long access) {
    CloseHeldKey();
    key = nullptr;
    HKEY opened = nullptr;
    // The handle goes to a local first, so a failed open leaves the object without a key; the
    // previous one is already closed and does not come back.
    long result = RegOpenKeyExW(root, path, 0, static_cast<REGSAM>(access), &opened);
    if (result == ERROR_SUCCESS)
        key = opened;
    return Store(result);
}

// Calling this with no key held is a success, so an explicit close followed by the destructor does
// not close a handle twice. The handle is forgotten even if the platform reports a failure.
long CRegistry::CloseKey() {
    if (key == nullptr)
        return Store(ERROR_SUCCESS);
    long result = RegCloseKey(key);
    key = nullptr;
    return Store(result);
}

// Opens the key if it exists and creates it otherwise; the disposition that tells the two apart is
// not passed on to the caller.
long CRegistry::CreateKey(HKEY root, const CString& path, long access) {
    CloseHeldKey();
    key = nullptr;
    HKEY created = nullptr;
    DWORD disposition = 0;
    long result = RegCreateKeyExW(root, path, 0, nullptr, 0, static_cast<REGSAM>(access), nullptr,
                                  &created, &disposition);
    if (result == ERROR_SUCCESS)
        key = created;
    return Store(result);
}

long CRegistry::DeleteKey(const CString& subkey) {
    return Store(RegDeleteKeyW(key, subkey));
}

// Works from the given root and leaves the held key alone, so no key need be open. The
// one-argument form deletes below the held key.
long CRegistry::DeleteKey(HKEY root, const CString& path) {
    return Store(RegDeleteKeyW(root, path));
}

long CRegistry::GetStrValue(const CString& name, CString& value) {
    // One spare character past the limit so that an unterminated value still ends in a NUL.
    wchar_t buffer[kMaxStringLength + 2] = {};
    // 129 units, or 258 bytes: 128 characters and their terminator. A longer value fails with the
    // platform's error and leaves the caller's string as it was.
    DWORD size = (kMaxStringLength + 1) * sizeof(char16_t);
    long result =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    if (result != ERROR_SUCCESS)
        return Store(result);
    // The text ends at the first NUL or at the length held. "COM1:" stored with its terminator is
    // 12 bytes, so held is 6 and the loop stops at length 5.
    const int held = std::min<int>(static_cast<int>(size / sizeof(char16_t)), kMaxStringLength + 1);
    int length = 0;
    while (length < held && buffer[length] != L'\0')
        ++length;
    value = CString(buffer, length);
    return Store(result);
}

long CRegistry::SetStrValue(const CString& name, const CString& value) {
    // The stored size includes the terminator: "COM1:" gives (5 + 1) * 2 = 12 bytes.
    const DWORD size = static_cast<DWORD>((value.GetLength() + 1) * sizeof(char16_t));
    return Store(RegSetValueExW(key, name, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.GetString()), size));
}

// Common path of the GetNumValue overloads. The test is on the size, not on the registry type, and
// number is written only on success, so callers can preset a default and keep it when the read
// fails.
long CRegistry::QueryNumber(const CString& name, DWORD& number) {
    DWORD local = 0;
    DWORD size = kNumberSize;
    long result = QueryBytes(key, name, reinterpret_cast<BYTE*>(&local), &size);
    if (result == ERROR_SUCCESS && size != kNumberSize) {
        // A shorter value would leave part of the number undefined.
        GetCommonTrace().Output(TRACE_WARNING, L"Registry value '%s' is not a number.\n", name);
        result = ERROR_INVALID_DATA;
    }
    if (result == ERROR_SUCCESS)
        number = local;
    return Store(result);
}

long CRegistry::GetNumValue(const CString& name, unsigned long* value) {
    if (value == nullptr)
        return Store(ERROR_INVALID_PARAMETER);
    // unsigned long may be wider than DWORD, so the value is read into a real DWORD and widened,
    // never written through the caller's pointer directly.
    DWORD number = 0;
    long result = QueryNumber(name, number);
    if (result == ERROR_SUCCESS)
        *value = number;
    return result;
}

long CRegistry::GetNumValue(const CString& name, DWORD* value) {
    if (value == nullptr)
        return Store(ERROR_INVALID_PARAMETER);
    return QueryNumber(name, *value);
}

long CRegistry::GetNumValue(const CString& name, int* value) {
    if (value == nullptr)
        return Store(ERROR_INVALID_PARAMETER);
    DWORD number = 0;
    long result = QueryNumber(name, number);
    // The 32 bits are taken over as a signed number: 0xFFFFFFFF comes back as -1.
    if (result == ERROR_SUCCESS)
        *value = static_cast<int>(number);
    return result;
}

long CRegistry::SetNumValue(const CString& name, unsigned long value) {
    // Narrowed to the four bytes that QueryNumber accepts; a wider value keeps its low 32 bits.
    const DWORD number = static_cast<DWORD>(value);
    return Store(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                kNumberSize));
}

long CRegistry::GetBinaryValue(const CString& name, CByteArray& data) {
    // Emptied before the read, so after a failure the array is empty and holds no data from an
    // earlier call.
    data.RemoveAll();
    BYTE buffer[kMaxBinaryLength];
    DWORD size = kMaxBinaryLength;
    long result = QueryBytes(key, name, buffer, &size);
    if (result == ERROR_SUCCESS) {
        size = std::min(size, kMaxBinaryLength);
        for (DWORD i = 0; i < size; ++i)
            data.Add(buffer[i]);
    }
    return Store(result);
}

// On entry *size is the room in data, on return the length the platform reported. Passing null
// data asks for the length alone, so a caller can size its buffer and call again.
long CRegistry::GetBinaryValue(const CString& name, BYTE* data, DWORD* size) {
    if (size == nullptr)
        return Store(ERROR_INVALID_PARAMETER);
    return Store(QueryBytes(key, name, data, size));
}

long CRegistry::SetBinaryValue(const CString& name, const CByteArray& data) {
    // Written from the array's own storage: a fixed copy buffer would overflow on long arrays.
    return Store(RegSetValueExW(key, name, 0, REG_BINARY, data.GetData(),
                                static_cast<DWORD>(data.GetSize())));
}

long CRegistry::SetBinaryValue(const CString& name, const BYTE* data, DWORD size) {
    // Null data is accepted with size 0, which stores an empty value.
    if (data == nullptr && size != 0)
        return Store(ERROR_INVALID_PARAMETER);
    return Store(RegSetValueExW(key, name, 0, REG_BINARY, data, size));
}

long CRegistry::EnumValue(long index, CString& name) {
    if (index < 0)
        return Store(ERROR_INVALID_PARAMETER);
    // Counts named values only; the default value's position is skipped.
    long named = -1;
    // Each call walks the platform's list from the start, because the unnamed value can sit at any
    // position. With values "", "A" and "B", index 1 skips the first, counts "A" as 0 and returns
    // "B" as 1.
    for (DWORD platformIndex = 0;; ++platformIndex) {
        wchar_t buffer[kEnumNameLength] = {};
        DWORD length = kEnumNameLength;
        long result =
            RegEnumValueW(key, platformIndex, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            name.Empty();
            return Store(ERROR_SUCCESS);
        }
        if (result != ERROR_SUCCESS)
            return Store(result);
        length = std::min(length, kEnumNameLength - 1);
        if (length == 0)
            continue;
        if (++named == index) {
            name = CString(buffer, static_cast<int>(length));
            return Store(ERROR_SUCCESS);
        }
    }
}

long CRegistry::EnumKey(long index, CString& name) {
    if (index < 0)
        return Store(ERROR_INVALID_PARAMETER);
    wchar_t buffer[kEnumNameLength] = {};
    DWORD length = kEnumNameLength;
    // Subkeys have no unnamed entry to skip, so the index goes to the platform unchanged. Adding
    // or deleting subkeys between calls can shift the positions.
    long result = RegEnumKeyExW(key, static_cast<DWORD>(index), buffer, &length, nullptr, nullptr,
                                nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) {
        name.Empty();
        return Store(ERROR_SUCCESS);
    }
    if (result == ERROR_SUCCESS)
        name = CString(buffer, static_cast<int>(std::min(length, kEnumNameLength - 1)));
    return Store(result);
}

long CRegistry::DeleteValue(const CString& name) {
    return Store(RegDeleteValueW(key, name));
}

long CRegistry::DeleteMultipleValues(const CString& part) {
    // Names are gathered first and deleted afterwards: deleting inside the enumeration would move
    // later values down and the next index would skip one. The returned result is that of the
    // enumeration.
    std::vector<CString> matching;
    long result = ERROR_SUCCESS;
    for (long index = 0;; ++index) {
        CString name;
        result = EnumValue(index, name);
        if (result != ERROR_SUCCESS || name.IsEmpty())
            break;
        if (name.Find(part) >= 0)
            matching.push_back(name);
    }
    for (const CString& name : matching)
        RegDeleteValueW(key, name);
    return Store(result);
}
