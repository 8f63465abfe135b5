/*
 * Keeps name and value pairs in the order they were first defined and replaces the names found in
 * a text, walking the table repeatedly until a walk finds nothing. The repetition lets one value
 * contain another name, and two limits end it when values keep feeding each other.
 * CleanDoubleBackslashes works on its own, without the table.
 */
#include "installer/MacroTable.h"

#include "platform/base/DebugOutput.h"

namespace installer {
namespace {

// Far more walks than any sound package needs (a value naming another value costs one each).
constexpr int kMaxWalks = 64;
// A value that holds its own name twice doubles the text each walk.
constexpr std::size_t kMaxLength = 32768;

} // namespace

void CMacroTable::Define(const std::wstring& name, const std::wstring& value) {
    for (Entry& entry : entries) {
        if (entry.name == name) {
            entry.value = value;
            return;
        }
    }
    entries.push_back({name, value});
}

const std::wstring* CMacroTable::Find(const std::wstring& name) const {
    for (const Entry& entry : entries)
        if (entry.name == name)
            return &entry.value;
    return nullptr;
}

bool CMacroTable::Expand(std::wstring& text) const {
    bool anything = false;
    for (int walk = 0; walk < kMaxWalks; ++walk) {
        bool replaced = false;
        for (const Entry& entry : entries) {
            // An empty name would match at position 0 in every walk.
            if (entry.name.empty())
                continue;
            const auto at = text.find(entry.name);
            if (at == std::wstring::npos)
                continue;
            // One occurrence per entry and walk: a name that stands three times takes three walks,
            // and a fourth to find nothing left.
            text.replace(at, entry.name.size(), entry.value);
            replaced = true;
        }
        if (!replaced)
            return anything;
        anything = true;
        if (text.size() > kMaxLength)
            break;
    }
    OutputDebugString(
        (L"Cratewise: macros in \"" + text + L"\" name each other; the rest is left unexpanded\n")
            .c_str());
    return anything;
}

std::wstring CleanDoubleBackslashes(std::wstring text) {
    // The search resumes where it erased, so longer runs shrink too: four backslashes end as one.
    for (auto at = text.find(L"\\\\"); at != std::wstring::npos; at = text.find(L"\\\\", at))
        text.erase(at, 1);
    return text;
}

} // namespace installer
