// SMS as a user meets it: the installed phone program with every shipped plug-in, messages
// from the phone simulator, used through the screen and the handheld's buttons only: the
// folders, the detail view, the rows' icons and their tap-and-hold menus ("Add to Contacts...",
// "Move", and "Edit" of a message that could not be sent), and the settings page.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/BoxFolders.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/SettingsPages.h"
#include "tools/testkit/Suite.h"

#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using journeys::TapToolButton;
using journeys::View;

// A two-part message from +46705550123 (reference 33): "first " and "second".
constexpr const char* kFirstPart =
    "00440B916407550521F30000622131214300000D050003210201CC69F99C0E02";
constexpr const char* kSecondPart =
    "00440B916407550521F30000622131214300000D050003210202E6E5F1DB4D06";

// The composer's recipients and body, the detail view's delete button (a button of its flat
// tool bar, by its command), the add-contact form over the box's rows and its name field, and
// the Message Writer page's repeat count: found by their control ids.
constexpr int kRecipientsField = 19201;
constexpr int kComposerBody = 19206;
constexpr int kViewDeleteButton = 18053;
constexpr int kContactForm = 152;
constexpr int kContactNameField = 900;
constexpr int kResendField = 1971;
// How long a part may take to be stored: a guard, not a figure.
constexpr int kStoredPolls = 200;
constexpr int kStoredPollMs = 100;

// The octets of an SMS-SUBMIT of a short GSM text to an international number, as the
// composer sends it: first octet, reference, address length and type, the number's digits in
// semi-octets, protocol, coding, validity, length, and the text in septets.
std::string SubmitLength(const std::string& number, const std::string& text) {
    const size_t digits = number.size() - (number.front() == '+' ? 1 : 0);
    const size_t octets = 4 + (digits + 1) / 2 + 4 + (text.size() * 7 + 7) / 8;
    return std::to_string(octets);
}

class SmsJourney : public testkit::ScreenJourney {
protected:
    // A one-word message from the phone, and the program's notice of it.
    void Receive(const std::string& from, const std::string& word) {
        ASSERT_EQ(suite.Sim().Ctl("sms text " + from + " " + word), "");
        // A second one may already be counted ("2 new SMS messages").
        ASSERT_TRUE(Screen().WaitUntil([&] {
            return Screen().Find(L"SMS received from") || Screen().Find(L"new SMS messages");
        })) << Screen().Describe();
    }
    // The box view, from another view, on a folder chosen from its folder list.
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(TapToolButton(Screen(), View::Boxes));
        ChooseFolder(folder);
    }
    // Another folder of the box view shown (its tool-bar button would open its menu).
    void ChooseFolder(const std::wstring& folder) {
        ASSERT_TRUE(testkit::ChooseBoxFolder(Screen(), folder)) << Screen().DescribeControls();
    }
    // A message written in the composer and sent.
    void Send(const std::wstring& to, const std::wstring& text) {
        ASSERT_TRUE(TapToolButton(Screen(), View::Writer));
        ASSERT_TRUE(Screen().TapControl(kRecipientsField)) << Screen().DescribeControls();
        ASSERT_TRUE(Screen().Type(to));
        ASSERT_TRUE(Screen().TapControl(kComposerBody)) << Screen().DescribeControls();
        ASSERT_TRUE(Screen().Type(text));
        ASSERT_TRUE(Screen().Tap(L"Hide")) << Screen().Describe();
        ASSERT_TRUE(Screen().Tap(L"Send")) << Screen().Describe();
    }
    // How many messages the phone was told to delete (a received part is stored first).
    size_t Deletes() {
        const std::string log = suite.Sim().Log();
        size_t count = 0;
        for (size_t at = log.find("<- AT+CMGD"); at != std::string::npos;
             at = log.find("<- AT+CMGD", at + 1))
            ++count;
        return count;
    }
    // Today as the user's locale writes a short date.
    static std::wstring Today() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        wchar_t text[64] = {};
        GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, text, 64);
        return text;
    }
};

// A message opened from "Received SMS" shows its date as the user's locale writes it, and
// Enter closes it as Done does.
TEST_F(SmsJourney, TheDetailViewShowsTheLocaleDateAndEnterClosesIt) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().Tap(L"Hello")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"ok")) << Screen().Describe(); // the Done button
    EXPECT_TRUE(Screen().WaitFor(Today())) << Screen().Describe();

    Screen().Key(VK_RETURN);
    EXPECT_TRUE(Screen().WaitUntilGone(L"ok")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"+46705550199")) << Screen().Describe();
}

