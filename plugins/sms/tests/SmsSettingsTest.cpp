// The "SMS folders" settings page in the host's settings dialog: folders added, named and
// deleted as the user does it, their ids, the limit of five, and the box view following on OK.

#include "plugins/sms/tests/SmsHostFixture.h"

#include "plugins/sms/SettingsSmsFolders.h"
#include "plugins/sms/SmsPreferences.h"

#include "platform/ui/Input.h"

#include <algorithm>

using namespace smstest;

class SmsSettingsTest : public SmsHostFixture {
protected:
    CSettingsSmsFolders* Open() {
        CUIManager* ui = CUIManager::m_uimanager;
        if (!ui->IsSettingsOpen() && !ui->BeginSettings())
            return nullptr;
        for (int index = 0; index < ui->GetSettingCount(); ++index)
            if (ui->GetSettingViewAt(index)->isnclass(L"CSettingsSmsFolders")) {
                if (!ui->ShowSettingPage(index))
                    return nullptr;
                host.Pump();
                return dynamic_cast<CSettingsSmsFolders*>(ui->GetSettingViewAt(index));
            }
        return nullptr;
    }
    void Close(bool ok) {
        ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(ok));
        host.Pump();
    }
    void Click(CSettingsSmsFolders* page, UINT id) {
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        host.Pump();
    }
    void AddFolder(CSettingsSmsFolders* page, const wchar_t* name) {
        Click(page, CSettingsSmsFolders::kNewId);
        page->NameEdit().SetWindowText(name);
        host.Pump();
    }
    void Select(CSettingsSmsFolders* page, int row) {
        page->List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        host.Pump();
    }
    // The folders in the registry, by id (the registry lists its values in an order of its own).
    std::vector<std::pair<int, std::wstring>> Saved() {
        SmsPreferences stored;
        stored.load();
        std::vector<std::pair<int, std::wstring>> folders;
        for (const auto& folder : stored.m_folders)
            folders.emplace_back(folder.id, folder.name.GetString());
        std::sort(folders.begin(), folders.end());
        return folders;
    }
    std::vector<std::wstring> Tree() {
        std::vector<std::wstring> names;
        CSmsRootItemFolder* root = Sms()->GetDialogue()->GetRoot();
        for (int i = 0; i < root->m_subFolders.GetSize(); ++i)
            names.emplace_back(root->m_subFolders[i]->m_strName.GetString());
        return names;
    }
    bool NewEnabled(CSettingsSmsFolders* page) { return page->NewButton().IsWindowEnabled(); }
};

TEST_F(SmsSettingsTest, FoldersAddedNamedAndDeletedKeepTheirIdsAndReachTheBox) {
    Start();
    CSettingsSmsFolders* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->List().GetItemCount(), 0);
    EXPECT_FALSE(page->NameEdit().IsWindowEnabled());
    EXPECT_NE(page->List().GetImageList(LVSIL_SMALL), nullptr);
    AddFolder(page, L"Work");
    EXPECT_EQ(page->List().GetItemText(0, 0), CString(L"Work")) << "the row follows the edit";
    AddFolder(page, L"Home");
    Close(true);
    const std::vector<std::pair<int, std::wstring>> two = {{8, L"Work"}, {9, L"Home"}};
    EXPECT_EQ(Saved(), two);
    EXPECT_EQ(Tree(), (std::vector<std::wstring>{L"Sent SMS", L"Received SMS", L"Outbox",
                                                 L"Not Sent", L"Work", L"Home"}));

    // Work deleted, Home renamed, one added, one added and deleted again before OK: ids are
    // never used twice, and a folder that never reached OK takes none.
    page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->List().GetItemCount(), 2);
    host.AnswerBoxesWith(IDOK);
    Select(page, 0);
    Click(page, CSettingsSmsFolders::kDeleteId);
    EXPECT_TRUE(BoxShown(L"This will delete the folder and all of the SMS in the folder. The SMS "
                         L"can't be restored."));
    Select(page, 0);
    EXPECT_TRUE(page->NameEdit().IsWindowEnabled());
    page->NameEdit().SetWindowText(L"House");
    AddFolder(page, L"Travel");
    AddFolder(page, L"Never");
    Click(page, CSettingsSmsFolders::kDeleteId);
    Close(true);
    const std::vector<std::pair<int, std::wstring>> after = {{9, L"House"}, {10, L"Travel"}};
    EXPECT_EQ(Saved(), after);
    EXPECT_EQ(Tree(), (std::vector<std::wstring>{L"Sent SMS", L"Received SMS", L"Outbox",
                                                 L"Not Sent", L"House", L"Travel"}));
    EXPECT_EQ(Sms()->GetDialogue()->GetFolder(8), nullptr);

    // Five at most: "New" goes grey with the fifth and comes back when one is deleted; a
    // cancelled page changes nothing.
    page = Open();
    ASSERT_NE(page, nullptr);
    for (const wchar_t* name : {L"Three", L"Four"}) {
        EXPECT_TRUE(NewEnabled(page));
        AddFolder(page, name);
    }
    EXPECT_TRUE(NewEnabled(page));
    AddFolder(page, L"Five");
    EXPECT_EQ(page->List().GetItemCount(), 5);
    EXPECT_FALSE(NewEnabled(page));
    Click(page, CSettingsSmsFolders::kNewId);
    EXPECT_EQ(page->List().GetItemCount(), 5);
    Select(page, 4);
    Click(page, CSettingsSmsFolders::kDeleteId);
    EXPECT_TRUE(NewEnabled(page));
    Close(false);
    EXPECT_EQ(Saved(), after);
}
