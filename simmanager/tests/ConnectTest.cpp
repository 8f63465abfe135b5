// Connecting to the phone: the first start asks for the port, the lists and counters fill from
// both phone books, a cancel leaves the program disconnected (and a cancelled "GSM Device" as it
// was), limits the phone did not report change no size, and the column headers sort.

#include "CardvaleTestSupport.h"

#include "simmanager/ConnectionDlg.h"
#include "simmanager/SimResources.h"

using namespace cardvaletest;

namespace {

const std::string kEntries = "entry SM 1 +46701111111 145 \"Bertil\"\n"
                             "entry SM 2 0702222222 129 \"anna\"\n"
                             "entry ME 1 +46703333333 145 \"Cecilia\"\n";

// This file's own suite, so that its cases can be run apart from the other files' ones.
class ConnectTest : public CardvaleTest {};

} // namespace

TEST_F(ConnectTest, AConfiguredPortFillsTheListsAndCounters) {
    StartPhone("t68", kEntries);
    Seed(SettingsText(L"COM1:"));
    OpenConnected();
    ASSERT_TRUE(View().IsDeviceOpen());
    const auto& entries = View().Entries();
    ASSERT_EQ(entries.size(), 3u);
    // Sorted by name, case ignored.
    EXPECT_EQ(entries[0]->m_strName, L"anna");
    EXPECT_EQ(entries[1]->m_strName, L"Bertil");
    EXPECT_EQ(entries[2]->m_strName, L"Cecilia");
    EXPECT_EQ(entries[2]->m_memoryType, MEMORYTYPE_PHONE);
    EXPECT_EQ(View().List().GetItemCount(), 3);
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 2/250");
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_PHONE), L"Phone: 1/500");
    // The phone's limits are trusted: they became the sizes.
    EXPECT_EQ(View().Settings().SIMNameSize, 18);
    EXPECT_EQ(View().Settings().SIMNumberSize, 40);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Tracing to file."});
    platform::ui::PumpMessages();
    // Beside the test's own device root: parallel runs never share the file.
    platform::ui::SaveScreenshot((Root() / "cardvale-connected.png").string().c_str());

    // The number column sorts ascending, then descending; the name column ascending again.
    View().HeaderClick(1);
    EXPECT_EQ(entries[0]->m_strNumber, L"+46701111111");
    View().HeaderClick(1);
    EXPECT_EQ(entries[0]->m_strNumber, L"0702222222");
    View().HeaderClick(0);
    EXPECT_EQ(entries[0]->m_strName, L"anna");
}

TEST_F(ConnectTest, AFirstStartAsksForThePortAndSavesTheChoice) {
    StartPhone("t68", kEntries);
    CString prompt;
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        auto& connection = dynamic_cast<CConnectionDlg&>(dialog);
        dialog.GetDlgItemText(cardvale::IDC_PROMPT, prompt);
        const int row = connection.FindPortRow(L"COM1:");
        ASSERT_GE(row, 0);
        connection.Ports().SetCurSel(row);
        Press(dialog, IDOK);
    });
    OpenConnected();
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(prompt, L"Where is the GSM device?");
    EXPECT_EQ(View().Entries().size(), 3u);

    CProgramSettings saved;
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ComPort, L"COM1:");
    EXPECT_NE(saved.TapiDevice, L"None");
    EXPECT_EQ(saved.Speed, 9600u);
    EXPECT_TRUE(saved.ShowSim && saved.ShowPhone && saved.ShowContacts && saved.UseDefault);
}

TEST_F(ConnectTest, ACancelledFirstStartLeavesTheProgramDisconnected) {
    StartPhone("t68", kEntries);
    ScriptedDialogs dialogs;
    dialogs.Add([](CDialog& dialog) { Press(dialog, IDCANCEL); });
    OpenConnected();
    EXPECT_FALSE(View().IsDeviceOpen());
    EXPECT_TRUE(View().Entries().empty());
    EXPECT_EQ(View().List().GetItemCount(), 0);
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 0/0");
    EXPECT_TRUE(View().IsCommandEnabled(CPhonebookView::ID_CONNECT));
    EXPECT_FALSE(View().IsCommandEnabled(CPhonebookView::ID_NEW));
    // Options while disconnected asks no extractor for anything.
    EXPECT_EQ(View().FindFreeIndex(MEMORYTYPE_SIM), CPhonebookView::kNoFreeIndex);
}

