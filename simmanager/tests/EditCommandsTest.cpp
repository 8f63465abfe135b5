// The editing commands against the simulator's phone books: what the phone holds afterwards is
// exactly what the commands meant, with several rows selected and one memory shown.

#include "CardvaleTestSupport.h"

#include "simmanager/ModifyContactDlg.h"
#include "simmanager/SimResources.h"

using namespace cardvaletest;

namespace {

const std::string kEntries = "entry SM 1 111 129 \"Adam\"\n"
                             "entry SM 2 222 129 \"Bea\"\n"
                             "entry SM 3 333 129 \"Cid\"\n"
                             "entry ME 1 444 129 \"Dora\"\n"
                             "entry ME 2 555 129 \"Erik Long Name\"\n";

// Fills the entry dialog and presses OK.
ScriptedDialogs::Step Enter(const wchar_t* name, const wchar_t* number) {
    return [name, number](CDialog& dialog) {
        if (name)
            dialog.SetDlgItemText(cardvale::IDC_NAME, name);
        if (number)
            dialog.SetDlgItemText(cardvale::IDC_NUMBER, number);
        Press(dialog, IDOK);
    };
}

class EditCommandsTest : public CardvaleTest {
protected:
    void SetUp() override {
        // SIM names up to 14 characters, phone names up to 18.
        StartPhone("generic", kEntries);
        Seed(SettingsText(L"COM1:"));
        OpenConnected();
        ASSERT_EQ(View().Entries().size(), 5u);
    }
};

// The case without the entries of EditCommandsTest, in a suite of this file's own, so that its
// cases can be run apart from the other files' ones.
class EditCommandsPlainTest : public CardvaleTest {};

} // namespace

TEST_F(EditCommandsTest, NewWritesTheFirstFreeSlotOfTheChosenMemory) {
    ScriptedDialogs dialogs;
    dialogs.Add(Enter(L"Fia", L"+4670666"));
    Command(CPhonebookView::ID_NEW);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(Book(handheld, "SM"),
              (std::vector<std::string>{"1 111 Adam", "2 222 Bea", "3 333 Cid", "4 +4670666 Fia"}));
    EXPECT_EQ(View().Entries().size(), 6u);
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 4/100");
}

TEST_F(EditCommandsTest, ModifyEditsAPhoneEntryUnderThePhonesLimits) {
    // 14 characters: the SIM's limit is 14, the phone's 18; a phone entry keeps them all.
    const std::wstring longer = L"Erik Long Names";
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        auto& entry = dynamic_cast<CModifyContactDlg&>(dialog);
        EXPECT_EQ(entry.m_memory, MEMORYTYPE_PHONE);
        EXPECT_FALSE(dialog.IsDlgButtonChecked(cardvale::IDC_RADIO_SIM));
        dialog.SetDlgItemText(cardvale::IDC_NAME, longer.c_str());
        Press(dialog, IDOK);
    });
    SelectRows({RowOf(L"Erik Long Name")});
    Command(CPhonebookView::ID_MODIFY);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), L"Tracing to file."),
              static_cast<long>(boxes.size()))
        << "no question about the length";
    EXPECT_EQ(Book(handheld, "ME"),
              (std::vector<std::string>{"1 444 Dora", "2 555 Erik Long Names"}));
}

TEST_F(EditCommandsTest, ModifyOfSeveralRowsChangesEachSelectedEntry) {
    // Renaming the first selected row moves it to the end of the sorted list; the second
    // dialog must still be for the second selected entry.
    std::vector<CString> opened;
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        opened.push_back(dynamic_cast<CModifyContactDlg&>(dialog).m_strName);
        Enter(L"Zed", nullptr)(dialog);
    });
    dialogs.Add([&](CDialog& dialog) {
        opened.push_back(dynamic_cast<CModifyContactDlg&>(dialog).m_strName);
        Enter(L"Ylva", nullptr)(dialog);
    });
    SelectRows({RowOf(L"Adam"), RowOf(L"Bea")});
    Command(CPhonebookView::ID_MODIFY);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(opened, (std::vector<CString>{L"Adam", L"Bea"}));
    EXPECT_EQ(Book(handheld, "SM"),
              (std::vector<std::string>{"1 111 Zed", "2 222 Ylva", "3 333 Cid"}));
}

