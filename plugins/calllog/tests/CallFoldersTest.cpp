// The call folders in a real box view over the call store of a temporary device root: what each
// folder lists, how calls move between folders, the menu commands and the rows drawn.

#include "plugins/calllog/tests/CallLogTestSupport.h"

#include "plugins/calllog/CallDisplay.h"

#include "plugins/addressbook/AddConDlg.h"

#include "platform/base/Path.h"
#include "platform/ui/Menu.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

using namespace calllogtest;

namespace {

class CallFoldersTest : public CallViewTest {
protected:
    CCallRootItemFolder& Top() { return view->GetRootFolder(); }
    CCallsFolder& Calls() { return view->GetCallsFolder(); }
    CCallsNoteFolder& Notes() { return view->GetNoteFolder(); }
    CMissedCallsFolder& Missed() { return view->GetMissedFolder(); }
};

// Binary mode keeps line ends as they are, so files are compared byte for byte. A file that cannot
// be opened reads as empty text.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The calls are added out of time order, 300, 200, 100, 0 and 400 seconds back, so the expected
// lists can only come from sorting by time and not from the order of adding.
TEST_F(CallFoldersTest, TheTreeListsVoiceboxAndEveryStoredCallIsInItsFolders) {
    const CTime now = CTime::GetCurrentTime();
    const std::wstring in(Add(kCallIncomingFlags, L"1", L"", L"", now - CTimeSpan(300)));
    const std::wstring out(Add(kCallOutgoingFlags, L"2", L"", L"", now - CTimeSpan(200)));
    const std::wstring missed(Add(kCallMissedFlags, L"3", L"", L"", now - CTimeSpan(100)));
    const std::wstring noted(Add(kCallIncomingFlags | kCallWithNote, L"4", L"", L"see", now));
    // An odd combination is listed where its bits say.
    const std::wstring odd(
        Add(kCallMissed | kCallWithNote | kCallOutgoing, L"5", L"", L"x", now - CTimeSpan(400)));
    StartView();

    CTreeCtrl* tree = box->GetFolderSelector()->GetTreeCtrl();
    HTREEITEM top = Top().m_hTreeItem;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(tree->GetItemText(top), L"Voicebox");
    std::vector<std::wstring> children;
    // The children come in the order in which the view added its sub-folders.
    for (HTREEITEM child = tree->GetChildItem(top); child; child = tree->GetNextSiblingItem(child))
        children.emplace_back(tree->GetItemText(child));
    EXPECT_EQ(children, (std::vector<std::wstring>{L"Calls", L"Calls w. note", L"Missed Calls"}));

    EXPECT_EQ(Keys(Calls()), (std::vector<std::wstring>{noted, out, in}));
    // The odd call carries the missed and note bits but not kCallInCalls. It is therefore in these
    // two folders and not in "Calls", although it is also marked outgoing.
    EXPECT_EQ(Keys(Notes()), (std::vector<std::wstring>{noted, odd}));
    EXPECT_EQ(Keys(Missed()), (std::vector<std::wstring>{missed, odd}));
    // The noted call and the odd one each sit in two sub-folders, yet the top folder lists them
    // once.
    EXPECT_EQ(Keys(Top()), (std::vector<std::wstring>{noted, missed, out, in, odd}));
    // Every row can be read, painted or not, from the top folder too.
    ASSERT_NE(Top().GetItem(4), nullptr);
    // Five calls give rows 0 to 4, so row 4 is the oldest call and row 5 has to answer null.
    EXPECT_EQ(std::wstring(Top().GetItem(4)->m_strKey), odd);
    EXPECT_EQ(Top().GetItem(5), nullptr);
    EXPECT_EQ(Calls().GetItemHeight(), 32);
}

TEST_F(CallFoldersTest, AMissedCallMovesFromCallsToMissedCallsAndStaysInVoicebox) {
    StartView();
    CCallItem call;
    call.m_wFlags = kCallIncomingFlags;
    call.m_strNumber = L"+4670111";
    call.m_time = CTime::GetCurrentTime();
    // No Refresh follows: the folders have to pick up the new call, and the changed flags below,
    // from the store by themselves.
    const std::wstring key(store->AddCall(&call));
    EXPECT_EQ(Keys(Calls()), std::vector<std::wstring>{key});
    EXPECT_EQ(Keys(Top()), std::vector<std::wstring>{key});
    // The missed flags replace the incoming ones and are not added to them, which is why the call
    // leaves "Calls".
    call.m_wFlags = kCallMissedFlags;
    store->UpdateCallFlags(&call);
    EXPECT_TRUE(Keys(Calls()).empty());
    EXPECT_EQ(Keys(Missed()), std::vector<std::wstring>{key});
    EXPECT_EQ(Keys(Top()), std::vector<std::wstring>{key});
    EXPECT_EQ(Top().GetCall(0)->m_wFlags, kCallMissedFlags) << "the top folder's copy follows";
}

TEST_F(CallFoldersTest, DeleteAllInASubFolderDeletesOnlyThatFoldersCalls) {
    const std::wstring a(Add(kCallIncomingFlags, L"1"));
    const std::wstring b(Add(kCallMissedFlags, L"2"));
    const std::wstring c(Add(kCallOutgoingFlags, L"3"));
    const std::wstring d(Add(kCallMissedFlags | kCallWithNote, L"4", L"", L"note"));
    StartView();
    box->SwitchToFolder(&Missed());
    // The question is answered No first, to show that the command deletes nothing without consent;
    // both missed calls must still be there.
    boxAnswer = IDNO;
    Command(CCallFolderBase::kDeleteAllCommand);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"This will delete all items. Continue?");
    EXPECT_EQ(boxes[0].caption, L"    ");
    EXPECT_EQ(Keys(Missed()).size(), 2u);
    boxAnswer = IDYES;
    Command(CCallFolderBase::kDeleteAllCommand);
    EXPECT_TRUE(Keys(Missed()).empty());
    // The fourth call is in both "Missed Calls" and the note folder. Deleting it through one has
    // to remove it from the other too.
    EXPECT_TRUE(Keys(Notes()).empty()) << "the missed call with a note went with it";
    // The two calls outside the folder survive, newest first, here and in the top folder.
    EXPECT_EQ(Keys(Calls()), (std::vector<std::wstring>{c, a}));
    EXPECT_EQ(Keys(Top()), (std::vector<std::wstring>{c, a}));
    std::unique_ptr<CCallItem> gone(store->GetCall(CString(b.c_str())));
    EXPECT_EQ(gone, nullptr);
    (void)d;
}

