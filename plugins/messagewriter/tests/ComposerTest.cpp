// The composer in the real host with the GSM engine's session: recipients split into events,
// text-mode pieces, the part-count questions, formatting carried to the SMS plug-in, and no
// session at all. A recording GSM service stands where the SMS plug-in receives COnSmsSend.

#include "host/tests/HostTestSupport.h"

#include "plugins/messagewriter/MessageWriterService.h"

#include "framework/ServiceManager.h"
#include "gsm/EmsItem.h"
#include "gsm/EmsMessage.h"
#include "gsm/GSMOffSession.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmBaseService.h"
#include "gsm/SessionManager.h"

#include <memory>
#include <string>

using namespace hosttest;

namespace {

// What a test needs from one event, copied into strings of its own so that it does not depend on
// how long the message lives.
struct Sent {
    std::wstring to;
    std::wstring text;
    int formats = 0;
    bool boldFirst = false;
};

class RecordingSmsService : public CGsmBaseService {
public:
    // The vector is borrowed from the fixture and has to outlive the service, which writes to it
    // on every event.
    explicit RecordingSmsService(std::vector<Sent>* sent) : sent(sent) {}
    const wchar_t* getnclassname() const override { return L"CRecordingSms"; }
    PRIO OnSmsSendPrio(COnSmsSend&) override { return 1; }
    void OnSmsSend(COnSmsSend& event) override {
        CEmsMessage* message = event.m_pMessage;
        Sent entry{std::wstring(message->m_address.View()), std::wstring(message->m_text.View())};
        // Items of other kinds fail the cast and are not counted. The bold mark stays set once a
        // bold format starting at position 0 has been seen, whatever follows it.
        for (int i = 0; i < message->m_items.GetSize(); ++i)
            if (auto* format = dynamic_cast<CEmsFormatText*>(message->m_items[i])) {
                ++entry.formats;
                entry.boldFirst = entry.boldFirst || (format->GetPos() == 0 && format->m_bold);
            }
        sent->push_back(entry);
    }
    std::vector<Sent>* sent;
};

class ComposerTest : public InProcessHostTest {
protected:
    void SetUp() override {
        InProcessHostTest::SetUp();
        Seed(ServicesText({{L"50", L"Quillpad.dll"}}));
        // The host has to run first: the service manager, the composer's service and its dialogue
        // are looked up in it below.
        ASSERT_TRUE(Start());
        CServiceManager* services = CServiceManager::GetServiceManager();
        writer =
            static_cast<CMessageWriterService*>(services->GetService(L"CMessageWriterService"));
        ASSERT_NE(writer, nullptr);
        services->AddService(new RecordingSmsService(&sent), nullptr);
        preferences.m_dwSMSMode = 0;
        gsmpref = &preferences;
        session = new CGSMOffSession(false);
        // The session must get index 0, because the removals in TearDown and in the test without a
        // session use that index.
        ASSERT_EQ(sessions.AddSession(session), 0);
        composer = writer->GetDialogue();
        // The lambda reads the fixture's answer when a box comes up, so a test can change it
        // between two sends. Null texts are recorded as empty strings.
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT) {
            boxes.push_back({text ? text : L"", caption ? caption : L"", 0});
            return answer;
        });
    }
    void TearDown() override {
        // The test without a session has already removed it, so there this call meets an empty
        // manager.
        delete sessions.RemoveSession(0);
        // The global points into the fixture, so it is cleared before the fixture's preferences go
        // away.
        gsmpref = nullptr;
        InProcessHostTest::TearDown();
    }
    void Compose(const wchar_t* to, const CString& body) {
        // A failed assertion here returns from this helper, not from the test that called it.
        ASSERT_TRUE(composer->SetMessage(to, L"", body, false, false));
    }
    void Send() {
        // Sends the command of the send button straight to the composer. The pump afterwards
        // delivers whatever the send has posted, so the checks see the finished state.
        composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
        platform::ui::PumpMessages();
    }
    CString Recipients() {
        CString text;
        composer->GetRecipients()->GetWindowText(text);
        return text;
    }

    CSessionManager sessions;
    GSMPreferences preferences;
    CGSMOffSession* session = nullptr;
    CMessageWriterService* writer = nullptr;
    CMessageWriterDlg* composer = nullptr;
    std::vector<Sent> sent;
    int answer = IDYES;
};