TEST_F(EditCommandsTest, ATooLongNameIsCutOnlyWhenTheUserAgrees) {
    ScriptedDialogs dialogs;
    // SIM: 14 characters. The first OK is refused (No), the second takes the cut name.
    dialogs.Add([&](CDialog& dialog) {
        dialog.SetDlgItemText(cardvale::IDC_NAME, L"Fifteen Letters");
        dialog.SetDlgItemText(cardvale::IDC_NUMBER, L"777");
        answers[L"The name you have entered is too long. Do you wish to use Fifteen Letter "
                L"instead?"] = IDNO;
        Press(dialog, IDOK);
        EXPECT_TRUE(::IsWindow(dialog.m_hWnd)) << "No keeps the dialog open";
        answers.clear();
        Press(dialog, IDOK);
    });
    Command(CPhonebookView::ID_NEW);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(Book(handheld, "SM").back(), "4 777 Fifteen Letter");
}

TEST_F(EditCommandsTest, MoveBothWaysWithOnlyOneMemoryShown) {
    // Only the SIM shown: moving two rows to the phone drops them from the list one by one.
    frame->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_PHONE, 0);
    ASSERT_EQ(View().List().GetItemCount(), 3);
    SelectRows({0, 1});
    Command(CPhonebookView::ID_MOVE_TO_PHONE);
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"3 333 Cid"}));
    EXPECT_EQ(Book(handheld, "ME"), (std::vector<std::string>{"1 444 Dora", "2 555 Erik Long Name",
                                                              "3 111 Adam", "4 222 Bea"}));
    EXPECT_EQ(View().List().GetItemCount(), 1);

    // Only the phone shown: two rows back to the SIM, into its free slots.
    frame->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_SIM, 0);
    frame->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_PHONE, 0);
    ASSERT_EQ(View().List().GetItemCount(), 4);
    SelectRows({RowOf(L"Dora"), RowOf(L"Adam")});
    Command(CPhonebookView::ID_MOVE_TO_SIM);
    EXPECT_EQ(Book(handheld, "SM"),
              (std::vector<std::string>{"1 111 Adam", "2 444 Dora", "3 333 Cid"}));
    EXPECT_EQ(Book(handheld, "ME"),
              (std::vector<std::string>{"2 555 Erik Long Name", "4 222 Bea"}));
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 3/100");
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_PHONE), L"Phone: 2/200");
}

TEST_F(EditCommandsTest, DeleteOfSeveralRowsAsksOnceAndRemovesThemAll) {
    SelectRows({RowOf(L"Bea"), RowOf(L"Dora")});
    Command(CPhonebookView::ID_DELETE);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(),
                         L"Are you sure you want to delete all selected items"),
              1);
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam", "3 333 Cid"}));
    EXPECT_EQ(Book(handheld, "ME"), (std::vector<std::string>{"2 555 Erik Long Name"}));
    EXPECT_EQ(View().List().GetItemCount(), 3);

    // One row: asked by name; No keeps it.
    answers[L"Are you sure you want to delete Cid"] = IDNO;
    SelectRows({RowOf(L"Cid")});
    Command(CPhonebookView::ID_DELETE);
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam", "3 333 Cid"}));
}

TEST_F(EditCommandsPlainTest, AFullSimGivesNoFreeIndexAndTheMessageAndOverwritesNothing) {
    // A SIM of two slots, both used.
    const std::string profile = testkit::WriteFile(
        Root().string(), "small.profile", "name = small\nphonebook = SM:2:20:14 ME:10:20:14\n");
    StartPhone(profile, "entry SM 1 111 129 \"Adam\"\nentry SM 2 222 129 \"Bea\"\n"
                        "entry ME 1 333 129 \"Cid\"\n");
    Seed(SettingsText(L"COM1:"));
    OpenConnected();
    EXPECT_EQ(View().FindFreeIndex(MEMORYTYPE_SIM), CPhonebookView::kNoFreeIndex);
    EXPECT_EQ(View().FindFreeIndex(MEMORYTYPE_PHONE), 2);

    ScriptedDialogs dialogs;
    dialogs.Add(Enter(L"Dora", L"444"));
    Command(CPhonebookView::ID_NEW);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Error: SIM is out of memory"), boxes.end());

    // A move into the full SIM skips the row and keeps the phone's entry.
    SelectRows({RowOf(L"Cid")});
    Command(CPhonebookView::ID_MOVE_TO_SIM);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Error: SIM/Phone is out of memory"),
              boxes.end());
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam", "2 222 Bea"}));
    EXPECT_EQ(Book(handheld, "ME"), (std::vector<std::string>{"1 333 Cid"}));
}
