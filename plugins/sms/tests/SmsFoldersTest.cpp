// The SMS folders as the user works them in the box: export (a folder name that is no file
// name, an unwritable folder), move, user folders created, renamed and deleted, "Delete all"
// in the Outbox while a message is sent, and a detail view closed after ticking "High prio".

#include "plugins/sms/tests/SmsHostFixture.h"

#include "plugins/sms/SmsDisplay.h"
#include "plugins/sms/SmsPreferences.h"
#include "plugins/sms/tests/SmsTestSupport.h"
#include "plugins/sms/widgets/MessageInfo.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace smstest;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class SmsFoldersTest : public SmsHostFixture {
protected:
    // Three received messages, read by the start's synchronisation.
    void StartWithMessages() {
        for (const char* text : {"one", "two", "three"})
            ASSERT_EQ(handheld.Sim().Ctl(std::string("sms text +46701112233 ") + text), "");
        Start();
        ASSERT_TRUE(host.PumpUntil([&] { return Received()->GetItemCount() == 3; }, kSendGuard));
        ASSERT_TRUE(host.PumpUntil([] { return !Sms()->IsBusy(); }));
    }
    CSmsSubItemFolder* Received() { return Sms()->GetDialogue()->GetFolder(kSmsFolderReceived); }
    CSmsItem* Row(CSmsSubItemFolder* folder, int index) {
        return static_cast<CSmsItem*>(folder->GetItem(index));
    }
    // User folders as the settings page leaves them, then brought in line by the view.
    void SetUserFolders(std::vector<SmsPreferences::Folder> folders) {
        SmsPreferences* preferences = Sms()->GetPreferences();
        preferences->m_folders = std::move(folders);
        Sms()->GetDialogue()->UpdateFolders();
        host.Pump();
    }
};

TEST_F(SmsFoldersTest, ExportWritesEachMessageAndNamesNoOtherFolder) {
    StartWithMessages();
    SetUserFolders({{8, L"\\..\\evil:x"}});
    CSmsSubItemFolder* folder = Sms()->GetDialogue()->GetFolder(8);
    ASSERT_NE(folder, nullptr);
    const CString result = folder->Export();
    EXPECT_NE(result.Find(L"data is saved to: \\My Documents\\_.._evil_x.txt"), -1)
        << platform::ToUtf8(result.GetString());
    EXPECT_TRUE(std::filesystem::exists(handheld.Root() / "My Documents" / "_.._evil_x.txt"));

    const CString received = Received()->Export();
    EXPECT_NE(received.Find(L"data is saved to"), -1);
    const std::string text = ReadFile(handheld.Root() / "My Documents" / "Received SMS.txt");
    for (const char* expected : {"Number: +46701112233", "Text: one", "Text: two", "Text: three"})
        EXPECT_NE(text.find(expected), std::string::npos) << text;

    // A folder that cannot be written says so.
    std::filesystem::remove_all(handheld.Root() / "My Documents");
    std::ofstream(handheld.Root() / "My Documents") << "a file in the way";
    EXPECT_EQ(Received()->Export(), CString(L"Failed to save Received SMS.\n\n"));
}

TEST_F(SmsFoldersTest, MoveAndUserFoldersKeepOrRemoveTheirMessages) {
    StartWithMessages();
    SetUserFolders({{8, L"Work"}});
    CSmsSubItemFolder* work = Sms()->GetDialogue()->GetFolder(8);
    ASSERT_NE(work, nullptr);

    // Move the newest received message to Work through the destination chooser.
    CBoxDlg* box = Sms()->GetDialogue()->GetBox();
    box->SwitchToFolder(Received());
    CSmsItem* moved = Row(Received(), 0);
    const CString id = moved->m_strKey;
    host.Pump();
    box->GetListCtrl()->SendMessage(WM_KEYDOWN, VK_DOWN, 0); // selects the first row
    CTypedPtrArray<CPtrArray, CBaseItem*> selection;
    ASSERT_TRUE(box->GetSelectedItems(selection));
    ASSERT_EQ(selection.GetSize(), 1);
    ASSERT_EQ(selection[0], moved);
    ASSERT_TRUE(Received()->OnCommand(box->GetListCtrl(), CSmsSubItemFolder::kMove, 0));
    CListCtrl* chooser = Sms()->GetDialogue()->GetChooser();
    ASSERT_EQ(chooser->GetItemCount(), 3); // Sent SMS, Received SMS, Work
    chooser->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Received()->OnOK();
    EXPECT_EQ(Received()->GetItemCount(), 2);
    ASSERT_EQ(work->GetItemCount(), 1);
    EXPECT_EQ(Row(work, 0)->m_strKey, id);

    // Renamed, it keeps its message.
    SetUserFolders({{8, L"Office"}});
    EXPECT_EQ(work->m_strName, CString(L"Office"));
    EXPECT_EQ(work->GetItemCount(), 1);

    // Deleted, its message goes as Delete does: from the phone too.
    SetUserFolders({});
    EXPECT_EQ(Sms()->GetDialogue()->GetFolder(8), nullptr);
    EXPECT_EQ(chooser->GetItemCount(), 2);
    ASSERT_TRUE(host.PumpUntil([&] {
        SmsPartRecord record;
        return !Sms()->GetStore().ReadRecord(id, record);
    }));
    EXPECT_TRUE(host.PumpUntil([&] {
        const std::string stored = handheld.Sim().Ctl("get sms SM");
        return std::count(stored.begin(), stored.end(), '\n') == 1; // two left
    }));
}