TEST_F(CallFoldersTest, ACallWithANoteDeletedFromVoiceboxLeavesEveryFolder) {
    const std::wstring key(Add(kCallIncomingFlags | kCallWithNote, L"1", L"", L"remember"));
    const std::wstring other(Add(kCallOutgoingFlags, L"2"));
    StartView();
    ASSERT_EQ(Keys(Notes()), std::vector<std::wstring>{key});
    // Rows are newest first: the call with the note is the second row.
    Select(Top(), 1, 1);
    // Checks the selection before the command is sent, so a wrong row would show up here and not
    // as a wrong deletion.
    ASSERT_EQ(SelectedKeys(), std::vector<std::wstring>{key});
    Command(CCallFolderBase::kDeleteCommand);
    EXPECT_EQ(Keys(Top()), std::vector<std::wstring>{other});
    EXPECT_EQ(Keys(Calls()), std::vector<std::wstring>{other});
    EXPECT_TRUE(Keys(Notes()).empty());
    // The box view repaints what is left: nothing it holds was freed under it.
    box->GetListCtrl()->Invalidate();
    // Paints at once, within the test, so a row that still pointed to the deleted call would be
    // read here.
    box->GetListCtrl()->UpdateWindow();
}

TEST_F(CallFoldersTest, TheMenuOffersSmsAndCallForOneCallAndDeleteTakesEverySelected) {
    const std::wstring a(Add(kCallIncomingFlags, L"1"));
    const std::wstring b(Add(kCallIncomingFlags, L"2"));
    const std::wstring c(Add(kCallIncomingFlags, L"3"));
    StartView();
    // With none or several selected, the two commands that need exactly one call are grey. Delete
    // is expected to be enabled in every case, even with nothing selected.
    struct Case {
        int selected;
        bool single;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case& each : cases) {
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        CCallFolderBase::BuildMenu(menu, each.selected);
        const UINT grey = each.single ? 0u : static_cast<UINT>(MF_GRAYED);
        EXPECT_EQ(menu.GetMenuState(CCallFolderBase::kSendSmsCommand, MF_BYCOMMAND) & MF_GRAYED,
                  grey);
        EXPECT_EQ(menu.GetMenuState(CCallFolderBase::kCallCommand, MF_BYCOMMAND) & MF_GRAYED, grey);
        // GetMenuState answers -1 for a command that is not in the menu. That value has the grey
        // bit set, so this check also fails if the entry is missing.
        EXPECT_EQ(menu.GetMenuState(CCallFolderBase::kDeleteCommand, MF_BYCOMMAND) & MF_GRAYED, 0u);
        // The count includes separators, which take up positions in the menu like commands do.
        EXPECT_EQ(menu.GetMenuItemCount(), 9u);
        menu.DestroyMenu();
    }
    Select(Calls(), 0, 1);
    // The newest call comes first, so rows 0 and 1 are the third and second call added, and the
    // first one is left after the delete.
    ASSERT_EQ(SelectedKeys(), (std::vector<std::wstring>{c, b}));
    Command(CCallFolderBase::kDeleteCommand);
    EXPECT_EQ(Keys(Calls()), std::vector<std::wstring>{a});
}

