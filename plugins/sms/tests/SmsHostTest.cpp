// The SMS plug-in in the real host, headless, with the phone, address book, box and message
// writer plug-ins and the simulator on COM1:. The outbox's and synchronisation's fixed waits
// run on a shortened clock.

#include "plugins/sms/tests/SmsHostFixture.h"

#include "plugins/sms/SmsClock.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsService.h"
#include "plugins/sms/SmsSyncThread.h"
#include "plugins/sms/tests/SmsTestSupport.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/boxes/BoxService.h"
#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneDlg.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneService.h"

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/sound/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace smstest;

class SmsHostTest : public SmsHostFixture {
protected:
    void ShowFolder(WORD id, const std::string& file) {
        CBoxDlg* box = Sms()->GetDialogue()->GetBox();
        box->SwitchToFolder(Sms()->GetDialogue()->GetFolder(id));
        CUIManager::m_uimanager->SwitchView(L"CBoxService");
        host.Pump();
        const char* folder = std::getenv("KV_TEST_SCREENSHOTS");
        const std::filesystem::path where =
            folder != nullptr ? std::filesystem::path(folder) : handheld.Root();
        EXPECT_TRUE(host.SaveScreen((where / file).string()));
    }
};

// A message to the phone's own number with a delivery report: it shows in Sent SMS, comes
// back into Received SMS with the notice, and its report reads as a sentence.
TEST_F(SmsHostTest, RoundTripWithDeliveryReport) {
    Start();
    Compose(L"+46700000001", L"Round trip");
    ASSERT_TRUE(host.PumpUntil(
        [] { return Count(kSmsFolderSent) == 1 && Count(kSmsFolderReceived) == 2; }, kSendGuard))
        << Count(kSmsFolderOutbox) << " queued, " << Count(kSmsFolderSent) << " sent, "
        << Count(kSmsFolderReceived) << " received\n"
        << handheld.Sim().Log();
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderOutbox) == 0; }));

    auto sent = Items(kSmsFolderSent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->m_nFlags, kSmsSent);
    EXPECT_EQ(sent[0]->GetText(), CString(L"Round trip"));
    ASSERT_EQ(sent[0]->m_parts.size(), 1u);
    EXPECT_EQ(sent[0]->m_parts[0].parts, CString(L"1(1)"));
    EXPECT_EQ(sent[0]->m_parts[0].links, CString(CSmsMessageStore::kNotConcatenated));
    EXPECT_NE(sent[0]->m_parts[0].tpduLength, 0);

    std::vector<std::wstring> received;
    for (auto& item : Items(kSmsFolderReceived)) {
        EXPECT_EQ(item->m_nFlags, kSmsReceived | kSmsUnread);
        EXPECT_EQ(item->m_parts[0].parts, CString(L"1(1)"));
        received.emplace_back(item->GetText().GetString());
    }
    std::sort(received.begin(), received.end());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].rfind(L"Delivery report: Message received by ", 0), 0u) << received[0];
    EXPECT_EQ(received[1], L"Round trip");

    // The message came live: the notice is on the phone display and the icon row.
    EXPECT_TRUE(host.PumpUntil([] {
        const auto [first, second] = Strip();
        return first == L"SMS received from" || first.Find(L"new SMS messages") >= 0;
    }));
    // Both are stored, so the phone keeps neither. The deletions follow the synchronisation,
    // which a loaded machine runs late: the guard of a send.
    EXPECT_TRUE(
        host.PumpUntil([&] { return handheld.Sim().Ctl("get sms SM").empty(); }, kSendGuard))
        << handheld.Sim().Ctl("get sms SM") << "\n"
        << handheld.Sim().Log();

    ShowFolder(kSmsFolderReceived, "sms-received.png");
    ShowFolder(kSmsFolderSent, "sms-sent.png");
}

