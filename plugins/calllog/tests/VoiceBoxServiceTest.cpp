// The call log in the real host with the phone, address book, box and message writer plug-ins,
// headless, the phone simulator on COM1: and a seeded contact: calls logged as they happen,
// the missed-call notice, and the call log's folders in the box view.

#include "plugins/calllog/VoiceBoxService.h"
#include "plugins/calllog/CallMessageStore.h"
#include "plugins/calllog/VoiceBoxDlg.h"

#include "plugins/addressbook/SkinableContactList.h"
#include "plugins/boxes/BoxDlg.h"
#include "plugins/boxes/BoxService.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"

#include "platform/base/Error.h"
#include "platform/store/ContactStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// Registry text in the .reg layout, seeded before the host starts so that the values are in place
// when the plug-ins load.
const wchar_t* const kQuietPhone =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n\"TipNo\"=dword:0\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
    L"\"ForceDevice\"=dword:23\n";

// Looked up anew each time, and null until the manager and its session exist, so the predicates
// below can be polled while the host is still starting.
CSessionBase* Session() {
    CSessionManager* sessions = CSessionManager::GetManager();
    return sessions != nullptr ? sessions->GetSession(0) : nullptr;
}

bool LoggedOn() {
    CSessionBase* session = Session();
    return session != nullptr && session->IsOnline();
}

// No session counts as not idle, so a wait on this goes on rather than ending early.
bool Idle() {
    CSessionBase* session = Session();
    return session != nullptr && session->IsDisconnected();
}

// The cast rests on the name check alone, so T and name must stand for the same class. The result
// is null when the service is not found or is of another class.
template <typename T> T* Service(const wchar_t* name) {
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(name);
    return service != nullptr && service->isnclass(name) ? static_cast<T*>(service) : nullptr;
}

class VoiceBoxServiceTest : public ::testing::Test {
protected:
    // The order matters: the contact and the registry values are in place before the host loads
    // the plug-ins, and a test body starts once the phone is online and the contact list has
    // stopped refreshing, since the tests expect calls to be logged under the contact's name.
    void SetUp() override {
        ASSERT_TRUE(handheld.Ready());
        ASSERT_EQ(
            platform::store::LoadContactsText(
                L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=0701234567\n"),
            ERROR_SUCCESS);
        ASSERT_TRUE(host.Seed(kQuietPhone));
        ASSERT_TRUE(host.Start(
            {L"Dialmere.dll", L"Namestow.dll", L"Cofferly.dll", L"Quillpad.dll", L"Voxwell.dll"}));
        ASSERT_TRUE(host.PumpUntil(LoggedOn, 30000));
        ASSERT_TRUE(host.PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }));
        voicebox = Service<CVoiceBoxService>(L"CVoiceBoxService");
        ASSERT_NE(voicebox, nullptr);
        phone = Service<CPhoneService>(L"CPhoneService");
        ASSERT_NE(phone, nullptr);
        box = Service<CBoxService>(L"CBoxService")->GetDialogue();
    }

    CVoiceBoxDlg& View() { return *voicebox->GetDialogue(); }
    // Reads the record afresh from the store, so a test sees what was really written. The result
    // is null once the record is deleted.
    std::unique_ptr<CCallItem> Record(const CString& key) {
        return std::unique_ptr<CCallItem>(voicebox->GetStore()->GetCall(key));
    }
    // The key of the call logged on line 0 once the call is up.
    CString LoggedCall() {
        EXPECT_TRUE(host.PumpUntil([&] { return !voicebox->OpenCall(0).IsEmpty(); }));
        return voicebox->OpenCall(0);
    }
    bool IconShown() const {
        PhoneDisplay* display = phone->GetDisplay();
        for (int i = 0; display != nullptr && i < display->GetIconCount(); ++i)
            if (display->GetID(i) == CVoiceBoxService::kMissedCallIcon)
                return true;
        return false;
    }
    std::pair<std::wstring, std::wstring> Strip() const {
        CString first, second;
        phone->GetDisplay()->GetCurrentMessage(first, second);
        return {std::wstring(first), std::wstring(second)};
    }
    // The caller gives up before anyone answers.
    CString MissedCall(const std::string& number) {
        EXPECT_EQ(handheld.Sim().Ctl("call " + number), "");
        const CString key = LoggedCall();
        EXPECT_EQ(handheld.Sim().Ctl("hangup"), "");
        // Waits both for the log to close the call and for the session to disconnect, so that a
        // test can start its next call right away.
        EXPECT_TRUE(host.PumpUntil([&] { return voicebox->OpenCall(0).IsEmpty() && Idle(); }));
        return key;
    }
    static std::vector<std::wstring> Keys(CCallFolderBase& folder) {
        std::vector<std::wstring> keys;
        for (int i = 0; i < folder.GetItemCount(); ++i)
            keys.emplace_back(folder.GetCall(i)->m_strKey);
        return keys;
    }

    // Members are destroyed in reverse order, so the host goes first, while the handheld still
    // exists.
    testkit::Handheld handheld;
    testkit::HostInProcess host;
    CVoiceBoxService* voicebox = nullptr;
    CPhoneService* phone = nullptr;
    CBoxDlg* box = nullptr;
};

} // namespace

