#pragma once

// The items of a list box or of a combo box's list: texts with item data, kept sorted when the
// control asks for it, searched as the handheld searches (case-insensitive, from after a start
// index, wrapping round). Not for callers of the layer.

#include "platform/base/Types.h"

#include <string>
#include <vector>

namespace platform::controls::detail {

struct ListItem {
    std::wstring text;
    ULONG_PTR data = 0;
    bool selected = false; // multiple-selection list boxes
};

class ListModel {
public:
    static constexpr int npos = -1;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    ListItem& At(int index) { return items[static_cast<std::size_t>(index)]; }
    const ListItem& At(int index) const { return items[static_cast<std::size_t>(index)]; }

    // The new item's index: at its sorted place, or at the end.
    int Add(const std::wstring& text, bool sorted);
    // -1 appends; npos for an index past the end.
    int Insert(int index, const std::wstring& text);
    // The count left, or npos.
    int Delete(int index);
    void Clear() { items.clear(); }
    // The first item after `start` (-1: from the top) whose text begins with (or equals) `text`,
    // wrapping round; npos when none.
    int Find(int start, const std::wstring& text, bool exact) const;

    // The item messages a list box and a combo box answer alike; npos (their LB_ERR and
    // CB_ERR) for an index of no item. CopyText answers the length copied, npos also without
    // a buffer.
    int CopyText(int index, LPWSTR buffer) const;
    int TextLength(int index) const;
    LRESULT Data(int index) const;
    bool SetData(int index, ULONG_PTR data);

private:
    std::vector<ListItem> items;
};

} // namespace platform::controls::detail