// Part 2 of a message is open when part 1 arrives: the view of the part closes (the part is no
// message of its own any more), and the folder lists one message, both parts joined.
TEST_F(SmsJourney, APartOpenWhenTheFirstArrivesEndsJoined) {
    // Part 2 alone raises no notice; it shows in the folder.
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().WaitFor(L"+46705550123")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"+46705550123")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"ok")) << Screen().Describe();

    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    EXPECT_TRUE(Screen().WaitUntilGone(L"ok")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"first second")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Missing Part")) << Screen().Describe();

    // Opened and closed again, it stays one message.
    ASSERT_TRUE(Screen().Tap(L"first second")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"ok")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"ok"));
    ASSERT_TRUE(Screen().WaitUntilGone(L"ok")) << Screen().Describe();
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
    OpenFolder(L"Received SMS");
    EXPECT_TRUE(Screen().WaitFor(L"first second")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Missing Part")) << Screen().Describe();
}

// A message is open when another one changes (its second part joins it): the open view stays.
TEST_F(SmsJourney, AnotherMessageChangingLeavesTheOpenViewOpen) {
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    ASSERT_TRUE(Screen().WaitFor(L"SMS received from")) << Screen().Describe();
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().Tap(L"Hello")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"ok")) << Screen().Describe();

    const size_t before = Deletes();
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    // The part is stored once the phone's copy goes.
    for (int poll = 0; poll < kStoredPolls && Deletes() == before; ++poll)
        Screen().WaitUntilGone(L"ok", kStoredPollMs);
    ASSERT_GT(Deletes(), before) << suite.Sim().Log();
    EXPECT_TRUE(Screen().Find(L"ok")) << "the view of another message stays open\n"
                                      << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"ok"));
    EXPECT_TRUE(Screen().WaitFor(L"first second")) << Screen().Describe();
}

// A message deleted with its detail view's delete button stays deleted: the view closes, the
// row goes, and after a restart the message is still gone.
TEST_F(SmsJourney, AMessageDeletedInItsDetailViewStaysDeleted) {
    Receive("+46705550188", "Bye");
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().Tap(L"Hello")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"Date:")) << Screen().Describe();
    ASSERT_TRUE(Screen().TapControl(kViewDeleteButton)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Tap(L"Yes")) << Screen().Describe(); // "This will delete the item."
    EXPECT_TRUE(Screen().WaitUntilGone(L"Date:")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitUntilGone(L"ok")) << Screen().Describe(); // the Done button
    EXPECT_TRUE(Screen().WaitUntilGone(L"Hello")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Bye")) << Screen().Describe();

    // The folder's rows are drawn together: with the other one shown, it would show too.
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().WaitFor(L"Bye")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Hello")) << Screen().Describe();
}

// Menu > Options... lists the "SMS folders" page among the others.
TEST_F(SmsJourney, TheSmsFoldersSettingsPageIsListed) {
    EXPECT_TRUE(testkit::OpenSettingsPage(Screen(), L"SMS folders")) << Screen().Describe();
    EXPECT_EQ(testkit::SettingsPageTitle(Screen()), L"SMS folders") << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"New")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"New")) << Screen().Describe();
}

// A received message's row, held: "Add to Contacts..." shows the form over the folder, filled
// with the sender's number; Done saves the contact and the folder shows again.
TEST_F(SmsJourney, AddToContactsFromAReceivedMessageSavesTheSender) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().TapAndHold(L"Hello")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Add to Contacts...")) << Screen().Describe();
    // The form lies over the rows.
    ASSERT_TRUE(Screen().WaitFor(L"Company:")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitUntilGone(L"Hello")) << Screen().Describe();
    const auto formHoldsTheNumber = [&] {
        const std::optional<RECT> area = Screen().FindControl(kContactForm);
        const std::vector<std::wstring> form =
            area ? Screen().TextsIn(*area) : std::vector<std::wstring>{};
        return std::find(form.begin(), form.end(), L"+46705550199") != form.end();
    };
    EXPECT_TRUE(Screen().WaitUntil(formHoldsTheNumber)) << Screen().Describe();

    ASSERT_TRUE(Screen().TapControl(kContactNameField)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Type(L"Nils Holm"));
    ASSERT_TRUE(Screen().Tap(L"ok"));
    ASSERT_TRUE(Screen().Tap(L"Yes")) << Screen().Describe(); // "Save Contact?"
    EXPECT_TRUE(Screen().WaitUntilGone(L"Company:")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Hello")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"ok")) << Screen().Describe();

    ASSERT_TRUE(TapToolButton(Screen(), View::AddressBook));
    EXPECT_TRUE(Screen().WaitFor(L"Holm, Nils")) << Screen().Describe();
}