// The choice goes by calendar day and not by hours passed. At 3 PM on 12 December, 11:59 PM of the
// day before is only 15 hours and 1 minute back but already shows as a date. The same day and
// month a year earlier shows as a date too, so the year counts as well.
TEST_F(CallFoldersTest, ARowShowsTheTimeForTodayAndTheDateBefore) {
    const CTime now(2026, 12, 12, 15, 0, 0);
    struct Case {
        CTime time;
        const wchar_t* shown;
    } cases[] = {{CTime(2026, 12, 12, 9, 5, 0), L"9:05 AM"},
                 {CTime(2026, 12, 11, 23, 59, 0), L"12/11/26"},
                 {CTime(2025, 12, 12, 9, 5, 0), L"12/12/25"}};
    for (const Case& each : cases)
        EXPECT_EQ(CCallFolderBase::RowTime(each.time, now), each.shown);
}

TEST_F(CallFoldersTest, ExportWritesEachFolderToItsFileAndSaysWhere) {
    const CTime when(2026, 12, 10, 14, 7, 0);
    CCallItem named;
    named.m_wFlags = kCallIncomingFlags | kCallWithNote;
    named.m_strNumber = L"+4670111";
    named.m_strName = L"Anna Ek";
    named.m_strNote = L"call back";
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so hours, minutes and seconds all differ
    // from zero and from each other.
    named.m_dwDuration = 3725;
    named.m_time = when;
    store->AddCall(&named);
    CCallItem plain;
    plain.m_wFlags = kCallOutgoingFlags;
    // The second call has no name and no note, so the expected file covers a record with those
    // fields empty.
    plain.m_strNumber = L"031 1234";
    plain.m_time = when - CTimeSpan(60);
    store->AddCall(&plain);
    StartView();
    // The temporary root needs this folder in place before the export can create files in it.
    std::filesystem::create_directories(platform::HandheldToLinuxPath(L"\\My Documents"));

    box->SwitchToFolder(&Calls());
    Command(CCallFolderBase::kExportCommand);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Calls are saved to: \\My Documents\\Calls.txt.");
    // The whole file is compared with the stored sample, so a change in the layout of the export
    // needs a new sample as well.
    EXPECT_EQ(ReadFile(platform::HandheldToLinuxPath(L"\\My Documents\\Calls.txt")),
              ReadFile(std::filesystem::path(KV_CALLLOG_TEST_DATA) / "Calls.txt"));

    // "Voicebox" writes all three; an empty folder is an empty file, saved.
    boxes.clear();
    box->SwitchToFolder(&Top());
    Command(CCallFolderBase::kExportCommand);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Calls are saved to: \\My Documents\\Calls.txt.\n\n"
                             L"Calls w. note are saved to: \\My Documents\\Calls w. note.txt.\n\n"
                             L"Missed calls are saved to: \\My Documents\\Missed Calls.txt.");
    // With no missed calls the file holds a single newline. That also proves it was written, since
    // a file that does not exist would read as empty text.
    EXPECT_EQ(ReadFile(platform::HandheldToLinuxPath(L"\\My Documents\\Missed Calls.txt")), "\n");
    EXPECT_NE(ReadFile(platform::HandheldToLinuxPath(L"\\My Documents\\Calls w. note.txt"))
                  .find("Note: call back\n"),
              std::string::npos);
}