// A message that arrives while the start's synchronisation walks the phone's stores (each step
// selects another one) is read and deleted in its own store, not at its index in whichever
// store the walk had selected meanwhile. A slow phone makes the walk long enough to meet.
TEST_F(SmsHostTest, AMessageArrivingDuringTheStoreWalkIsTakenFromItsOwnStore) {
    ASSERT_EQ(handheld.Sim().Ctl("fault slow 60"), "");
    Start();
    ASSERT_TRUE(host.PumpUntil(
        [&] { return handheld.Sim().Log().find("<- AT+CPMS=?") != std::string::npos; },
        kLogonGuard));
    ASSERT_EQ(handheld.Sim().Ctl("sms text +46701234567 Amid-the-walk"), "");
    EXPECT_TRUE(host.PumpUntil(
        [&] {
            return Count(kSmsFolderReceived) == 1 && handheld.Sim().Ctl("get sms SM").empty() &&
                   !Sms()->IsBusy();
        },
        kSendGuard))
        << Count(kSmsFolderReceived)
        << " received, on the phone: " << handheld.Sim().Ctl("get sms SM") << "\n"
        << handheld.Sim().Log();
    // Nothing was deleted in another store: every deletion went to the store "SM" as selected.
    const std::string log = handheld.Sim().Log();
    std::string selected = "SM";
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        const size_t select = line.find("<- AT+CPMS=\"");
        if (select != std::string::npos)
            selected = line.substr(select + 12, 2);
        if (line.find("<- AT+CMGD=") != std::string::npos) {
            EXPECT_EQ(selected, "SM") << line << "\n" << log;
        }
        at = end + 1;
    }
}

// Every attempt fails with "+CMS ERROR": "ResendTimes" 2 gives three attempts, then Not Sent
// and its message box one second later.
TEST_F(SmsHostTest, AFailingMessageEndsInNotSentAfterItsAttempts) {
    Start(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\MessageWriter]\n"
          L"\"ResendTimes\"=dword:2\n");
    FailSends(true);
    Compose(L"+46701112233", L"Nobody gets this");
    // The Outbox icon is there while the message waits, flashing while an attempt runs.
    EXPECT_TRUE(host.PumpUntil([] { return IconFlashing(CSmsService::kOutboxIcon); }, kSendGuard));
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderNotSent) == 1; }, kSendGuard));
    EXPECT_TRUE(host.PumpUntil([] { return IconIndex(CSmsService::kOutboxIcon) < 0; }))
        << "the Outbox is empty";
    EXPECT_EQ(Count(kSmsFolderOutbox), 0u);
    EXPECT_EQ(Count(kSmsFolderSent), 0u);
    EXPECT_EQ(Occurrences(handheld.Sim().Log(), "<- AT+CMGS="), 3u);
    auto notSent = Items(kSmsFolderNotSent);
    ASSERT_EQ(notSent.size(), 1u);
    EXPECT_EQ(notSent[0]->m_nFlags, kSmsNotSent);
    EXPECT_EQ(notSent[0]->GetText(), CString(L"Nobody gets this"));
    const std::wstring notice = L"Message could not be sent and is placed in the Not Sent folder.";
    EXPECT_TRUE(host.PumpUntil([&] {
        for (const auto& box : host.Boxes())
            if (box.text == notice)
                return true;
        return false;
    }));
}

// Part 2 of 3 fails once: the next attempt sends parts 2 and 3 only, so the recipient gets
// part 1 once and Sent SMS holds the message once.
TEST_F(SmsHostTest, ARepeatedAttemptSendsOnlyThePartsNotYetSent) {
    textwell::SetClockScale(0.5);
    Start(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\MessageWriter]\n"
          L"\"ResendTimes\"=dword:1\n");
    const CString text(std::wstring(400, L'x').c_str());
    Compose(L"+46701112233", text);
    ASSERT_TRUE(host.PumpUntil(
        [&] { return handheld.Sim().Log().find("sent reference") != std::string::npos; },
        kSendGuard))
        << Count(kSmsFolderOutbox) << " queued, " << Count(kSmsFolderNotSent) << " not sent";
    FailSends(true, 140, 170);
    ASSERT_TRUE(host.PumpUntil(
        [&] { return Occurrences(handheld.Sim().Log(), "<- AT+CMGS=") == 2; }, kSendGuard));
    FailSends(false);
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderOutbox) == 0; }, kSendGuard));
    const std::string log = handheld.Sim().Log();
    EXPECT_EQ(Occurrences(log, "sent reference"), 3u) << log;
    EXPECT_EQ(Occurrences(log, "<- AT+CMGS="), 4u);
    auto sent = Items(kSmsFolderSent);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]->m_parts.size(), 3u);
    EXPECT_EQ(sent[0]->GetText(), text);
    EXPECT_EQ(Count(kSmsFolderNotSent), 0u);
}

