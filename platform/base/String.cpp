/*
 * Implements a wide string on top of std::wstring, with a separate length kept beside the stored
 * text. Reads use a view cut to that length, so padding behind an open write buffer stays out of
 * the results. Edits usually drop that padding first, then record the new length through a few
 * private helpers. Positions and counts from callers are clamped or checked before they reach
 * std::wstring, which throws on a start past its end. Character mapping and the resource lookup
 * hook, which all strings share under a mutex, live here as well.
 */
#include "platform/base/String.h"

#include "platform/base/TextCodec.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <memory>
#include <mutex>
#include <wctype.h>

namespace platform {
namespace {

// glibc's "C" locale maps only ASCII; the handheld maps all of Unicode. C.UTF-8 is built into
// glibc, so it is there even on a machine with no locales installed.
locale_t UnicodeLocale() {
    // Created once, on first use, and kept for the life of the process; threads arriving meanwhile
    // wait for the initialiser. If newlocale fails the handle is null, and the callers fall back
    // to the process locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// Guards the pointer, not the call: LoadString copies the shared_ptr under the lock and runs the
// hook after releasing it.
std::mutex lookupLock;
std::shared_ptr<const StringResourceLookup> lookupHook; // guarded by lookupLock

} // namespace

wchar_t ToUpper(wchar_t ch) {
    const locale_t locale = UnicodeLocale();
    return static_cast<wchar_t>(locale ? towupper_l(static_cast<wint_t>(ch), locale)
                                       : std::towupper(static_cast<wint_t>(ch)));
}

wchar_t ToLower(wchar_t ch) {
    const locale_t locale = UnicodeLocale();
    return static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(ch), locale)
                                       : std::towlower(static_cast<wint_t>(ch)));
}

bool IsSpace(wchar_t ch) {
    const locale_t locale = UnicodeLocale();
    return (locale ? iswspace_l(static_cast<wint_t>(ch), locale)
                   : std::iswspace(static_cast<wint_t>(ch))) != 0;
}

// An empty function is stored as a null pointer, which LoadString tests before calling. The new
// hook is allocated before the lock is taken, and a call already running keeps the old one alive
// through its own shared_ptr.
void SetStringResourceLookup(StringResourceLookup lookup) {
    auto hook = lookup ? std::make_shared<const StringResourceLookup>(std::move(lookup)) : nullptr;
    std::scoped_lock lock(lookupLock);
    lookupHook = std::move(hook);
}

} // namespace platform

namespace {

// A wstring_view must not be built from a null pointer, so null becomes the empty view. The view
// owns nothing and lasts only as long as the caller's text stays unchanged.
std::wstring_view ViewOf(LPCWSTR text) {
    return text ? std::wstring_view(text) : std::wstring_view();
}

// Brings a caller's int into 0..high. The sign is tested before the cast, because -1 as size_t is
// huge and would end up as high instead of 0.
std::size_t Clamp(int value, std::size_t high) {
    if (value <= 0)
        return 0;
    return std::min(static_cast<std::size_t>(value), high);
}

int SignOf(int value) {
    return (value > 0) - (value < 0);
}

std::strong_ordering OrderOf(int comparison) {
    return comparison < 0   ? std::strong_ordering::less
           : comparison > 0 ? std::strong_ordering::greater
                            : std::strong_ordering::equal;
}

} // namespace

CString::CString(LPCWSTR text) : CString(std::wstring(ViewOf(text))) {}

CString::CString(LPCSTR ansiText)
    : CString(ansiText ? platform::FromAnsi(ansiText) : std::wstring()) {}

CString::CString(wchar_t ch, int repeat)
    : CString(std::wstring(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, ch)) {}

// Copies exactly length characters, embedded NULs included, so the caller must have that many
// readable; a terminator does not stop the copy.
CString::CString(LPCWSTR text, int length)
    : CString(text && length > 0 ? std::wstring(text, static_cast<std::size_t>(length))
                                 : std::wstring()) {}

// The other converting constructors end here. m_length is read from m_text after the move, which
// works because the class declares m_text first and members are initialised in that order.
CString::CString(std::wstring text) : m_text(std::move(text)), m_length(m_text.size()) {}

CString& CString::operator=(LPCWSTR text) {
    // The text may point into this string.
    SetText(std::wstring(ViewOf(text)));
    return *this;
}

CString& CString::operator=(LPCSTR ansiText) {
    SetText(ansiText ? platform::FromAnsi(ansiText) : std::wstring());
    return *this;
}