TEST_F(VoiceBoxServiceTest, AnIncomingCallAnsweredAndEndedByTheFarSideKeepsItsDuration) {
    ASSERT_EQ(handheld.Sim().Ctl("call 0701234567"), "");
    const CString key = LoggedCall();
    // CLIP is the modem's report of the caller's number. Waiting for it makes sure the number was
    // sent before the call is answered.
    ASSERT_TRUE(handheld.Sim().WaitForLog("CLIP"));
    ASSERT_TRUE(Session()->Answer());
    ASSERT_TRUE(host.PumpUntil([] { return Session()->IsConnected(); }));
    // The one real wait: a call must last for its duration to be measured.
    const auto start = std::chrono::steady_clock::now();
    // Pumping instead of sleeping keeps the host handling its messages meanwhile. The limit of
    // 8000 lies above the 5 seconds the predicate waits for.
    host.PumpUntil(
        [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(5); }, 8000);
    ASSERT_EQ(handheld.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(host.PumpUntil([&] { return voicebox->OpenCall(0).IsEmpty(); }));

    auto call = Record(key);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->m_wFlags, kCallIncomingFlags);
    // Anything from 4 to 6 seconds passes, as answering and hanging up take a moment to reach the
    // log.
    EXPECT_NEAR(static_cast<int>(call->m_dwDuration), 5, 1);
    EXPECT_EQ(call->m_strName, L"Ek, Anna");
    EXPECT_EQ(call->m_strNumber, L"0701234567");
    // The record was added when the call came in and written again when it ended, which is when
    // the duration is known.
    EXPECT_EQ(call->m_wState, CCallMessageStore::kStateRewritten);
    EXPECT_EQ(Keys(View().GetCallsFolder()), std::vector<std::wstring>{std::wstring(key)});
    EXPECT_EQ(Keys(View().GetRootFolder()), std::vector<std::wstring>{std::wstring(key)});
    EXPECT_FALSE(IconShown());
}

TEST_F(VoiceBoxServiceTest, CallsTheCallerGivesUpAreMissedWithTheIconAndTheNotice) {
    const CString first = MissedCall("0701234567");
    auto call = Record(first);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->m_wFlags, kCallMissedFlags);
    EXPECT_EQ(call->m_dwDuration, 0u);
    EXPECT_TRUE(IconShown());
    EXPECT_EQ(Strip(), std::make_pair(std::wstring(L"Missed call"), std::wstring(L"Ek, Anna")));
    EXPECT_TRUE(Keys(View().GetCallsFolder()).empty());
    EXPECT_EQ(Keys(View().GetMissedFolder()), std::vector<std::wstring>{std::wstring(first)});
    EXPECT_EQ(Keys(View().GetRootFolder()), std::vector<std::wstring>{std::wstring(first)});

    const CString second = MissedCall("031999");
    // One missed call shows the caller's name on the second line; from two on, the count replaces
    // it and that line is empty.
    EXPECT_EQ(Strip(), std::make_pair(std::wstring(L"2 missed calls"), std::wstring()));
    EXPECT_EQ(Keys(View().GetMissedFolder()).size(), 2u);

    // A tap by the program hides the notice and keeps the folder shown.
    box->SwitchToFolder(&View().GetCallsFolder());
    COnUiIconClick byProgram(CVoiceBoxService::kMissedCallIcon, false);
    byProgram.Notify();
    host.Pump();
    EXPECT_FALSE(IconShown());
    EXPECT_FALSE(phone->GetDisplay()->MessageExists(voicebox->GetMissedMessageId()));
    EXPECT_EQ(voicebox->GetMissedMessageId(), 0);
    EXPECT_EQ(box->GetShownFolder(), &View().GetCallsFolder());
    EXPECT_TRUE(box->IsWindowVisible()) << "the box view is shown";

    // A tap by the user also shows "Missed Calls".
    MissedCall("031999");
    // The tap above cleared the count, so the third missed call reads as a single one again.
    // 031999 has no contact, so the second line is empty.
    EXPECT_EQ(Strip(), std::make_pair(std::wstring(L"Missed call"), std::wstring()));
    COnUiIconClick byUser(CVoiceBoxService::kMissedCallIcon, true);
    byUser.Notify();
    host.Pump();
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(box->GetShownFolder(), &View().GetMissedFolder());
    // Tapping the icon clears the notice, not the records: all three missed calls are still in the
    // folder.
    EXPECT_EQ(Keys(View().GetMissedFolder()).size(), 3u);
    (void)second;
    host.Pump();
    host.SaveScreen(::testing::TempDir() + "calllog-missed-calls.png");

    // A tap on the newest row opens it in the call display.
    CRect row;
    ASSERT_TRUE(box->GetListCtrl()->GetItemRect(0, &row, LVIR_BOUNDS));
    // GetItemRect gives coordinates within the list, while the tap takes screen ones, hence the
    // conversion before it.
    CPoint point(row.left + 60, (row.top + row.bottom) / 2);
    box->GetListCtrl()->ClientToScreen(&point);
    host.Tap(point.x, point.y);
    EXPECT_TRUE(host.PumpUntil([&] { return View().GetDisplay().IsWindowVisible(); }));
    host.SaveScreen(::testing::TempDir() + "calllog-call-display.png");
}