// The host killed (-9) between two parts of a message it sends: the next start synchronises,
// then sends the parts still queued, and only those; the Sent message is whole.
TEST_F(SmsHostTest, TheOutboxSurvivesAKilledHost) {
    if (HostStartedInThisProcess())
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    HostStartedInThisProcess() = true;
    const CString text(std::wstring(400, L'k').c_str());
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The first run, in a process of its own: 20 s between parts.
        textwell::SetClockScale(5.0);
        host.Seed(kSettings);
        host.AnswerBoxesWith(IDYES);
        if (!host.Start(kPlugins) || !host.PumpUntil(LoggedOn, kLogonGuard))
            _exit(1);
        Compose(L"+46701112233", text);
        while (true)
            host.PumpUntil([] { return false; }, 1000);
    }
    // Killed once part 1 went out and left the queued message, waiting 20 s for part 2.
    bool partSent = false;
    {
        CSmsMessageStore store;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!partSent && std::chrono::steady_clock::now() < deadline) {
            for (const CString& id : store.ListHeads(kSmsFolderOutbox)) {
                std::unique_ptr<CSmsItem> item(store.GetItem(id));
                partSent = item && item->m_parts.size() == 3 && item->m_parts[0].pdu.IsEmpty();
            }
            if (!partSent)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(partSent) << handheld.Sim().Log();

    Start();
    ASSERT_TRUE(host.PumpUntil(
        [] { return Count(kSmsFolderOutbox) == 0 && Count(kSmsFolderSent) == 1; }, kSendGuard));
    const std::string log = handheld.Sim().Log();
    EXPECT_EQ(Occurrences(log, "sent reference"), 3u) << log;
    // Synchronised first, then sent.
    EXPECT_LT(log.rfind("AT+CPMS=?"), log.rfind("AT+CMGS="));
    auto sent = Items(kSmsFolderSent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetText(), text);
}

// A SIM with 3 of 20 slots used is read index by index up to the third message; a received
// message deleted while on line leaves the phone at once.
TEST_F(SmsHostTest, SynchronisationReadsUpToTheUsedCountAndDeletesOnLine) {
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(handheld.Sim().Ctl(std::string("sms text +46701112233 ") + text), "");
    Start();
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderReceived) == 3; }, kSendGuard));
    ASSERT_TRUE(host.PumpUntil([] { return !Sms()->IsBusy(); }));
    const std::string log = handheld.Sim().Log();
    EXPECT_NE(log.find("AT+CMGR=3"), std::string::npos);
    EXPECT_EQ(log.find("AT+CMGR=4"), std::string::npos) << "read past the used count";

    // Read during a synchronisation: no notice.
    EXPECT_NE(Strip().first, CString(L"SMS received from"));

    CSmsSubItemFolder* received = Sms()->GetDialogue()->GetFolder(kSmsFolderReceived);
    ASSERT_TRUE(host.PumpUntil([&] { return received->GetItemCount() == 3; }));
    CSmsItem* first = static_cast<CSmsItem*>(received->GetItem(0));
    const CString id = first->m_strKey;
    received->RunCommand(CSmsSubItemFolder::kDelete, {first});
    EXPECT_EQ(received->GetItemCount(), 2) << "hidden at once";
    ASSERT_TRUE(host.PumpUntil([&] {
        SmsPartRecord record;
        return !Sms()->GetStore().ReadRecord(id, record);
    }));
    const std::string stored = handheld.Sim().Ctl("get sms SM");
    EXPECT_EQ(Occurrences(stored, "\n"), 1u) << stored; // two left
}