CString& CString::operator=(wchar_t ch) {
    SetText(std::wstring(1, ch));
    return *this;
}

// Gives the stored text for editing, cut back to the real length. After GetBuffer(10) on "abc"
// m_text holds 11 characters, and an append without this cut would land behind the padding. An
// editor that changes the size must set m_length afterwards.
std::wstring& CString::Text() {
    if (m_text.size() != m_length)
        m_text.resize(m_length);
    return m_text;
}

void CString::SetText(std::wstring text) {
    m_text = std::move(text);
    m_length = m_text.size();
}

void CString::Append(std::wstring_view text) {
    Text().append(text);
    m_length = m_text.size();
}

void CString::Empty() {
    SetText({});
}

wchar_t CString::GetAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_length)
        return L'\0';
    return m_text[static_cast<std::size_t>(index)];
}

// Cannot lengthen the string: on "abc", index 3 is ignored.
void CString::SetAt(int index, wchar_t ch) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_length)
        return;
    Text()[static_cast<std::size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text) {
    Append(std::wstring(text.View())); // copy first: the text may be this string
    return *this;
}

// The pointer may lead into this string, whose storage Append can reallocate, hence the copy.
CString& CString::operator+=(LPCWSTR text) {
    Append(std::wstring(ViewOf(text)));
    return *this;
}

CString& CString::operator+=(wchar_t ch) {
    Append(std::wstring_view(&ch, 1));
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    std::wstring text(a.View());
    text.append(b.View());
    return CString(std::move(text));
}

CString operator+(const CString& a, LPCWSTR b) {
    std::wstring text(a.View());
    text.append(ViewOf(b));
    return CString(std::move(text));
}

CString operator+(LPCWSTR a, const CString& b) {
    std::wstring text(ViewOf(a));
    text.append(b.View());
    return CString(std::move(text));
}

CString operator+(const CString& a, wchar_t b) {
    std::wstring text(a.View());
    text.push_back(b);
    return CString(std::move(text));
}

CString operator+(wchar_t a, const CString& b) {
    std::wstring text(1, a);
    text.append(b.View());
    return CString(std::move(text));
}

// True only for a string of exactly one character; an empty string does not equal L'\0'.
bool operator==(const CString& a, wchar_t b) {
    return a.View() == std::wstring_view(&b, 1);
}

std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return OrderOf(a.View().compare(b.View()));
}

std::strong_ordering operator<=>(const CString& a, LPCWSTR b) {
    return OrderOf(a.Compare(b));
}

std::strong_ordering operator<=>(const CString& a, wchar_t b) {
    return OrderOf(a.View().compare(std::wstring_view(&b, 1)));
}

// The library promises only the sign of its result, so it is reduced to -1, 0 or 1. Embedded NULs
// in this string take part, while the argument ends at its first NUL.
int CString::Compare(LPCWSTR text) const {
    return SignOf(View().compare(ViewOf(text)));
}