TEST_F(CallFoldersTest, AnUnwritableFolderReportsTheFailureAndNothingElse) {
    Add(kCallMissedFlags, L"1");
    StartView();
    // "\My Documents" is a file here: nothing can be written into it.
    std::ofstream(root.path() / "My Documents") << "not a folder";
    // The stream above is a temporary that closes at the end of its statement, so the blocking
    // file is on disk before the export starts.
    box->SwitchToFolder(&Missed());
    Command(CCallFolderBase::kExportCommand);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Failed to save missed calls.");
    // A failed export must leave the calls in the folder.
    EXPECT_EQ(Keys(Missed()).size(), 1u);
}

TEST_F(CallFoldersTest, TheMenuOfAHeldRowActsOnThatCall) {
    const std::wstring older(
        Add(kCallIncomingFlags, L"1", L"", L"", CTime::GetCurrentTime() - CTimeSpan(60)));
    // Added without a time a minute back, so it takes row 0 and the older call, the one to be
    // held, is row 1.
    const std::wstring newer(Add(kCallOutgoingFlags, L"2"));
    StartView();
    box->SwitchToFolder(&Calls());
    platform::ui::PumpMessages();
    Unpair();
    // Static because the hook is a lambda without captures and could not reach an ordinary local
    // variable.
    static int shownItems = 0;
    // "Delete" is the fourth entry, after "Send SMS", "Call" and a separator.
    platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
        shownItems = GetMenuItemCount(shown);
        RECT item{};
        ASSERT_TRUE(GetMenuItemRect(nullptr, shown, 3, &item));
        // The tap is sent while the menu is open, at the middle of the entry's rectangle, so it
        // does not depend on where the menu appears or how tall its entries are.
        platform::ui::InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
    const CPoint held = RowPoint(1);
    // The pen stays down until the menu appears, as in a real hold; lifting it earlier would make
    // this a tap.
    platform::ui::InjectPenDown(held.x, held.y);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits five seconds at most. If no menu opens, the count stays 0 and the check below fails,
    // and the test does not hang.
    while (shownItems == 0 && std::chrono::steady_clock::now() < end)
        platform::ui::PumpMessages();
    platform::ui::InjectPenUp(held.x, held.y);
    platform::ui::PumpMessages();
    // The hook is taken out before the checks, so it cannot tap into menus that later tests open.
    platform::ui::SetPopupMenuShownHook(nullptr);
    EXPECT_EQ(shownItems, 9);
    EXPECT_EQ(Keys(Calls()), std::vector<std::wstring>{newer});
    EXPECT_EQ(store->GetCall(CString(older.c_str())), nullptr);
}