// Messages arriving live: one notice on the phone display counting them, the tone for each at
// the profile's ring volume, none at volume 0; a click on the icon clears the notice.
TEST_F(SmsHostTest, TheNoticeCountsLiveMessagesAndTheToneFollowsTheRingVolume) {
    Start();
    WaitForStartSync(); // a message it reads raises no notice
    std::mutex lock;
    std::vector<platform::sound::PlaybackRecord> tones;
    struct Unobserve {
        ~Unobserve() { platform::sound::SetPlaybackObserver(nullptr); }
    } unobserve;
    platform::sound::SetPlaybackObserver([&](const platform::sound::PlaybackRecord& record) {
        std::scoped_lock guard(lock);
        tones.push_back(record);
    });
    const auto toneCount = [&] {
        std::scoped_lock guard(lock);
        return tones.size();
    };
    PhonePreferences* preferences = Phone()->GetPhonePreferences();
    const int profile = preferences->GetCurrentProfile();
    preferences->SetRingVolume(profile, 3);

    const char* texts[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(handheld.Sim().Ctl(std::string("sms text +46701112233 ") + texts[i]), "");
        ASSERT_TRUE(host.PumpUntil([&] { return Count(kSmsFolderReceived) == i + 1; }, kSendGuard));
        ASSERT_TRUE(host.PumpUntil([&] { return toneCount() == i + 1; }));
    }
    EXPECT_TRUE(host.PumpUntil([] { return Strip().first == CString(L"3 new SMS messages"); }))
        << platform::ToUtf8(Strip().first.GetString());
    EXPECT_EQ(Sms()->GetNoticeCount(), 3);
    EXPECT_GE(IconIndex(CSmsService::kNewSmsIcon), 0);
    {
        std::scoped_lock guard(lock);
        for (const auto& tone : tones) {
            EXPECT_EQ(tone.file, std::wstring(preferences->GetMessageTone().GetString()));
            EXPECT_EQ(tone.volume & 0xFFFF, 3u * CSmsService::kToneVolumeStep);
        }
    }

    preferences->SetRingVolume(profile, 0);
    ASSERT_EQ(handheld.Sim().Ctl("sms text +46701112233 four"), "");
    ASSERT_TRUE(host.PumpUntil([] { return Sms()->GetNoticeCount() == 4; }, kSendGuard));
    host.Pump();
    EXPECT_EQ(toneCount(), 3u) << "ring volume 0";

    COnUiIconClick click(CSmsService::kNewSmsIcon, false);
    CServiceManager::GetServiceManager()->Notify(click);
    host.Pump();
    EXPECT_EQ(Sms()->GetNoticeCount(), 0);
    EXPECT_LT(IconIndex(CSmsService::kNewSmsIcon), 0);
}

// A storage that cannot be selected leaves the listing incomplete: no clean-up erases the
// record of a deleted message then; the next complete synchronisation does.
TEST_F(SmsHostTest, AFailingStorageLeavesTheCleanUpForACompleteSynchronisation) {
    Start();
    WaitForStartSync();
    // A message the user deleted, whose phone copy is gone already.
    CSmsMessageStore& store = Sms()->GetStore();
    auto gone = Received(L"+46701112233", L"deleted by the user");
    SmsStoreRequest request;
    request.message = gone.get();
    request.folder = kSmsFolderReceived;
    request.flags = kSmsReceived;
    request.time = CTime::GetCurrentTime();
    request.storage = L"ME";
    ASSERT_EQ(store.AddMessage(request), CSmsMessageStore::kStoredNew);
    SmsPartRecord record;
    ASSERT_TRUE(store.FindByPdu(gone->m_pdu, record));
    record.onPhone = 0;
    ASSERT_TRUE(store.WriteRecord(record));

    const auto synchronise = [&] {
        const size_t before = Occurrences(handheld.Sim().Log(), "AT+CPMS=?");
        Sms()->GetDialogue()->StartSync(true, false);
        return host.PumpUntil(
            [&] {
                return Occurrences(handheld.Sim().Log(), "AT+CPMS=?") > before && !Sms()->IsBusy();
            },
            kSendGuard);
    };
    ASSERT_EQ(handheld.Sim().Ctl("reply AT+CPMS=\"ME\" \"+CMS ERROR: 302\""), "");
    ASSERT_TRUE(synchronise());
    EXPECT_FALSE(Sms()->GetDialogue()->SyncThread()->AllOk());
    EXPECT_TRUE(store.ReadRecord(record.id, record)) << "cleaned up after an incomplete read";

    ASSERT_EQ(handheld.Sim().Ctl("reply clear"), "");
    ASSERT_TRUE(synchronise());
    EXPECT_TRUE(Sms()->GetDialogue()->SyncThread()->AllOk());
    EXPECT_FALSE(store.ReadRecord(record.id, record));
}

