// The select-contacts dialog's names: reversed both ways, and labels cut to the name limit
// with room for the number type.

#include "simmanager/SelectContactsDlg.h"

#include <gtest/gtest.h>

TEST(SelectContacts, NamesReverseBothWays) {
    struct Case {
        const wchar_t* name;
        const wchar_t* reversed;
    };
    // With a comma, the part after it moves to the front. Without one, the first word moves behind
    // a comma, so "Anna Maria Ek" gives "Maria Ek, Anna". A single word or an empty name stays as
    // it is.
    const Case cases[] = {
        {L"Ek, Anna", L"Anna Ek"},
        {L"Anna Ek", L"Ek, Anna"},
        {L"Anna Maria Ek", L"Maria Ek, Anna"},
        {L"Anna", L"Anna"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSelectContactsDlg::ReverseName(c.name), c.reversed) << c.name;
    EXPECT_EQ(CSelectContactsDlg::ReverseName(CSelectContactsDlg::ReverseName(L"Ek, Anna")),
              L"Ek, Anna");
}

TEST(SelectContacts, LabelsKeepRoomForTheTypeAndNeverCutBelowNothing) {
    struct Case {
        int limit;
        const wchar_t* label;
    };
    // Only the name gives way, the type stays whole: at 8 "Anna Ek" keeps four characters, at 4
    // none.
    const Case cases[] = {
        {20, L"Anna Ek(Mobile)"}, {8, L"Anna(Mobile)"}, {4, L"(Mobile)"},
        {2, L"(Mobile)"},         {0, L"(Mobile)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSelectContactsDlg::Label(L"Anna Ek", L"Mobile", c.limit), c.label) << c.limit;
}
