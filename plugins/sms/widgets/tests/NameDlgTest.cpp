// The contact chooser: "<None>" and every contact sharing the number, an unknown number
// leaving the list as it was, and what the selection answers.

#include "WidgetTestSupport.h"

#include "plugins/sms/widgets/NameDlg.h"

using namespace widgettest;

// Kim's number differs from the shared one. StartAddressBook polls for it, so the lookups below
// begin once the contacts have been read.
TEST_F(AddressBookWidgetTest, ChooserListsNoneThenEveryContactSharingTheNumber) {
    StartAddressBook(L"[contact]\nFirstName=Anna\nLastName=Berg\nMobileTelephoneNumber=0701234567\n"
                     L"[contact]\nFirstName=Olle\nLastName=Dahl\nHomeTelephoneNumber=0701234567\n"
                     L"[contact]\nFirstName=Kim\nLastName=Ek\nMobileTelephoneNumber=0709999999\n",
                     L"0709999999");
    CNameDlg chooser;
    ASSERT_TRUE(chooser.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 240), &parent, 18027));
    CListCtrl* list = chooser.GetList();
    EXPECT_EQ(list->GetStyle(), CNameDlg::kListStyle);

    EXPECT_FALSE(chooser.SetNumber(L"0705555555"));
    // Not even the "<None>" row is added until a number has been found.
    EXPECT_EQ(list->GetItemCount(), 0);

    ASSERT_TRUE(chooser.SetNumber(L"0701234567"));
    // "<None>", Anna and Olle: a home number matches as well as a mobile one, and Kim is left out.
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 0), CString(L"<None>"));
    EXPECT_NE(list->GetItemText(1, 0).Find(L"Anna"), -1);
    EXPECT_NE(list->GetItemText(2, 0).Find(L"Olle"), -1);
    EXPECT_EQ(list->GetSelectionMark(), 0);
    EXPECT_EQ(chooser.GetNumber(), CString(L"0701234567"));

    // An unknown number later leaves the rows there.
    EXPECT_FALSE(chooser.SetNumber(L"0705555555"));
    EXPECT_EQ(list->GetItemCount(), 3);

    CString name = L"kept";
    // The selection mark at row 0 does not count as a selection, so there is no name to give yet.
    EXPECT_FALSE(chooser.GetSelectedName(name));
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_FALSE(chooser.GetSelectedName(name));
    EXPECT_EQ(name, CString(L"kept"));
    // Row 0 is not deselected first; the answer must still be the row chosen last.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(chooser.GetSelectedName(name));
    EXPECT_NE(name.Find(L"Olle"), -1);
}