// With an off-line session (the passive profile) a deleted received message is only hidden:
// nothing reaches the phone until the next synchronisation removes it there and erases the
// record.
TEST_F(SmsHostTest, OffLineADeletedMessageWaitsForTheNextSynchronisation) {
    for (const char* text : {"one", "two"})
        ASSERT_EQ(handheld.Sim().Ctl(std::string("sms text +46701112233 ") + text), "");
    Start();
    WaitForStartSync();
    ASSERT_EQ(Count(kSmsFolderReceived), 2u);
    Phone()->GetPhoneDlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
    host.Pump();
    ASSERT_TRUE(CSessionManager::GetManager()->GetSession(0)->isnclass(L"CGSMOffSession"));

    CSmsSubItemFolder* received = Sms()->GetDialogue()->GetFolder(kSmsFolderReceived);
    ASSERT_TRUE(host.PumpUntil([&] { return received->GetItemCount() == 2; }));
    CSmsItem* first = static_cast<CSmsItem*>(received->GetItem(0));
    const CString id = first->m_strKey;
    const size_t deletesBefore = Occurrences(handheld.Sim().Log(), "AT+CMGD=");
    received->RunCommand(CSmsSubItemFolder::kDelete, {first});
    EXPECT_EQ(received->GetItemCount(), 1) << "hidden at once";
    // Nothing goes to the phone now: the record waits, hidden.
    host.PumpUntil([] { return false; }, 1000);
    SmsPartRecord record;
    ASSERT_TRUE(Sms()->GetStore().ReadRecord(id, record));
    EXPECT_EQ(record.onPhone, 0);
    EXPECT_EQ(Occurrences(handheld.Sim().Log(), "AT+CMGD="), deletesBefore);

    // "Sync SMS" from the root's menu: the phone's copy goes, then the record.
    ASSERT_TRUE(Sms()->GetDialogue()->GetRoot()->OnCommand(nullptr, CSmsSubItemFolder::kSync, 0));
    ASSERT_TRUE(
        host.PumpUntil([&] { return !Sms()->GetStore().ReadRecord(id, record); }, kSendGuard))
        << handheld.Sim().Log();
    EXPECT_GT(Occurrences(handheld.Sim().Log(), "AT+CMGD="), deletesBefore);
    const std::string stored = handheld.Sim().Ctl("get sms SM");
    EXPECT_EQ(Occurrences(stored, "\n"), 0u) << stored; // one left
    EXPECT_EQ(received->GetItemCount(), 1);
}

// A store that cannot be opened keeps nothing: a message received live stays on the phone, the
// user is told of no new message the folders cannot show, and the strip says it was not stored.
TEST_F(SmsHostTest, AMessageTheStoreRefusedStaysOnThePhoneAndTheStripSaysSo) {
    std::filesystem::create_directories(handheld.Root() / "objectstore.db");
    Start();
    ASSERT_FALSE(Sms()->GetStore().IsOpen());
    // The strip settled on the network's name: the logon's own messages are through.
    ASSERT_TRUE(host.PumpUntil([] { return Strip().first == CString(L"Kestrune Mobile"); }));
    ASSERT_EQ(handheld.Sim().Ctl("sms text +46701112233 refused"), "");
    ASSERT_TRUE(host.PumpUntil(
        [&] { return handheld.Sim().Log().find("AT+CMGR") != std::string::npos; }, kSendGuard))
        << handheld.Sim().Log();
    ASSERT_TRUE(host.PumpUntil([] { return !Sms()->IsBusy(); }));
    host.Pump();
    EXPECT_EQ(Sms()->GetNoticeCount(), 0);
    EXPECT_LT(IconIndex(CSmsService::kNewSmsIcon), 0);
    // What the strip says instead: the message came and stays on the phone.
    EXPECT_TRUE(Sms()->NotStoredShown());
    EXPECT_EQ(Strip(), std::make_pair(CString(L"SMS not stored"), CString(L"+46701112233")));
    // The phone keeps it: no delete command went out.
    EXPECT_EQ(handheld.Sim().Log().find("AT+CMGD"), std::string::npos) << handheld.Sim().Log();
}

