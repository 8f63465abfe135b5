// PIN and PUK logons through the phone's dialogs, answered by what a user types: a wrong PIN
// asked again, a cancelled prompt ending the logon, mismatching new PINs refused.

#include "PhoneHostFixture.h"

#include "plugins/phone/PhoneResources.h"

#include "platform/controls/Static.h"
#include "platform/ui/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <deque>
#include <functional>

using namespace phonetest;

namespace {

// What the user does in the next prompt whose title ends with `title`.
struct Answer {
    std::wstring title; // " - PIN" or " - PUK"
    std::vector<std::pair<UINT, std::wstring>> fields;
    UINT button;     // IDOK or IDCANCEL; 0 for none
    UINT untick = 0; // a check box to clear first
    // Runs inside the prompt's modal loop before the button, as a message arriving there would.
    std::function<void()> during = {};
};

std::deque<Answer> answers;
std::vector<std::wstring> prompts;

BOOL CALLBACK FindPrompt(HWND window, LPARAM found) {
    wchar_t title[128] = {};
    GetWindowText(window, title, 128);
    const std::wstring text = title;
    if (!answers.empty() && text.size() >= answers.front().title.size() &&
        text.compare(text.size() - answers.front().title.size(), std::wstring::npos,
                     answers.front().title) == 0 &&
        IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs in the prompt's own modal loop, as a user's taps would arrive there.
void CALLBACK AnswerPrompt(HWND, UINT, UINT_PTR, DWORD) {
    HWND prompt = nullptr;
    EnumWindows(&FindPrompt, reinterpret_cast<LPARAM>(&prompt));
    if (prompt == nullptr)
        return;
    const Answer answer = answers.front();
    answers.pop_front();
    wchar_t title[128] = {};
    GetWindowText(prompt, title, 128);
    prompts.push_back(title);
    for (const auto& [id, text] : answer.fields)
        SetDlgItemText(prompt, static_cast<int>(id), text.c_str());
    if (answer.untick != 0)
        CheckDlgButton(prompt, static_cast<int>(answer.untick), BST_UNCHECKED);
    if (answer.during)
        answer.during();
    if (answer.button != 0)
        PostMessage(prompt, WM_COMMAND, answer.button, 0);
}

class PhoneSecurityTest : public PhoneHostTest {
protected:
    void SetUp() override {
        answers.clear();
        prompts.clear();
        PhoneHostTest::SetUp();
        timer = SetTimer(nullptr, 0, 50, &AnswerPrompt);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        PhoneHostTest::TearDown();
    }
    UINT_PTR timer = 0;
};

class PhonePinTest : public PhoneSecurityTest {
protected:
    std::string SimState() const override { return "sim = SIM PIN\npin = 1234\n"; }
};

TEST_F(PhonePinTest, AWrongPinIsAskedAgainAndTheRightOneLogsOn) {
    answers = {{L" - PIN", {{dialmere::IDC_PIN_EDIT, L"0000"}}, IDOK},
               {L" - PIN", {{dialmere::IDC_PIN_EDIT, L"1234"}}, IDOK}};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_NE(Sim().Log().find("AT+CPIN=\"0000\""), std::string::npos);
    EXPECT_NE(Sim().Log().find("AT+CPIN=\"1234\""), std::string::npos);
}

TEST_F(PhonePinTest, AnEmptyPinIsRefusedInTheDialogAndCancelEndsTheLogon) {
    answers = {{L" - PIN", {{dialmere::IDC_PIN_EDIT, L""}}, IDOK}, {L" - PIN", {}, IDCANCEL}};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return answers.empty(); }));
    EXPECT_EQ(prompts.size(), 2u) << "the empty PIN kept the same prompt open";
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(boxes.begin(), boxes.end(), [](const Box& box) {
            return box.text == L"The PIN must not be empty!";
        });
    }));
    EXPECT_TRUE(Shows(L"Offline", L"Not ready"));
    EXPECT_EQ(Sim().Log().find("AT+CPIN=\""), std::string::npos) << "no PIN was sent";
}