// A message the phone refused goes to Not Sent; its row's "Edit" gives the composer the
// recipient and the text, and the row leaves Not Sent.
TEST_F(SmsJourney, EditOfAMessageNotSentGivesTheComposerItsRecipientAndText) {
    const std::string length = SubmitLength("+46701112233", "Fix me");
    ASSERT_EQ(suite.Sim().Ctl("reply AT+CMGS=" + length + " ERROR"), "");
    Send(L"+46701112233", L"Fix me");
    ASSERT_TRUE(suite.Sim().WaitForLog("<- AT+CMGS=" + length)) << suite.Sim().Log();
    ASSERT_TRUE(Screen().WaitFor(L"the Not Sent folder")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"OK")) << Screen().Describe();

    OpenFolder(L"Not Sent");
    ASSERT_TRUE(Screen().TapAndHold(L"Fix me")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Edit")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"To:")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"+46701112233")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Fix me")) << Screen().Describe();

    // The composer holds it now: Not Sent is empty.
    OpenFolder(L"Not Sent");
    EXPECT_TRUE(Screen().WaitUntilGone(L"Fix me")) << Screen().Describe();
}

// A message to two recipients that the phone does not take: the first is tried again and
// again (in hand), the second waits in the Outbox, and its row's "Edit" gives the composer that
// recipient and the text; the other stays in the Outbox.
TEST_F(SmsJourney, EditOfAMessageWaitingInTheOutboxGivesTheComposerItsRecipientAndText) {
    // The phone never answers a submit of this length: each attempt waits for the phone's
    // prompt until it gives up, and is repeated as often as the settings allow. With 99
    // repeats the first message stays in hand for minutes, however slow the machine.
    ASSERT_TRUE(testkit::OpenSettingsPage(Screen(), L"Message Writer")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"times to resend failed messages")) << Screen().Describe();
    ASSERT_TRUE(Screen().TapControl(kResendField)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Key(VK_END));
    ASSERT_TRUE(Screen().Key(VK_BACK));
    ASSERT_TRUE(Screen().Key(VK_BACK));
    ASSERT_TRUE(Screen().Type(L"99"));
    ASSERT_TRUE(Screen().WaitFor(L"99")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"OK"));
    ASSERT_TRUE(Screen().WaitUntilGone(L"Settings")) << Screen().Describe();

    const std::string length = SubmitLength("+46701112233", "Fix me");
    ASSERT_EQ(suite.Sim().Ctl("reply AT+CMGS=" + length + " WAIT"), "");
    // Both numbers have as many digits: both submits are as long.
    Send(L"+46701112233;+46702223344", L"Fix me");
    ASSERT_TRUE(suite.Sim().WaitForLog("<- AT+CMGS=" + length)) << suite.Sim().Log();

    OpenFolder(L"Outbox");
    ASSERT_TRUE(Screen().WaitFor(L"+46702223344")) << Screen().Describe();
    ASSERT_TRUE(Screen().TapAndHold(L"+46702223344")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Edit")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"To:")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"+46702223344")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Fix me")) << Screen().Describe();

    OpenFolder(L"Outbox");
    ASSERT_TRUE(Screen().WaitFor(L"+46701112233")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"+46702223344")) << Screen().Describe();
}

// A received message's row shows its icon (the envelope), not an empty strip.
TEST_F(SmsJourney, AReceivedMessagesRowShowsItsIcon) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().WaitFor(L"Hello")) << Screen().Describe();
    const std::string shot = suite.Root().string() + "/received.png";
    EXPECT_TRUE(journeys::RowShowsIcon(Screen(), L"+46705550199", shot)) << shot;
}

// A Move is chosen for a message, and before the destination is picked that message changes
// (its second part arrives and joins it): the chooser stays, and the joined message moves.
TEST_F(SmsJourney, AMessageChangingWhileItsMoveIsPendingStillMoves) {
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    ASSERT_TRUE(Screen().WaitFor(L"SMS received from")) << Screen().Describe();
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550199 Hello"), "");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Screen().WaitFor(L"Hello")) << Screen().Describe();
    ASSERT_TRUE(Screen().TapAndHold(L"+46705550123")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Move")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"Select the destination folder")) << Screen().Describe();

    const size_t before = Deletes();
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    // The part is stored once the phone's copy goes.
    ASSERT_TRUE(testkit::PollUntil([&] { return Deletes() > before; })) << suite.Sim().Log();
    EXPECT_TRUE(Screen().Find(L"Select the destination folder")) << "the chooser stays\n"
                                                                 << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Sent SMS")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"ok"));
    ASSERT_TRUE(Screen().WaitUntilGone(L"Select the destination folder")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitUntilGone(L"+46705550123")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Hello")) << "the other message stays\n" << Screen().Describe();

    ChooseFolder(L"Sent SMS");
    EXPECT_TRUE(Screen().WaitFor(L"first second")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Hello")) << Screen().Describe();
}

} // namespace
