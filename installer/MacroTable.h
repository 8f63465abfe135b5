#pragma once

// The install macros: "%NAME%" texts replaced by their values in every path, name and value of
// the package.

#include <string>
#include <vector>

namespace installer {

class CMacroTable {
public:
    struct Entry {
        std::wstring name; // with both percent signs
        std::wstring value;
    };

    // Replaces the value of a name already in the table in place; a new name goes at the end.
    void Define(const std::wstring& name, const std::wstring& value);
    // Expands in place; true when anything was replaced. A value that names itself (or two
    // that name each other) is expanded a bounded number of times and the rest is left as it
    // stands, with a trace.
    bool Expand(std::wstring& text) const;
    const std::wstring* Find(const std::wstring& name) const;
    const std::vector<Entry>& Entries() const { return entries; }

private:
    std::vector<Entry> entries;
};

// Every pair of backslashes becomes one.
std::wstring CleanDoubleBackslashes(std::wstring text);

} // namespace installer
