// A message typed in the composer reaches the phone simulator: the GSM engine logged on to
// the simulator, and a stand-in of the SMS plug-in that hands every COnSmsSend to the session
// at once. The phone's last SMS-SUBMIT is decoded to see the recipient, the text and the bold
// run the body carried.

#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterPref.h"

#include "gsm/EmsItem.h"
#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/tests/SessionFixture.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

namespace simulator_send_test {

using gsm::testing::PumpUntil;

namespace {

// Stands where the SMS plug-in hears the composer: sends each message through the session.
class SubmittingSmsService : public CGsmBaseService {
public:
    const wchar_t* getnclassname() const override { return L"CSubmittingSms"; }
    PRIO OnSmsSendPrio(COnSmsSend&) override { return 1; }
    // Counts arrivals and accepted messages apart, so a test can tell a composer that sent nothing
    // from a session that refused the message. With no GSM session the cast gives null and only
    // `handed` grows.
    void OnSmsSend(COnSmsSend& event) override {
        ++handed;
        CSessionBase* session = CSessionManager::GetManager()->GetSession(0);
        if (auto* gsm = dynamic_cast<CGSMSession*>(session); gsm && gsm->SendEms(*event.m_pMessage))
            ++submitted;
    }
    int handed = 0;
    int submitted = 0;
};

} // namespace

class SimulatorSendTest : public gsm::testing::SessionFixture {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        SessionFixture::SetUp();
        // A failed ASSERT in the base's SetUp leaves only that function, so the failure has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        pref = new MessageWriterPref;
        services->RegisterPreference(pref);
        sms = new SubmittingSmsService;
        services->AddService(sms, nullptr);
        ASSERT_NE(LoggedOn(), nullptr);
        ASSERT_TRUE(frame.CreateEx(0, nullptr, L"composer", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194,
                                   nullptr, nullptr));
        composer = new CMessageWriterDlg;
        ASSERT_TRUE(composer->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194),
                                     &frame, 0xE901));
        composer->OnInitialUpdate();
        // Questions are answered with Yes at once; a box that waited for a user would hang the
        // test.
        platform::ui::SetMessageBoxAutoAnswer([](LPCTSTR, LPCTSTR, UINT) { return IDYES; });
    }
    void TearDown() override {
        platform::ui::SetMessageBoxAutoAnswer(0);
        // The frame has no window if SetUp stopped early. Destroying it takes the composer's child
        // window along, before the base takes the session down.
        if (frame.m_hWnd)
            frame.DestroyWindow();
        SessionFixture::TearDown();
    }

    MessageWriterPref* pref = nullptr; // the service manager's
    SubmittingSmsService* sms = nullptr;
    CWnd frame;
    CMessageWriterDlg* composer = nullptr;
};

TEST_F(SimulatorSendTest, ATypedBoldWordReachesThePhoneWithItsFormatting) {
    ASSERT_TRUE(
        composer->SetMessage(L"+46709876543", L"", L"Hello bold world\r\n\r\n", false, false));
    // The range is start and end, not start and length: "Hello " takes positions 0 to 5, "bold" 6
    // to 9, so the run is 6 up to 10 and is decoded below as position 6, length 4.
    composer->GetBody()->SetFont(6, 10, CPPRichInk::kBold, false);
    // The phone's last message before the send, to prove afterwards that a new one arrived.
    const std::string before = Sim().Ctl("get sent");
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
    // The message may be handed over after the command returns, so the queue is pumped until the
    // service has it.
    ASSERT_TRUE(PumpUntil([&] { return sms->handed == 1; }));
    EXPECT_EQ(sms->submitted, 1);
    EXPECT_TRUE(composer->IsEmpty());
    EXPECT_EQ(recorder->Only({"SmsSent"}).size(), 1u);

    const std::string submit = Sim().Ctl("get sent");
    ASSERT_NE(submit, before);
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    CSmsOut sent;
    ASSERT_TRUE(sent.Extract(CString(L"00") + CString(submit.c_str()), &manager));
    // The blank lines typed at the end are not sent.
    EXPECT_EQ(sent.m_text, CString(L"Hello bold world"));
    // Searched without the plus, so the check does not depend on how the decoded address shows an
    // international number.
    EXPECT_NE(sent.m_address.Find(L"46709876543"), -1);
    int bold = 0;
    for (int i = 0; i < sent.m_items.GetSize(); ++i)
        if (auto* format = dynamic_cast<CEmsFormatText*>(sent.m_items[i])) {
            EXPECT_EQ(format->GetPos(), 6);
            EXPECT_EQ(format->GetLength(), 4);
            EXPECT_TRUE(format->m_bold);
            ++bold;
        }
    EXPECT_EQ(bold, 1) << submit;
}

// The Unicode preference is left at its default of false, so the choice of alphabet must come from
// the text itself.
TEST_F(SimulatorSendTest, TextThe7BitAlphabetCannotCarryGoesAsUcs2WithoutTheOption) {
    const CString text = L"Привет! Ελλάδα 你好";
    ASSERT_TRUE(composer->SetMessage(L"+46709876543", L"", text, false, false));
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
    ASSERT_TRUE(PumpUntil([&] { return sms->handed == 1; }));
    EXPECT_EQ(sms->submitted, 1);
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    CSmsOut sent;
    ASSERT_TRUE(sent.Extract(CString(L"00") + CString(Sim().Ctl("get sent").c_str()), &manager));
    // Data coding 8 is UCS-2 in the GSM standard.
    EXPECT_EQ(sent.m_dataCoding, 8);
    EXPECT_EQ(sent.m_text, text);
}

TEST_F(SimulatorSendTest, ARecipientThatIsNoNumberStopsTheSendAndIsNamed) {
    // Static, so that the lambda can use it without a capture; cleared because it would keep its
    // text if the test were repeated.
    static std::wstring shown;
    shown.clear();
    platform::ui::SetMessageBoxAutoAnswer([](LPCTSTR message, LPCTSTR, UINT) {
        shown = message;
        return IDOK;
    });
    ASSERT_TRUE(composer->SetMessage(L"abc;;12#", L"", L"hello", false, false));
    const std::string before = Sim().Ctl("get sent");
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
    // Anything wrongly queued gets its chance to arrive before the counts are checked.
    platform::ui::PumpMessages();
    EXPECT_EQ(sms->handed, 0);
    EXPECT_EQ(Sim().Ctl("get sent"), before);
    EXPECT_NE(shown.find(L"\"abc\""), std::wstring::npos) << platform::ToUtf8(shown);
    EXPECT_FALSE(composer->IsEmpty()) << "the message stays for a mend";

    // Mended, the empty entry between the semicolons is skipped and the number gets it.
    ASSERT_TRUE(composer->SetMessage(L"+46701;;12#", L"", L"hello", false, false));
    composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
    // Nothing was handed over before, so 2 means one message for each real entry, "+46701" and
    // "12#".
    ASSERT_TRUE(PumpUntil([&] { return sms->handed == 2; }));
}

} // namespace simulator_send_test