TEST_F(CallFoldersTest, AddToContactsOpensTheFormWithTheCallersNumberAndDoneClosesIt) {
    Add(kCallMissedFlags, L"+46701234567");
    StartView();
    // The command works on the selected call, so one row is selected first; its number is the one
    // expected in the form.
    Select(Missed(), 0, 0);
    Command(CCallFolderBase::kAddContactCommand);
    CAddConDlg* form = Missed().GetAddContactForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->IsWindowVisible());
    CRect place;
    form->GetWindowRect(&place);
    EXPECT_EQ(place.Width(), 240);
    EXPECT_EQ(place.Height(), 193);
    CString number;
    // 902: the form's telephone field.
    form->GetField(902).GetWindowText(number);
    EXPECT_EQ(number, L"+46701234567");
    EXPECT_TRUE(box->m_bOkBtnVisible);
    Command(IDOK);
    // Done must also drop the folder's form, so the pointer taken above is not used from here on.
    EXPECT_EQ(Missed().GetAddContactForm(), nullptr);
    EXPECT_FALSE(box->m_bOkBtnVisible);
}

namespace {

// A log longer than a first screen: calls a minute apart, every third one missed.
class LongCallLogTest : public CallFoldersTest {
protected:
    // With i % 3 == 0 as missed, 900 calls give 300 missed and 600 incoming.
    static constexpr int kCalls = 900;

    void LogCalls() {
        // All the calls are written in one batch, which is committed after the last of them.
        platform::store::ObjectStoreBatch batch;
        for (int i = 0; i < kCalls; ++i) {
            CString number;
            number.Format(L"+4670%04d", i);
            const WORD flags = i % 3 == 0 ? kCallMissedFlags : kCallIncomingFlags;
            // Keys are kept oldest first: keys[0] is at the start time and keys[899] 899 minutes,
            // or 14 hours and 59 minutes, later. The start lies three days back, so a call logged
            // now is newer than all of them.
            keys.emplace_back(Add(flags, number, L"", L"", start + CTimeSpan(i * 60LL)));
            // The time is kept in the form the store gives back, because the folders sort by that
            // and the expected order has to match it.
            times[keys.back()] = CCallMessageStore::StoredTime(start + CTimeSpan(i * 60LL));
        }
        batch.Commit();
    }
    // The loop of the view's thread until the older calls are all read.
    void ReadTheRest() {
        MSG msg{};
        // The step limit ends a load that never finishes, so that the caller's check fails and the
        // loop does not run on.
        for (int steps = 0; !Top().IsLoaded() && steps < 100000; ++steps) {
            if (!GetMessage(&msg, nullptr, 0, 0))
                break;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Newest first, as the folders list calls: by time, then by key.
    std::vector<std::wstring> InFolderOrder(std::vector<std::wstring> listed) const {
        std::sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) {
            const CTime& ta = times.at(a);
            const CTime& tb = times.at(b);
            return ta != tb ? ta > tb : a > b;
        });
        return listed;
    }

    const CTime start = CTime::GetCurrentTime() - CTimeSpan(3 * 86400LL);
    std::vector<std::wstring> keys;
    std::map<std::wstring, CTime> times;
};

} // namespace