TEST_F(SmsFoldersTest, ClosingTheDetailViewStoresPriorityAndReadState) {
    StartWithMessages();
    CSmsItem* item = Row(Received(), 0);
    const CString id = item->m_strKey;
    ASSERT_TRUE(item->m_nFlags & kSmsUnread);
    EXPECT_EQ(Received()->GetUnreadCount(), 3);
    EXPECT_EQ(Received()->GetCountedItems(), 3);
    CBoxDlg* box = Sms()->GetDialogue()->GetBox();
    box->SwitchToFolder(Received());
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    host.Pump();
    // A tap on the first row opens it.
    CRect list;
    box->GetListCtrl()->GetWindowRect(&list);
    host.Tap(list.left + 60, list.top + 16);
    ASSERT_TRUE(Received()->IsInDetailView(item));
    auto* display =
        dynamic_cast<CSmsDisplay*>(box->GetDlgItem(static_cast<int>(CSmsDlg::kDetailId)));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetItem(), item);
    display->GetHeader()->SetPriority(true);
    ASSERT_TRUE(Received()->CloseDetailView());

    SmsPartRecord record;
    ASSERT_TRUE(Sms()->GetStore().ReadRecord(id, record));
    EXPECT_EQ(record.flags, kSmsReceived | kSmsHighPriority);
    EXPECT_EQ(Row(Received(), 0)->m_nFlags, kSmsReceived | kSmsHighPriority);
    EXPECT_EQ(Received()->GetUnreadCount(), 2) << "read once shown";
    EXPECT_EQ(Received()->GetCountedItems(), 3);
    // Sent SMS keeps no counts.
    EXPECT_EQ(Sms()->GetDialogue()->GetFolder(kSmsFolderSent)->GetCountedItems(), 0);
}

// "Delete all" in the Outbox while its oldest message is being sent: the newer ones go, the
// one in hand stays, and the user is told.
TEST_F(SmsFoldersTest, DeleteAllInTheOutboxStopsAtTheMessageBeingSent) {
    textwell::SetClockScale(1.0); // 5 s between attempts: the first message stays in hand
    Start(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\MessageWriter]\n"
          L"\"ResendTimes\"=dword:3\n");
    FailSends(true);
    Compose(L"+46701112233", L"first");
    ASSERT_TRUE(host.PumpUntil(
        [&] { return handheld.Sim().Log().find("AT+CMGS=") != std::string::npos; }, kSendGuard));
    Compose(L"+46701112233", L"second");
    Compose(L"+46701112233", L"third");
    COutSmsItemFolder* outbox = Sms()->GetDialogue()->GetOutbox();
    ASSERT_TRUE(host.PumpUntil([&] { return outbox->GetItemCount() == 3; }));
    EXPECT_EQ(outbox->GetCountedItems(), 3);
    outbox->RunCommand(CSmsSubItemFolder::kDeleteAll, {});
    ASSERT_EQ(outbox->GetItemCount(), 1);
    EXPECT_EQ(outbox->GetCountedItems(), 1);
    EXPECT_EQ(Row(outbox, 0)->GetText(), CString(L"first"));
    EXPECT_TRUE(BoxShown(L"All messages could not be deleted"));
    Sms()->Stop(); // the item in hand goes to Not Sent; nothing waits 5 s
    EXPECT_EQ(Count(kSmsFolderOutbox), 0u);
    EXPECT_EQ(Count(kSmsFolderNotSent), 1u);
}