// The logon stopped while its PIN prompt waits (the phone closing, the profile changing: the
// stop runs inside the prompt's own loop): the prompt ends as cancelled at once, the logon
// thread is not left waiting for it, and no PIN reaches the phone.
TEST_F(PhonePinTest, StoppingTheLogonEndsItsOpenPinPromptAsCancelled) {
    bool stopped = false;
    answers = {{L" - PIN", {{dialmere::IDC_PIN_EDIT, L"1234"}}, 0, 0, [&] {
                    Dlg()->KillDeviceInit();
                    stopped = true;
                }}};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return stopped; }));
    EXPECT_EQ(prompts.size(), 1u);
    HWND open = nullptr;
    answers = {{L" - PIN", {}, IDCANCEL}};
    EnumWindows(&FindPrompt, reinterpret_cast<LPARAM>(&open));
    EXPECT_EQ(open, nullptr) << "the prompt is still open";
    EXPECT_EQ(Sim().Log().find("AT+CPIN=\""), std::string::npos) << "a PIN was sent";

    // A new logon asks again and goes through.
    answers = {{L" - PIN", {{dialmere::IDC_PIN_EDIT, L"1234"}}, IDOK}};
    Dlg()->StartWhenConfigured();
    ASSERT_TRUE(LoggedOn());
    EXPECT_EQ(prompts.size(), 2u);
}

class PhonePukTest : public PhoneSecurityTest {
protected:
    std::string SimState() const override { return "sim = SIM PUK\npuk = 12345678\n"; }
};

TEST_F(PhonePukTest, MismatchingNewPinsAreRefusedThenThePukUnblocks) {
    answers = {
        {L" - PUK",
         {{dialmere::IDC_PUK_EDIT, L"12345678"},
          {dialmere::IDC_PUK_NEWPIN_EDIT, L"4321"},
          {dialmere::IDC_PUK_REENTER_EDIT, L"4322"}},
         IDOK},
        {L" - PUK",
         {{dialmere::IDC_PUK_NEWPIN_EDIT, L"4321"}, {dialmere::IDC_PUK_REENTER_EDIT, L"4321"}},
         IDOK}};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const Box& box) {
        return box.text == L"The PINs are not identical, try again!";
    }));
    // The typed PUK stayed in its field through the refusal.
    EXPECT_NE(Sim().Log().find("AT+CPIN=\"12345678\",\"4321\""), std::string::npos);
}

class PhoneTipsTest : public PhoneSecurityTest {
protected:
    std::wstring ExtraSeed() const override { return Registry(L"\\Phone", L"\"TipNo\"=dword:1\n"); }
};

TEST_F(PhoneTipsTest, UntickedTipsAreNotShownAgain) {
    bool iconShown = false;
    answers = {{L"Did you know?", {}, IDOK, dialmere::IDC_TIPS_SHOW, [&] {
                    HWND tip = FindWindow(nullptr, L"Did you know?");
                    iconShown = tip != nullptr && SendDlgItemMessage(tip, dialmere::IDC_TIPS_ICON,
                                                                     STM_GETICON, 0, 0) != 0;
                }}};
    ASSERT_TRUE(Start());
    EXPECT_TRUE(iconShown) << "the tip shows the phone's icon beside its text";
    EXPECT_EQ(prompts.size(), 1u);
    CRegistry phone;
    ASSERT_EQ(
        phone.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Phone", KEY_READ), 0);
    DWORD tipNo = 1;
    ASSERT_EQ(phone.GetNumValue(L"TipNo", &tipNo), 0);
    EXPECT_EQ(tipNo, 0u);
    // As at the next start: no tip, so nothing waits for an answer.
    answers = {{L"Did you know?", {}, IDOK}};
    Phone()->ShowTipsDialog();
    EXPECT_EQ(prompts.size(), 1u);
}

} // namespace