// Keeps the order of arrival and repeated numbers, so a comparison checks both as well as the
// recipients themselves.
std::vector<std::wstring> SentTo(const std::vector<Sent>& sent) {
    std::vector<std::wstring> to;
    for (const Sent& entry : sent)
        to.push_back(entry.to);
    return to;
}

} // namespace

TEST(ComposerRules, RecipientsSplitOnCommasAndSemicolonsKeepingDuplicates) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> entries;
    } cases[] = {
        {L"123; 456, ", {L"123", L"456"}},
        {L";;", {}},
        {L"  ", {}},
        {L"+4670 1, +4670 1;x", {L"+4670 1", L"+4670 1", L"x"}},
        {L"one", {L"one"}},
    };
    // Empty entries are dropped and blanks around an entry are trimmed, but a blank inside a
    // number stays: "+4670 1, +4670 1;x" gives three entries, the first two equal.
    for (const auto& c : cases) {
        std::vector<std::wstring> entries;
        for (const CString& entry : CMessageWriterDlg::SplitRecipients(c.text))
            entries.emplace_back(entry.View());
        EXPECT_EQ(entries, c.entries) << platform::ToUtf8(c.text);
    }
}

TEST(ComposerRules, TextPiecesNeverEndInsideASurrogatePair) {
    const CString plain(std::wstring(400, L'a').c_str());
    std::vector<int> lengths;
    for (const CString& piece : CMessageWriterDlg::TextPieces(plain))
        lengths.push_back(piece.GetLength());
    // A body of 400 is cut as 160 + 160 + 80, the last piece taking what is left.
    EXPECT_EQ(lengths, (std::vector<int>{160, 160, 80}));

    // 159 units and then a character of two: it opens the next piece.
    const CString mixed((std::wstring(159, L'b') + L"\x1F600" + L"cd").c_str());
    // The text is 159 + 2 + 2 = 163 units long. A cut at 160 would part the two halves of the
    // character, so the first piece stops at 159 and the second holds the other 4.
    const auto pieces = CMessageWriterDlg::TextPieces(mixed);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].GetLength(), 159);
    // The literal is split in two because "c" and "d" are hex digits and would otherwise be read
    // as part of the escape.
    EXPECT_EQ(pieces[1], CString(L"\x1F600"
                                 L"cd"));
}

TEST_F(ComposerTest, EveryRecipientGetsOneEventAndTheComposerEmpties) {
    Compose(L"123; 456, ", L"Hello");
    Send();
    EXPECT_EQ(SentTo(sent), (std::vector<std::wstring>{L"123", L"456"}));
    EXPECT_EQ(sent[0].text, L"Hello");
    EXPECT_TRUE(composer->IsEmpty());
    EXPECT_TRUE(composer->IsReady());

    // The first send's events are dropped, so an empty list now shows that separators alone raise
    // nothing. The recipients' text also stays for the user to correct.
    sent.clear();
    Compose(L";;", L"Hello");
    Send();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(Recipients(), CString(L";;"));
}

TEST_F(ComposerTest, TextModeSendsPiecesOf160ToEachRecipient) {
    preferences.m_dwSMSMode = 1;
    Compose(L"111;222", CString(std::wstring(400, L'x').c_str()));
    Send();
    // A body of 400 makes three pieces, and two recipients make six events. The first recipient
    // gets all its pieces before the second gets one.
    ASSERT_EQ(sent.size(), 6u);
    std::vector<std::pair<std::wstring, std::size_t>> got;
    for (const Sent& entry : sent)
        got.push_back({entry.to, entry.text.size()});
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, std::size_t>>{{L"111", 160},
                                                                      {L"111", 160},
                                                                      {L"111", 80},
                                                                      {L"222", 160},
                                                                      {L"222", 160},
                                                                      {L"222", 80}}));
}