// The folders are read on the loading thread and taken on this one: a message stored in
// between, and one deleted in between, keep what happened to them.
TEST_F(SmsFoldersTest, ChangesWhileAFolderIsReadAreNotUndoneByTheLoad) {
    StartWithMessages();
    CSmsDlg* view = Sms()->GetDialogue();
    std::unique_ptr<CSmsDlg::FolderContents> contents = view->ReadFolder(kSmsFolderReceived, 0, 0);
    ASSERT_EQ(contents->items.size(), 3u);

    auto arrived = smstest::Received(L"+46705556677", L"meanwhile");
    SmsStoreRequest request;
    request.message = arrived.get();
    request.folder = kSmsFolderReceived;
    request.flags = kSmsReceived | kSmsUnread;
    request.time = CTime::GetCurrentTime();
    ASSERT_EQ(Sms()->GetStore().AddMessage(request), CSmsMessageStore::kStoredNew);
    CSmsItem* gone = Row(Received(), 1);
    const CString goneKey = gone->m_strKey;
    CSmsItem copy = *gone;
    copy.m_nOnPhone = 0;
    ASSERT_TRUE(Sms()->GetStore().UpdateItem(copy));
    ASSERT_EQ(Received()->GetItemCount(), 3);

    view->TakeFolder(*contents, false);
    ASSERT_EQ(Received()->GetItemCount(), 3);
    std::vector<CString> texts;
    for (int i = 0; i < Received()->GetItemCount(); ++i) {
        EXPECT_NE(Row(Received(), i)->m_strKey, goneKey);
        texts.push_back(Row(Received(), i)->GetText());
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), CString(L"meanwhile")), texts.end());
}

// "Add to Contacts..." from the row's menu: the address book's form opens over the box with
// the number, and Done closes it; the folder frees it once.
TEST_F(SmsFoldersTest, AddToContactsOpensTheFormAndDoneClosesIt) {
    StartWithMessages();
    CBoxDlg* box = Sms()->GetDialogue()->GetBox();
    box->SwitchToFolder(Received());
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    host.Pump();
    CRect list;
    box->GetListCtrl()->GetWindowRect(&list);
    host.Tap(list.left + 60, list.top + 16);
    ASSERT_TRUE(Received()->CloseDetailView());
    const auto children = [&] {
        int count = 0;
        for (CWnd* child = box->GetWindow(GW_CHILD); child != nullptr;
             child = child->GetWindow(GW_HWNDNEXT))
            count += child->IsWindowVisible() ? 1 : 0;
        return count;
    };
    const int before = children();
    box->GetListCtrl()->SendMessage(WM_COMMAND, CSmsSubItemFolder::kAddContact, 0);
    host.Pump();
    EXPECT_EQ(children(), before + 1) << "the form shows";
    // Over the rows, not beneath the list it was made after.
    HWND under = ::WindowFromPoint(list.CenterPoint());
    while (under != nullptr && ::GetParent(under) != box->m_hWnd)
        under = ::GetParent(under);
    EXPECT_NE(under, nullptr);
    EXPECT_NE(under, box->GetListCtrl()->m_hWnd) << "the form lies beneath the list";
    EXPECT_TRUE(box->m_bOkBtnVisible);
    box->SendMessage(WM_COMMAND, IDOK, 0);
    host.Pump();
    EXPECT_EQ(children(), before);
    EXPECT_FALSE(box->m_bOkBtnVisible);
    EXPECT_TRUE(Received()->CloseDetailView());
}

// Delete in the detail view, then the view closed: the message stays deleted (the view wrote
// its unread copy back over the deletion).
TEST_F(SmsFoldersTest, AMessageDeletedInItsDetailViewStaysDeleted) {
    StartWithMessages();
    CBoxDlg* box = Sms()->GetDialogue()->GetBox();
    box->SwitchToFolder(Received());
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    host.Pump();
    CRect list;
    box->GetListCtrl()->GetWindowRect(&list);
    host.Tap(list.left + 60, list.top + 16);
    CSmsItem* shown = Row(Received(), 0);
    ASSERT_TRUE(Received()->IsInDetailView(shown));
    const CString id = shown->m_strKey;
    auto* display =
        dynamic_cast<CSmsDisplay*>(box->GetDlgItem(static_cast<int>(CSmsDlg::kDetailId)));
    ASSERT_NE(display, nullptr);
    display->SendMessage(WM_COMMAND, CSmsDisplay::kDelete, 0); // the boxes answer Yes
    host.Pump();
    EXPECT_FALSE(display->IsWindowVisible()) << "the view of a deleted message closes";
    box->SendMessage(WM_COMMAND, IDOK, 0);
    host.Pump();
    EXPECT_EQ(Received()->GetItemCount(), 2);
    // On line the phone's copy goes and the record with it; until then it is marked deleted.
    SmsPartRecord record;
    if (Sms()->GetStore().ReadRecord(id, record)) {
        EXPECT_EQ(record.onPhone, 0);
    }
    Sms()->GetDialogue()->GetRoot()->Refresh();
    EXPECT_EQ(Received()->GetItemCount(), 2) << "still deleted after a reload";
}