// A SIM filled to its total drops every new message: the phone strip says so until a deletion
// frees a slot.
TEST_F(SmsHostTest, AFullMessageMemoryShowsOnTheStripUntilADeletionFreesASlot) {
    const CString full(L"Message memory full");
    for (int i = 1; i <= 20; ++i) // the simulator's SIM holds 20
        ASSERT_EQ(handheld.Sim().Ctl("sms text +46701112233 m" + std::to_string(i)), "");
    Start();
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderReceived) == 20; }, kSendGuard));
    WaitForStartSync();
    ASSERT_TRUE(host.PumpUntil([&] { return Strip().first == full; }))
        << platform::ToUtf8(Strip().first.GetString());
    EXPECT_EQ(Strip().second, CString(L"Delete messages on the phone"));

    CSmsSubItemFolder* received = Sms()->GetDialogue()->GetFolder(kSmsFolderReceived);
    ASSERT_TRUE(host.PumpUntil([&] { return received->GetItemCount() == 20; }));
    received->RunCommand(CSmsSubItemFolder::kDelete,
                         {static_cast<CSmsItem*>(received->GetItem(0))});
    ASSERT_TRUE(host.PumpUntil([&] { return Strip().first != full; }, kSendGuard));
    EXPECT_NE(Strip().second, CString(L"Delete messages on the phone"));
}

// The host killed (-9) while it reads a new message the phone announced, 20 times: each
// message is in the store or still on the phone, never neither, so the next start has all.
// The phone is identified (no forced type): its unknown maker gives the generic dialect.
TEST_F(SmsHostTest, AHostKilledWhileReadingNewMessagesLosesNone) {
    if (HostStartedInThisProcess())
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    HostStartedInThisProcess() = true;
    const std::wstring identified =
        L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
        L"\"ForceDevice\"=dword:0\n";
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const size_t logons = Occurrences(handheld.Sim().Log(), "<- AT+CNMI=");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host.Seed(kSettings + identified);
            host.AnswerBoxesWith(IDYES);
            if (!host.Start(kPlugins) || !host.PumpUntil(LoggedOn, kLogonGuard))
                _exit(1);
            while (true)
                host.PumpUntil([] { return false; }, 1000);
        }
        const auto until = [&](auto done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done();
        };
        EXPECT_TRUE(until([&] {
            return Occurrences(handheld.Sim().Log(), "<- AT+CNMI=") > logons;
        })) << "the host logged on";
        const size_t reads = Occurrences(handheld.Sim().Log(), "<- AT+CMGR=");
        ASSERT_EQ(handheld.Sim().Ctl("sms text +46701112233 k" + std::to_string(round)), "");
        // The phone's notice was read: the store write is on its way.
        EXPECT_TRUE(
            until([&] { return Occurrences(handheld.Sim().Log(), "<- AT+CMGR=") > reads; }));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }

    Start(identified);
    WaitForStartSync();
    EXPECT_NE(handheld.Sim().Log().find("<- AT+CNMI=1,1,0,0,0"), std::string::npos);
    ASSERT_TRUE(host.PumpUntil([] { return Count(kSmsFolderReceived) == kRounds; }, kSendGuard))
        << Count(kSmsFolderReceived) << " of " << kRounds;
    std::set<std::wstring> texts;
    for (const auto& item : Items(kSmsFolderReceived))
        texts.insert(item->GetText().GetString());
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(texts.count(L"k" + std::to_wstring(round)), 1u) << round;
}