TEST_F(ComposerTest, SevenPartsAreRefusedWithConfirmAndHandedOnWithout) {
    // Six parts of 153 hold 918 characters, so these 938 need a seventh.
    const CString longText(std::wstring(153 * 6 + 20, L'y').c_str());
    Compose(L"555", longText);
    Send();
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(L"more then 6 concatenated parts"), std::wstring::npos);
    EXPECT_EQ(boxes.back().caption, L"    ");
    EXPECT_EQ(composer->GetBody()->GetText(), longText);
    EXPECT_TRUE(composer->GetBody()->IsWindowEnabled());

    // With the question switched off the same body, still in the composer, goes out as one event
    // with its full text; splitting it is left to the receiver.
    writer->GetPreferences()->SendConfirm = false;
    Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text.size(), static_cast<std::size_t>(longText.GetLength()));
    writer->GetPreferences()->SendConfirm = true;
}

TEST_F(ComposerTest, CancellingThePartQuestionKeepsEverythingAndReenables) {
    // 200 characters are more than the 160 of a single message and fit in two parts of 153, which
    // hold 306.
    const CString twoParts(std::wstring(200, L'z').c_str());
    Compose(L"777", twoParts);
    answer = IDNO;
    Send();
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, L"2 SMS will be sent to every recipiant. Continue?");
    EXPECT_EQ(Recipients(), CString(L"777"));
    EXPECT_EQ(composer->GetBody()->GetText(), twoParts);
    EXPECT_TRUE(composer->IsReady());
    EXPECT_TRUE(composer->GetBody()->IsWindowEnabled());
    EXPECT_TRUE(composer->GetRecipients()->IsWindowEnabled());
    // The second send composes nothing again, so it succeeds only if the cancelled one left the
    // recipients, the body and the controls usable.
    answer = IDYES;
    Send();
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ComposerTest, FormattingTravelsWithTheMessage) {
    Compose(L"999", L"bold\r\n\r\n");
    // The run covers the four letters. The two closing line breaks are cut from the text, and the
    // format must still arrive as a single item from position 0.
    composer->GetBody()->SetFont(0, 4, CPPRichInk::kBold, false);
    Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, L"bold");
    EXPECT_EQ(sent[0].formats, 1);
    EXPECT_TRUE(sent[0].boldFirst);
}

TEST_F(ComposerTest, WithoutASessionNothingIsRaisedAndTheMessageStays) {
    // Removed after SetUp has built everything, so the composer finds no session at the moment of
    // sending.
    delete sessions.RemoveSession(0);
    Compose(L"123", L"kept");
    Send();
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, L"Error");
    EXPECT_EQ(Recipients(), CString(L"123"));
    EXPECT_EQ(composer->GetBody()->GetText(), CString(L"kept"));
    EXPECT_TRUE(composer->GetBody()->IsWindowEnabled());
    EXPECT_TRUE(composer->IsReady());
}

TEST_F(ComposerTest, CounterAndEditButtonsFollowTheBody) {
    Compose(L"", L"abc\r\n");
    // The closing line break is not counted: the body has five units and the counter shows 3.
    EXPECT_EQ(composer->GetCounterText(), CString(L"3"));
    EXPECT_FALSE(composer->GetButton(CMessageWriterDlg::kCopyId)->IsActive());
    composer->GetBody()->SetFocus();
    composer->GetBody()->SetSel(0, 2);
    // A selection made by code brings no mouse message, so the button-up that ends a real
    // selection is sent by hand before the buttons are checked.
    composer->SendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(composer->GetButton(CMessageWriterDlg::kCopyId)->IsActive());
    EXPECT_TRUE(composer->GetButton(CMessageWriterDlg::kCutId)->IsActive());
    EXPECT_FALSE(composer->IsEmpty());
    // "Discard changes?": No keeps the text, Yes empties the composer.
    answer = IDNO;
    EXPECT_FALSE(composer->AskClear());
    EXPECT_EQ(composer->GetBody()->GetText(), CString(L"abc\r\n"));
    answer = IDYES;
    EXPECT_TRUE(composer->AskClear());
    EXPECT_TRUE(composer->IsEmpty());
}
