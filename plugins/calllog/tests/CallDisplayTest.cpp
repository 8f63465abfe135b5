// The call display opened from a call folder in a real box view: what it shows, and how closing
// it stores the note, "High prio" and the seen flag, moving the call between folders.

#include "plugins/calllog/tests/CallLogTestSupport.h"

#include "plugins/calllog/CallDisplay.h"

#include "plugins/sms/widgets/MessageInfo.h"

#include "platform/controls/Button.h"

using namespace calllogtest;

namespace {

class CallDisplayTest : public CallViewTest {
protected:
    CCallDisplay& Display() { return view->GetDisplay(); }
    // Reads the call afresh from the store, so a check sees what closing the display wrote and not
    // a folder's copy. The test owns the result, which is null once the record is deleted.
    std::unique_ptr<CCallItem> Stored(const std::wstring& key) {
        return std::unique_ptr<CCallItem>(store->GetCall(CString(key.c_str())));
    }
    void SetNote(const wchar_t* text) {
        Display().GetNoteField()->SetWindowText(text);
        // Lets messages that the text change posted be handled before the test goes on.
        platform::ui::PumpMessages();
    }
    // The Done button: the box view's OK.
    void Close() { Command(IDOK); }
    std::wstring RemoteLabel() {
        CString text;
        Display().GetHeader()->GetRemoteLabel()->GetWindowText(text);
        return std::wstring(text);
    }
};

} // namespace

TEST_F(CallDisplayTest, ANoteWrittenMovesTheCallIntoCallsWithNoteAndDeletingItMovesItOut) {
    const std::wstring key(Add(kCallIncomingFlags, L"+4670111", L"Anna Ek"));
    StartView();
    Open(view->GetCallsFolder(), 0);
    ASSERT_TRUE(Display().IsWindowVisible());
    ASSERT_TRUE(view->GetCallsFolder().IsDetailOpen());
    EXPECT_EQ(RemoteLabel(), L"From:");
    EXPECT_TRUE(box->m_bOkBtnVisible);

    SetNote(L"Wants the offer by Friday");
    Close();
    EXPECT_FALSE(Display().IsWindowVisible());
    EXPECT_FALSE(box->m_bOkBtnVisible);
    auto stored = Stored(key);
    EXPECT_EQ(stored->m_strNote, L"Wants the offer by Friday");
    // The call began with kCallIncomingFlags; what is left is that set without its unseen bit,
    // plus kCallWithNote.
    EXPECT_EQ(stored->m_wFlags, kCallIncoming | kCallInCalls | kCallWithNote)
        << "seen once opened, and noted";
    EXPECT_EQ(Keys(view->GetNoteFolder()), std::vector<std::wstring>{key});
    // The call stays in "Calls" as well, and the item held there has to carry the new note, not
    // just the stored record.
    EXPECT_EQ(view->GetCallsFolder().GetCall(0)->m_strNote, L"Wants the offer by Friday");

    Open(view->GetNoteFolder(), 0);
    ASSERT_TRUE(Display().IsWindowVisible());
    // An emptied note must clear kCallWithNote again, which takes the call out of the note folder
    // while "Calls" keeps it.
    SetNote(L"");
    Close();
    EXPECT_TRUE(Keys(view->GetNoteFolder()).empty());
    EXPECT_EQ(Stored(key)->m_wFlags, kCallIncoming | kCallInCalls);
    EXPECT_EQ(Keys(view->GetCallsFolder()), std::vector<std::wstring>{key});
}

TEST_F(CallDisplayTest, AnOpenedIncomingCallIsSeenAndHighPrioIsStored) {
    const std::wstring in(Add(kCallIncomingFlags, L"1"));
    const std::wstring out(Add(kCallOutgoingFlags, L"2"));
    StartView();
    // Newest first: the outgoing call is row 0.
    Open(view->GetCallsFolder(), 0);
    EXPECT_EQ(RemoteLabel(), L"With:");
    CButton* priority = Display().GetHeader()->GetPriorityBox();
    ASSERT_NE(priority, nullptr);
    priority->SetCheck(BST_CHECKED);
    Close();
    // Closing an outgoing call adds the priority bit and changes no other flag; only the incoming
    // call below loses its unseen bit.
    EXPECT_EQ(Stored(out)->m_wFlags, kCallOutgoingFlags | kCallPriority);
    EXPECT_EQ(Stored(out)->m_wState, CCallMessageStore::kStateRewritten);

    // The incoming call is still row 1: rewriting the outgoing one did not reorder the list.
    Open(view->GetCallsFolder(), 1);
    EXPECT_EQ(RemoteLabel(), L"From:");
    Close();
    EXPECT_EQ(Stored(in)->m_wFlags, kCallIncoming | kCallInCalls) << "0x01 cleared, nothing else";
}

TEST_F(CallDisplayTest, DeletingTheShownCallClosesTheView) {
    const std::wstring key(Add(kCallMissedFlags | kCallWithNote, L"1", L"", L"note"));
    const std::wstring other(Add(kCallIncomingFlags, L"2"));
    StartView();
    // From the top folder, where the call is listed once and also in two sub-folders.
    Open(view->GetRootFolder(), 1);
    ASSERT_EQ(std::wstring(Display().ShownKey()), key);
    // An ordinary close would store this text. The delete has to close the display without doing
    // so, or the write could bring the record back.
    SetNote(L"edited, then deleted");
    Display().SendMessage(WM_COMMAND, CCallDisplay::kDeleteCommand, 0);
    platform::ui::PumpMessages();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, L"This will delete the item. Continue?");
    EXPECT_FALSE(Display().IsWindowVisible());
    EXPECT_FALSE(view->GetRootFolder().IsDetailOpen());
    EXPECT_EQ(Stored(key), nullptr) << "the note is not written back";
    EXPECT_EQ(Keys(view->GetRootFolder()), std::vector<std::wstring>{other});
    EXPECT_TRUE(Keys(view->GetMissedFolder()).empty());
    EXPECT_TRUE(Keys(view->GetNoteFolder()).empty());
    // Done now changes nothing more.
    Close();
    EXPECT_EQ(Keys(view->GetRootFolder()), std::vector<std::wstring>{other});
}

// Two store changes, an added call and its change to missed, reach the folders while a note is
// being typed. Neither may close the display or replace the unsaved text with the stored, empty
// note.
TEST_F(CallDisplayTest, ANewCallArrivingWhileAnotherIsOpenLeavesTheViewAndItsNote) {
    const std::wstring key(Add(kCallIncomingFlags, L"1"));
    StartView();
    Open(view->GetRootFolder(), 0);
    SetNote(L"typing");
    CCallItem missed;
    missed.m_wFlags = kCallIncomingFlags;
    missed.m_strNumber = L"2";
    missed.m_time = CTime::GetCurrentTime();
    store->AddCall(&missed);
    // The same object is updated without the test setting a key, so AddCall has to leave the new
    // key in it.
    missed.m_wFlags = kCallMissedFlags;
    store->UpdateCallFlags(&missed);
    EXPECT_TRUE(Display().IsWindowVisible());
    Close();
    EXPECT_EQ(Stored(key)->m_strNote, L"typing");
}
