// Macro definitions and their expansion.

#include "installer/MacroTable.h"

#include <gtest/gtest.h>

namespace {

using installer::CMacroTable;

// Defines macros in a table, expands texts in place and compares the resulting text and the
// returned flag, which tells whether anything was replaced. A value may name another macro, so
// %DIRROOT% becomes %CE1%\Quorvane\Kestrune GSM and then \Program Files\Quorvane\Kestrune GSM.
// Redefinition, values that lead back to themselves and the separate backslash clean-up have tests
// of their own.
TEST(MacroTable, ExpansionReplacesEveryOccurrenceAndNestedValues) {
    CMacroTable table;
    table.Define(L"%CE1%", L"\\Program Files");
    table.Define(L"%DIRROOT%", L"%CE1%\\Quorvane\\Kestrune GSM");
    table.Define(L"%A%", L"x");
    struct Case {
        std::wstring text;
        std::wstring expected;
        bool replaced;
    };
    const Case cases[] = {
        {L"%DIRROOT%\\kvgsm.exe", L"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe", true},
        {L"%A%-%A%-%A%", L"x-x-x", true},
        {L"plain text", L"plain text", false},
        {L"%UNKNOWN%\\%A%", L"%UNKNOWN%\\x", true},
        {L"%a%", L"%a%", false}, // names are case-sensitive
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        EXPECT_EQ(table.Expand(text), c.replaced) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(MacroTable, ARedefinitionReplacesTheValueInPlace) {
    CMacroTable table;
    table.Define(L"%KVPATH%", L"\\One");
    table.Define(L"%OTHER%", L"o");
    // The second %KVPATH% must change entry 0 and add no third entry, so a macro keeps the place
    // of its first definition.
    table.Define(L"%KVPATH%", L"\\Two");
    ASSERT_EQ(table.Entries().size(), 2u);
    EXPECT_EQ(table.Entries()[0].name, L"%KVPATH%");
    EXPECT_EQ(table.Entries()[0].value, L"\\Two");
}

TEST(MacroTable, ValuesThatNameEachOtherStopExpanding) {
    CMacroTable table;
    table.Define(L"%SELF%", L"a%SELF%");
    table.Define(L"%PING%", L"%PONG%");
    table.Define(L"%PONG%", L"%PING%");
    table.Define(L"%DOUBLE%", L"%DOUBLE%%DOUBLE%");
    for (const wchar_t* start : {L"%SELF%", L"%PING%", L"%DOUBLE%"}) {
        std::wstring text = start;
        EXPECT_TRUE(table.Expand(text)) << start;
        // %DOUBLE% would double at each pass without end. The bound asks only that Expand gives up
        // in reasonable space, and fixes no exact text.
        EXPECT_LT(text.size(), 100000u) << start;
    }
}

TEST(MacroTable, DoubleBackslashesBecomeOne) {
    EXPECT_EQ(installer::CleanDoubleBackslashes(L"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\\\\\X"),
              L"HKEY_LOCAL_MACHINE\\SOFTWARE\\X");
    EXPECT_EQ(installer::CleanDoubleBackslashes(L"\\a\\b"), L"\\a\\b");
}

} // namespace