TEST_F(VoiceBoxServiceTest, OutgoingCallsAreLoggedAnsweredOrBusy) {
    ASSERT_TRUE(Session()->Call(L"", L"0701234567"));
    const CString answered = LoggedCall();
    // The dial command must have reached the simulator before there is a call for it to answer.
    ASSERT_TRUE(handheld.Sim().WaitForLog("ATD"));
    ASSERT_EQ(handheld.Sim().Ctl("answer"), "");
    ASSERT_TRUE(host.PumpUntil([] { return Session()->IsConnected(); }));
    ASSERT_EQ(handheld.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(host.PumpUntil([&] { return voicebox->OpenCall(0).IsEmpty() && Idle(); }));
    auto call = Record(answered);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->m_wFlags, kCallOutgoingFlags);
    EXPECT_EQ(call->m_strNumber, L"0701234567");
    EXPECT_LE(call->m_dwDuration, 2u);
    EXPECT_EQ(call->m_wState, CCallMessageStore::kStateRewritten) << "the duration was written";

    ASSERT_TRUE(Session()->Call(L"", L"031999"));
    const CString busy = LoggedCall();
    // The number is part of the pattern because a bare ATD would also fit the first call's
    // dialling.
    ASSERT_TRUE(handheld.Sim().WaitForLog("ATD031999"));
    ASSERT_EQ(handheld.Sim().Ctl("busy"), "");
    ASSERT_TRUE(host.PumpUntil([&] { return voicebox->OpenCall(0).IsEmpty() && Idle(); }));
    call = Record(busy);
    ASSERT_NE(call, nullptr);
    // A busy line leaves the call an outgoing one with no duration; it does not turn into a missed
    // call, so no icon follows.
    EXPECT_EQ(call->m_wFlags, kCallOutgoingFlags);
    EXPECT_EQ(call->m_dwDuration, 0u);
    // The folder lists the newest call first, the reverse of the store's walk in key order.
    EXPECT_EQ(Keys(View().GetCallsFolder()),
              (std::vector<std::wstring>{std::wstring(busy), std::wstring(answered)}));
    EXPECT_FALSE(IconShown());
}

TEST_F(VoiceBoxServiceTest, ACallDeletedWhileItGoesOnIsNotBroughtBack) {
    ASSERT_EQ(handheld.Sim().Ctl("call 0701234567"), "");
    const CString key = LoggedCall();
    // The store's UpdateCall adds a call again when its record is gone, so the service must not
    // simply write the call back when it ends.
    voicebox->GetStore()->DeleteCall(key);
    ASSERT_EQ(handheld.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(host.PumpUntil([&] { return voicebox->OpenCall(0).IsEmpty() && Idle(); }));
    EXPECT_EQ(Record(key), nullptr);
    EXPECT_FALSE(voicebox->GetStore()->FindFirst(0xFFFF)) << "no record was written again";
    EXPECT_FALSE(IconShown());

    // A hang-up or number for a line without an open call, or no session at all: nothing.
    COnNumber number(0, 0, L"123", L"Nobody");
    number.Notify();
    COnHangup hangup(0, COriginEvent::REMOTE, 0, COnHangup::MISSED);
    hangup.Notify();
    COnCall ghost(7, COriginEvent::REMOTE, 0, L"555", L"Ghost");
    ghost.Notify();
    host.Pump();
    EXPECT_FALSE(voicebox->GetStore()->FindFirst(0xFFFF));
    EXPECT_FALSE(IconShown());
}
