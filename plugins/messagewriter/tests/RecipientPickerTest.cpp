// The composer's recipient picker in the real host: "To:" opens the contact list with the
// shell's Done button, the service menu switches between contacts, SIM and groups with its
// radio marks, and the Done button tapped on the screen adds the picked numbers.

#include "host/tests/HostTestSupport.h"

#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/messagewriter/SmsGroups.h"

#include "framework/ServiceManager.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Path.h"
#include "platform/base/Time.h"
#include "platform/store/ContactStore.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"

#include <functional>
#include <memory>

using namespace hosttest;

namespace {

// The Done button sits at the right end of the 26-pixel top bar.
constexpr int kDoneX = 240 - 13;
constexpr int kDoneY = 13;

bool PumpUntil(const std::function<bool()>& condition) {
    for (int waited = 0; waited < 20000; waited += 5) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        Sleep(5);
    }
    return false;
}

} // namespace

class RecipientPickerTest : public InProcessHostTest {
protected:
    void SetUp() override {
        InProcessHostTest::SetUp();
        platform::store::ContactsTextError error;
        ASSERT_EQ(platform::store::LoadContactsText(
                      L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=0701\n"
                      L"[contact]\nFirstName=Bo\nLastName=Alm\nMobileTelephoneNumber=0702\n",
                      &error),
                  ERROR_SUCCESS);
        // A phone stand-in takes the bottom strip; the composer is the view above it.
        Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"}, {L"50", L"Quillpad.dll"}}));
        ASSERT_TRUE(Start());
        writer = static_cast<CMessageWriterService*>(
            CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService"));
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(CUIManager::m_uimanager->SwitchView(L"CMessageWriterService"), nullptr);
        composer = writer->GetDialogue();
        platform::ui::PumpMessages();
    }
    CString Recipients() {
        CString text;
        composer->GetRecipients()->GetWindowText(text);
        return text;
    }
    void OpenPicker() {
        composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kToId, 0);
        platform::ui::PumpMessages();
    }
    void TapDone() {
        platform::ui::InjectTap(kDoneX, kDoneY);
        ASSERT_TRUE(PumpUntil([&] { return !composer->OkBtnVisible(); }));
    }
    // The item checked among the menu's radio group, 0 for none.
    static UINT Marked(CMenu& menu, UINT first, UINT last) {
        for (UINT id = first; id <= last; ++id)
            if (menu.GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED)
                return id;
        return 0;
    }

    CMessageWriterService* writer = nullptr;
    CMessageWriterDlg* composer = nullptr;
};

TEST_F(RecipientPickerTest, CheckedContactsJoinTheRecipientsOnDone) {
    composer->SetMessage(L"555", L"", L"", false, false);
    OpenPicker();
    EXPECT_TRUE(composer->OkBtnVisible());
    CSkinableContactList* contacts = composer->GetContactList();
    ASSERT_TRUE(contacts->IsWindowVisible());
    CSkinableFlatContactList& flat = contacts->GetFlatList();
    ASSERT_TRUE(PumpUntil([&] { return flat.GetItemCount() == 2; }));

    // The service menu is the picker's while it shows, the preset texts otherwise.
    std::unique_ptr<CMenu> menu(writer->ActivateServiceMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemID(0), CMessageWriterDlg::kRefreshViewCommand);
    EXPECT_EQ(Marked(*menu, CMessageWriterDlg::kSimCommand, CMessageWriterDlg::kGroupsCommand),
              CMessageWriterDlg::kContactsCommand);
    EXPECT_EQ(
        Marked(*menu, CMessageWriterDlg::kLetterTabsCommand, CMessageWriterDlg::kSearchCommand),
        CMessageWriterDlg::kLetterTabsCommand);

    CRect row;
    ASSERT_TRUE(flat.GetItemRect(1, &row, LVIR_BOUNDS));
    flat.ClientToScreen(&row);
    platform::ui::InjectTap(row.left + 10, row.CenterPoint().y);
    ASSERT_TRUE(PumpUntil([&] { return flat.IsChecked(1); }));
    TapDone();
    EXPECT_FALSE(contacts->IsWindowVisible());
    EXPECT_EQ(Recipients(), CString(L"555; 0701"));

    // Opened again, the old check marks are gone: Done adds nothing.
    OpenPicker();
    EXPECT_FALSE(flat.IsChecked(1));
    TapDone();
    EXPECT_EQ(Recipients(), CString(L"555; 0701"));
    menu.reset(writer->ActivateServiceMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemID(0), 0u); // preset texts: all slots empty, separators
}

TEST_F(RecipientPickerTest, TheMenuSwitchesViewsAndAGroupAddsItsNumbers) {
    ASSERT_TRUE(CSmsGroupsFile::Write(CSmsGroupsFile::DefaultPath(),
                                      {{L"Family", L"0701;0709"}, {L"Work", L"+46812345"}}));
    composer->FillGroupList();
    OpenPicker();
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSimPhoneCommand, 0);
    EXPECT_TRUE(composer->GetSimList()->IsWindowVisible());
    EXPECT_FALSE(composer->GetContactList()->IsWindowVisible());
    std::unique_ptr<CMenu> menu(writer->ActivateServiceMenu());
    EXPECT_EQ(Marked(*menu, CMessageWriterDlg::kSimCommand, CMessageWriterDlg::kGroupsCommand),
              CMessageWriterDlg::kSimPhoneCommand);
    // Letter tabs and Search belong to the contact list only.
    EXPECT_EQ(menu->GetMenuState(CMessageWriterDlg::kSearchCommand, MF_BYCOMMAND), UINT(-1));

    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kGroupsCommand, 0);
    CListCtrl* groups = composer->GetGroupList();
    EXPECT_TRUE(groups->IsWindowVisible());
    EXPECT_FALSE(composer->GetSimList()->IsWindowVisible());
    ASSERT_EQ(groups->GetItemCount(), 2);
    groups->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    TapDone();
    EXPECT_FALSE(groups->IsWindowVisible());
    EXPECT_EQ(Recipients(), CString(L"0701;0709"));

    // Search is remembered for the next start.
    OpenPicker();
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSearchCommand, 0);
    EXPECT_TRUE(composer->IsSearchShown());
    EXPECT_TRUE(composer->GetContactList()->IsSearchShown());
}