TEST_F(ConnectTest, AWrongPortAsksAgainUntilCancelled) {
    StartPhone("t68", kEntries);
    Seed(SettingsText(L"COM7:"));
    std::vector<CString> prompts;
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        CString prompt;
        dialog.GetDlgItemText(cardvale::IDC_PROMPT, prompt);
        prompts.push_back(prompt);
        Press(dialog, IDCANCEL);
    });
    OpenConnected();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], L"Cannot find GSM device.");
    EXPECT_FALSE(View().IsDeviceOpen());
    EXPECT_TRUE(View().Settings().ComPort.IsEmpty());
}

TEST_F(ConnectTest, LimitsThePhoneDidNotReportLeaveTheSizesAsTheyWere) {
    StartPhone("t68", kEntries);
    // The phone lists its range but no lengths: nothing was read for either phone book.
    ASSERT_EQ(handheld.Sim().Ctl("reply AT+CPBR=? \"+CPBR: (1-250)\\rOK\""), "");
    Seed(SettingsText(L"COM1:"));
    OpenConnected();
    ASSERT_TRUE(View().IsDeviceOpen());
    ASSERT_EQ(View().Entries().size(), 3u);
    const CProgramSettings& settings = View().Settings();
    EXPECT_TRUE(settings.UseDefault);
    for (int size : {settings.SIMNameSize, settings.SIMNumberSize, settings.PhoneNameSize,
                     settings.PhoneNumberSize})
        EXPECT_EQ(size, 20);
    // The sizes dialog's "trust" choice takes only what was read, too.
    CProgramSettings chosen = settings;
    const int reported[4] = {0, 40, 0, 0};
    TakeReportedLimits(chosen, reported);
    EXPECT_EQ(chosen.PhoneNameSize, 20);
    EXPECT_EQ(chosen.PhoneNumberSize, 40);
}

TEST_F(ConnectTest, CancellingGsmDeviceChangesNothing) {
    StartPhone("t68", kEntries);
    Seed(SettingsText(L"COM1:"));
    OpenConnected();
    ASSERT_TRUE(View().IsDeviceOpen());
    ASSERT_EQ(View().Entries().size(), 3u);
    int asked = 0;
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        ++asked;
        Press(dialog, IDCANCEL);
    });
    Command(CPhonebookView::ID_GSM_DEVICE);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(View().IsDeviceOpen());
    EXPECT_EQ(View().Entries().size(), 3u);
    EXPECT_EQ(View().List().GetItemCount(), 3);
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 2/250");
    EXPECT_EQ(View().Settings().ComPort, L"COM1:");
    EXPECT_TRUE(View().IsCommandEnabled(CPhonebookView::ID_DISCONNECT));
}

TEST_F(ConnectTest, TheSimulatedPortFillsBothListsWithoutAPhone) {
    Seed(SettingsText(L"99"));
    OpenConnected();
    EXPECT_FALSE(View().IsDeviceOpen());
    // Connected all the same: Disconnect is offered, Connect is not.
    EXPECT_FALSE(View().IsCommandEnabled(CPhonebookView::ID_CONNECT));
    EXPECT_TRUE(View().IsCommandEnabled(CPhonebookView::ID_DISCONNECT));
    const auto& entries = View().Entries();
    ASSERT_FALSE(entries.empty());
    const auto sim = std::count_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e->m_memoryType == MEMORYTYPE_SIM; });
    EXPECT_GT(sim, 0);
    EXPECT_LT(sim, static_cast<long>(entries.size()));
    Command(CPhonebookView::ID_DISCONNECT);
    EXPECT_TRUE(View().Entries().empty());
    EXPECT_TRUE(View().IsCommandEnabled(CPhonebookView::ID_CONNECT));
    EXPECT_FALSE(View().IsCommandEnabled(CPhonebookView::ID_DISCONNECT));
}