// Compares the lower-case forms one by one, and the lengths only when the common part is equal:
// "ab" against "ABC" agrees over two characters, then gives 0 - 1 = -1.
int CString::CompareNoCase(LPCWSTR text) const {
    const std::wstring_view a = View();
    const std::wstring_view b = ViewOf(text);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const wchar_t x = platform::ToLower(a[i]);
        const wchar_t y = platform::ToLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return SignOf(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

// Follows the collation order of the process locale, unlike Compare, and stops at the first NUL on
// either side.
int CString::Collate(LPCWSTR text) const {
    const std::wstring self(View()); // wcscoll needs terminated text
    return SignOf(std::wcscoll(self.c_str(), text ? text : L""));
}

CString CString::Mid(int first) const {
    const std::size_t start = Clamp(first, m_length);
    return CString(std::wstring(View().substr(start)));
}

// The count is clamped to what remains after the start: Mid(3, 10) on "abcde" takes 2 characters,
// "de". A negative start becomes 0 without shortening the count.
CString CString::Mid(int first, int count) const {
    const std::size_t start = Clamp(first, m_length);
    return CString(std::wstring(View().substr(start, Clamp(count, m_length - start))));
}

CString CString::Left(int count) const {
    return CString(std::wstring(View().substr(0, Clamp(count, m_length))));
}

CString CString::Right(int count) const {
    const std::size_t n = Clamp(count, m_length);
    return CString(std::wstring(View().substr(m_length - n)));
}

// With a null or empty set no character qualifies, so the result is empty; SpanExcluding then
// returns the whole string.
CString CString::SpanIncluding(LPCWSTR charSet) const {
    const std::size_t end = View().find_first_not_of(ViewOf(charSet));
    return Left(end == std::wstring_view::npos ? GetLength() : static_cast<int>(end));
}

CString CString::SpanExcluding(LPCWSTR charSet) const {
    const std::wstring_view set = ViewOf(charSet);
    if (set.empty())
        return *this;
    const std::size_t end = View().find_first_of(set);
    return Left(end == std::wstring_view::npos ? GetLength() : static_cast<int>(end));
}

namespace {

int IndexOrMinusOne(std::size_t position) {
    return position == std::wstring_view::npos ? -1 : static_cast<int>(position);
}

} // namespace

int CString::Find(wchar_t ch, int start) const {
    const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    if (from >= m_length)
        return -1;
    return IndexOrMinusOne(View().find(ch, from));
}

// A start equal to the length is allowed here, unlike in the single-character search, because an
// empty sub is found there. A null sub is never found.
int CString::Find(LPCWSTR sub, int start) const {
    const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    if (!sub || from > m_length)
        return -1;
    return IndexOrMinusOne(View().find(sub, from));
}

int CString::ReverseFind(wchar_t ch) const {
    return IndexOrMinusOne(View().rfind(ch));
}

int CString::FindOneOf(LPCWSTR charSet) const {
    const std::wstring_view set = ViewOf(charSet);
    if (set.empty())
        return -1;
    return IndexOrMinusOne(View().find_first_of(set));
}

int CString::Replace(wchar_t oldChar, wchar_t newChar) {
    int count = 0;
    for (wchar_t& ch : Text()) {
        if (ch == oldChar) {
            ch = newChar;
            ++count;
        }
    }
    return count;
}

// Works from left to right without overlaps and does not search inserted text again: "aa" to "b"
// in "aaa" finds one hit at 0, continues at 2 and gives "ba".
int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
    const std::wstring from(ViewOf(oldText)); // copies: either may point into this string
    const std::wstring to(ViewOf(newText));
    if (from.empty())
        return 0;
    // This view stays valid because the result is built separately and m_text is not touched until
    // SetText.
    const std::wstring_view self = View();
    std::wstring result;
    int count = 0;
    std::size_t position = 0;
    for (std::size_t hit; (hit = self.find(from, position)) != std::wstring_view::npos;
         position = hit + from.size()) {
        result.append(self.substr(position, hit - position));
        result.append(to);
        ++count;
    }
    if (count == 0)
        return 0;
    result.append(self.substr(position));
    SetText(std::move(result));
    return count;
}

int CString::Remove(wchar_t ch) {
    std::wstring& text = Text();
    const auto removed = std::erase(text, ch);
    m_length = text.size();
    return static_cast<int>(removed);
}

int CString::Insert(int index, wchar_t ch) {
    return Insert(index, std::wstring(1, ch).c_str());
}

// An index past the end appends and a negative one inserts at the front: index 99 on "abc" with
// "x" gives "abcx" and returns 4. The inserted text is copied first, as it may point into this
// string.
int CString::Insert(int index, LPCWSTR text) {
    const std::wstring inserted(ViewOf(text));
    std::wstring& self = Text();
    self.insert(Clamp(index, self.size()), inserted);
    m_length = self.size();
    return GetLength();
}

// Deletes no further than the end: Delete(3, 10) on "abcde" removes "de" and returns the new
// length, 3.
int CString::Delete(int index, int count) {
    std::wstring& self = Text();
    const std::size_t start = Clamp(index, self.size());
    self.erase(start, Clamp(count, self.size() - start));
    m_length = self.size();
    return GetLength();
}

namespace {

// Returns a part of the given view without copying, so callers must make their own string from it
// before they replace the source.
template <typename Matches>
std::wstring_view TrimmedLeft(std::wstring_view text, Matches&& matches) {
    std::size_t start = 0;
    while (start < text.size() && matches(text[start]))
        ++start;
    return text.substr(start);
}

template <typename Matches>
std::wstring_view TrimmedRight(std::wstring_view text, Matches&& matches) {
    std::size_t end = text.size();
    while (end > 0 && matches(text[end - 1]))
        --end;
    return text.substr(0, end);
}

auto IsSpaceChar() {
    return [](wchar_t ch) { return platform::IsSpace(ch); };
}
auto IsChar(wchar_t target) {
    return [target](wchar_t ch) { return ch == target; };
}
// The lambda holds a view of targets, which must outlive the trimming. A null or empty set matches
// nothing, so nothing is trimmed.
auto IsOneOf(LPCWSTR targets) {
    return [set = ViewOf(targets)](wchar_t ch) { return set.find(ch) != std::wstring_view::npos; };
}

} // namespace

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(wchar_t target) {
    return TrimRight(target).TrimLeft(target);
}
CString& CString::Trim(LPCWSTR targets) {
    return TrimRight(targets).TrimLeft(targets);
}

CString& CString::TrimLeft() {
    SetText(std::wstring(TrimmedLeft(View(), IsSpaceChar())));
    return *this;
}

CString& CString::TrimLeft(wchar_t target) {
    SetText(std::wstring(TrimmedLeft(View(), IsChar(target))));
    return *this;
}

CString& CString::TrimLeft(LPCWSTR targets) {
    SetText(std::wstring(TrimmedLeft(View(), IsOneOf(targets))));
    return *this;
}

CString& CString::TrimRight() {
    SetText(std::wstring(TrimmedRight(View(), IsSpaceChar())));
    return *this;
}

CString& CString::TrimRight(wchar_t target) {
    SetText(std::wstring(TrimmedRight(View(), IsChar(target))));
    return *this;
}

CString& CString::TrimRight(LPCWSTR targets) {
    SetText(std::wstring(TrimmedRight(View(), IsOneOf(targets))));
    return *this;
}

// Each character maps to exactly one, so the length cannot change.
CString& CString::MakeUpper() {
    for (wchar_t& ch : Text())
        ch = platform::ToUpper(ch);
    return *this;
}

CString& CString::MakeLower() {
    for (wchar_t& ch : Text())
        ch = platform::ToLower(ch);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(Text().begin(), m_text.end());
    return *this;
}

// The formatted text is complete before the old text is replaced, so an argument may point into
// this string.
void CString::FormatV(LPCWSTR format, va_list args) {
    SetText(platform::FormatV(format, args));
}

void CString::AppendFormatV(LPCWSTR format, va_list args) {
    Append(platform::FormatV(format, args));
}

LPWSTR CString::GetBuffer(int minLength) {
    // One character more than asked, so that a caller writing minLength characters and a
    // terminator stays inside the string's own storage.
    const std::size_t needed = Clamp(minLength, static_cast<std::size_t>(INT32_MAX) - 1) + 1;
    // Only the stored text grows; m_length keeps the old value. Text that is already long enough
    // is left alone, so the pointer always covers the existing characters too.
    if (m_text.size() < needed)
        m_text.resize(needed, L'\0');
    return m_text.data();
}

// Sets the length at once, so the string counts as changed even without ReleaseBuffer. For length
// 5, m_length is 5 and m_text ends up with 6 characters; added ones are NUL.
LPWSTR CString::GetBufferSetLength(int length) {
    const std::size_t newLength = Clamp(length, static_cast<std::size_t>(INT32_MAX) - 1);
    Text().resize(newLength, L'\0');
    m_length = newLength;
    // Room for the extra character is reserved now, so GetBuffer can add it without moving the
    // text again.
    m_text.reserve(newLength + 1);
    return GetBuffer(static_cast<int>(newLength));
}

// Makes what the caller wrote the string's text. The search for a NUL is bounded by the stored
// size, so an unterminated buffer is taken whole, and an explicit length cannot exceed that size
// either.
void CString::ReleaseBuffer(int newLength) {
    std::size_t length;
    if (newLength < 0)
        length = ::wcsnlen(m_text.data(), m_text.size());
    else
        length = std::min(static_cast<std::size_t>(newLength), m_text.size());
    m_text.resize(length);
    m_length = length;
}

BOOL CString::LoadString(UINT id) {
    return LoadString(nullptr, id);
}

// The hook runs outside the lock, so it may itself install another hook without deadlock.
BOOL CString::LoadString(HINSTANCE instance, UINT id) {
    std::shared_ptr<const platform::StringResourceLookup> hook;
    {
        std::scoped_lock lock(platform::lookupLock);
        hook = platform::lookupHook;
    }
    // The hook fills a local string, so anything it wrote before reporting failure is dropped.
    CString loaded;
    if (!hook || !(*hook)(instance, id, loaded)) {
        Empty();
        return FALSE;
    }
    SetText(std::wstring(loaded.View()));
    return TRUE;
}