// The first screen holds each folder's newest calls, read from a bounded number of records;
// the older ones follow a piece at a time on the view's message loop, below the rows the user
// already has (a chosen row stays chosen), and a call changed meanwhile is listed as the store
// holds it.
TEST_F(LongCallLogTest, TheNewestCallsShowAtOnceAndTheOlderOnesFollowAsStored) {
    LogCalls();
    StartView();
    Top().Refresh(); // its first screen alone, before any later piece
    ASSERT_FALSE(Top().IsLoaded());
    EXPECT_LE(Top().GetItemCount(), static_cast<int>(CCallRootItemFolder::kFirstRecords));
    // Only every third call is missed, so reading just as many records as there are rows to show
    // would leave this folder short; the first read has to go further back.
    EXPECT_GE(Missed().GetItemCount(), static_cast<int>(CCallRootItemFolder::kFirstRows));
    // Row 0 is keys[899], row 1 keys[898] and so on, read from the newest end.
    for (int row = 0; row < static_cast<int>(CCallRootItemFolder::kFirstRows); ++row)
        ASSERT_EQ(std::wstring(Top().GetCall(row)->m_strKey), keys[kCalls - 1 - row]);

    // Meanwhile a call not read yet is deleted, another one not read yet becomes a missed
    // call, and a new call is logged.
    const std::wstring gone = keys[5];
    store->DeleteCall(CString(gone.c_str()));
    std::unique_ptr<CCallItem> moved(store->GetCall(CString(keys[7].c_str())));
    ASSERT_NE(moved, nullptr);
    moved->m_wFlags = kCallMissedFlags;
    store->UpdateCallFlags(moved.get());
    const CTime now = CTime::GetCurrentTime();
    const std::wstring fresh(Add(kCallOutgoingFlags, L"+46700000", L"", L"", now));
    // InFolderOrder looks this time up when it places the new call.
    times[fresh] = CCallMessageStore::StoredTime(now);
    // The new call has just taken row 0, so row 2 is keys[898]. The older calls arrive below it
    // and must not move the selection.
    Select(Top(), 2, 2);
    const std::vector<std::wstring> chosen = SelectedKeys();
    ASSERT_EQ(chosen.size(), 1u);

    ReadTheRest();
    ASSERT_TRUE(Top().IsLoaded());
    EXPECT_EQ(SelectedKeys(), chosen);
    std::vector<std::wstring> all{fresh};
    std::vector<std::wstring> calls{fresh};
    std::vector<std::wstring> missed;
    // One call is gone, one has changed folder and one is new: "Calls" ends with 600 - 2 + 1 =
    // 599, the missed folder with 301 and the top folder with 900.
    for (int i = 0; i < kCalls; ++i) {
        if (keys[i] == gone)
            continue;
        all.push_back(keys[i]);
        (i % 3 == 0 || i == 7 ? missed : calls).push_back(keys[i]);
    }
    EXPECT_EQ(Keys(Top()), InFolderOrder(all));
    EXPECT_EQ(Keys(Calls()), InFolderOrder(calls));
    EXPECT_EQ(Keys(Missed()), InFolderOrder(missed));
    EXPECT_TRUE(Keys(Notes()).empty());
}

// Delete all acts on every call of the folder, also those not read yet; a call logged last with
// an earlier time is listed in its time's place among the calls read after it.
TEST_F(LongCallLogTest, DeleteAllWhileTheLogIsReadTakesEveryCallOfTheFolder) {
    LogCalls();
    // 100 minutes and 30 seconds after the start falls between keys[100] and keys[101]. Both are
    // incoming calls, so the late one belongs directly between them in "Calls" and in the top
    // folder.
    const CTime earlier = start + CTimeSpan(100 * 60LL + 30);
    const std::wstring late(Add(kCallIncomingFlags, L"+46709999", L"", L"", earlier));
    times[late] = CCallMessageStore::StoredTime(earlier);
    StartView();
    // Starts again with the first screen alone, so that the delete meets a log that is only partly
    // read.
    Top().Refresh();
    ASSERT_FALSE(Top().IsLoaded());

    box->SwitchToFolder(&Missed());
    boxAnswer = IDYES;
    Command(CCallFolderBase::kDeleteAllCommand);
    EXPECT_TRUE(Keys(Missed()).empty());
    // Asks the store itself: an empty list in the folder would not show that calls not yet read
    // were deleted too.
    EXPECT_FALSE(store->FindFirst(kCallMissed)) << "a missed call not read yet was left";

    std::vector<std::wstring> calls{late};
    for (int i = 0; i < kCalls; ++i)
        if (i % 3 != 0)
            calls.push_back(keys[i]);
    EXPECT_EQ(Keys(Calls()), InFolderOrder(calls));
    // With every missed call gone, the top folder holds exactly what "Calls" holds: 600 incoming
    // calls and the late one.
    EXPECT_EQ(Keys(Top()), InFolderOrder(calls));
}
