#pragma once

// The framework's string: wide text with value semantics. Indexes and counts out of range are
// clamped (or ignored) instead of reading or writing outside the text.

#include "platform/base/Format.h"
#include "platform/base/Types.h"

#include <compare>
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(LPCWSTR text);
    CString(LPCSTR ansiText);
    CString(wchar_t ch, int repeat = 1);
    CString(LPCWSTR text, int length);
    explicit CString(std::wstring text);

    CString& operator=(LPCWSTR text);
    CString& operator=(LPCSTR ansiText);
    CString& operator=(wchar_t ch);

    int GetLength() const { return static_cast<int>(m_length); }
    BOOL IsEmpty() const { return m_length == 0; }
    void Empty();

    wchar_t GetAt(int index) const;
    void SetAt(int index, wchar_t ch);
    wchar_t operator[](int index) const { return GetAt(index); }
    operator LPCTSTR() const { return m_text.c_str(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    // The text as a view, for the layer's own code.
    std::wstring_view View() const { return {m_text.data(), m_length}; }

    CString& operator+=(const CString& text);
    CString& operator+=(LPCWSTR text);
    CString& operator+=(wchar_t ch);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCWSTR b);
    friend CString operator+(LPCWSTR a, const CString& b);
    friend CString operator+(const CString& a, wchar_t b);
    friend CString operator+(wchar_t a, const CString& b);

    friend bool operator==(const CString& a, const CString& b) { return a.View() == b.View(); }
    friend bool operator==(const CString& a, LPCWSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(const CString& a, wchar_t b);
    friend std::strong_ordering operator<=>(const CString& a, const CString& b);
    friend std::strong_ordering operator<=>(const CString& a, LPCWSTR b);
    friend std::strong_ordering operator<=>(const CString& a, wchar_t b);

    // Ordinal, as the framework's Compare; a null text counts as empty.
    int Compare(LPCWSTR text) const;
    int CompareNoCase(LPCWSTR text) const;
    int Collate(LPCWSTR text) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(LPCWSTR charSet) const;
    CString SpanExcluding(LPCWSTR charSet) const;

    int Find(wchar_t ch, int start = 0) const;
    int Find(LPCWSTR sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    int FindOneOf(LPCWSTR charSet) const;

    int Replace(wchar_t oldChar, wchar_t newChar);
    int Replace(LPCWSTR oldText, LPCWSTR newText);
    int Remove(wchar_t ch);
    int Insert(int index, wchar_t ch);
    int Insert(int index, LPCWSTR text);
    int Delete(int index, int count = 1);

    CString& Trim();
    CString& Trim(wchar_t target);
    CString& Trim(LPCWSTR targets);
    CString& TrimLeft();
    CString& TrimLeft(wchar_t target);
    CString& TrimLeft(LPCWSTR targets);
    CString& TrimRight();
    CString& TrimRight(wchar_t target);
    CString& TrimRight(LPCWSTR targets);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    // Wide formats follow the layer's formatter (Format.h). The variadic form sees the
    // argument types, so a CString may be passed for %s and a wrong type cannot misread.
    template <typename... Args> void Format(LPCWSTR format, const Args&... args) {
        SetText(platform::FormatChecked(format, args...));
    }
    template <typename... Args> void AppendFormat(LPCWSTR format, const Args&... args) {
        Append(platform::FormatChecked(format, args...));
    }
    void FormatV(LPCWSTR format, va_list args);
    void AppendFormatV(LPCWSTR format, va_list args);

    // A writable buffer of at least minLength characters plus a terminator. The length stays
    // as it was until ReleaseBuffer (-1: up to the first NUL); any other change also ends it.
    LPWSTR GetBuffer(int minLength = 0);
    LPWSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE instance, UINT id);

private:
    std::wstring& Text();
    void SetText(std::wstring text);
    void Append(std::wstring_view text);

    // m_text is longer than m_length only while a buffer from GetBuffer is out.
    std::wstring m_text;
    std::size_t m_length = 0;
};

namespace platform {

// Finds a string resource. Resources arrive with the framework layer; until then (or when
// the hook says no) LoadString fails and leaves the string empty. A null instance means the
// module the caller's resources come from.
using StringResourceLookup = std::function<bool(HINSTANCE instance, UINT id, CString& text)>;
void SetStringResourceLookup(StringResourceLookup lookup);

// Case mapping for the whole of Unicode, independent of the process locale.
wchar_t ToUpper(wchar_t ch);
wchar_t ToLower(wchar_t ch);
bool IsSpace(wchar_t ch);

} // namespace platform
