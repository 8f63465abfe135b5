/*
 * Keeps the ordered items behind a list control and changes, reads and searches them by index.
 * Comparison folds case with towlower one wide character at a time, and Add's sorted placing and
 * Find both rest on it. A sorted Add uses a binary search, so the items must already be in that
 * order, and Insert does not see to this.
 */
#include "platform/controls/ListModel.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace platform::controls::detail {

namespace {

int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = std::towlower(static_cast<wint_t>(a[i]));
        const auto y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Equal up to the shorter length, the shorter text comes first: "ab" sorts before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return prefix.size() <= text.size() &&
           CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

} // namespace

int ListModel::Add(const std::wstring& text, bool sorted) {
    auto place = items.end();
    // upper_bound places a text after its equals: adding "b" to a, B, c answers index 2.
    if (sorted)
        place = std::upper_bound(items.begin(), items.end(), text,
                                 [](const std::wstring& value, const ListItem& item) {
                                     return CompareNoCase(value, item.text) < 0;
                                 });
    // Taken before the insert, which may reallocate the vector and invalidate `place`.
    const auto index = place - items.begin();
    items.insert(place, ListItem{text});
    return static_cast<int>(index);
}

int ListModel::Insert(int index, const std::wstring& text) {
    if (index == -1)
        index = Count();
    if (index < 0 || index > Count())
        return npos;
    items.insert(items.begin() + index, ListItem{text});
    return index;
}

int ListModel::Delete(int index) {
    if (!Valid(index))
        return npos;
    items.erase(items.begin() + index);
    return Count();
}

int ListModel::Find(int start, const std::wstring& text, bool exact) const {
    const int count = Count();
    if (count == 0)
        return npos;
    // A start that is no item's index searches from the top. The start item itself is tried last:
    // with 3 items and start 2, first is 3 and the modulo visits 0, 1, 2.
    const int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int step = 0; step < count; ++step) {
        const int index = (first + step) % count;
        const std::wstring& candidate = At(index).text;
        if (exact ? CompareNoCase(candidate, text) == 0 : StartsWithNoCase(candidate, text))
            return index;
    }
    return npos;
}

int ListModel::CopyText(int index, LPWSTR buffer) const {
    if (!Valid(index) || !buffer)
        return npos;
    const std::wstring& text = At(index).text;
    // The + 1 copies the terminating null too, so the buffer must hold TextLength(index) + 1
    // characters.
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int ListModel::TextLength(int index) const {
    return Valid(index) ? static_cast<int>(At(index).text.size()) : npos;
}

LRESULT ListModel::Data(int index) const {
    return Valid(index) ? static_cast<LRESULT>(At(index).data) : npos;
}

bool ListModel::SetData(int index, ULONG_PTR data) {
    if (!Valid(index))
        return false;
    At(index).data = data;
    return true;
}

} // namespace platform::controls::detail
