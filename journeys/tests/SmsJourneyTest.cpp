// SMS as a user meets it: the installed phone program with every shipped plug-in, messages
// from the phone simulator, used through the screen and the handheld's buttons only: the
// folders, the detail view, the rows' icons and their tap-and-hold menus ("Add to Contacts...",
// "Move", and "Edit" of a message that could not be sent), and the settings page.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The box's folder list, and the body of the composer.
constexpr POINT kFolderHeader{100, 36};
// The Message Writer page's repeat count: its field lies left of its label.
constexpr const wchar_t* kResendLabel = L"times to resend failed messages";
constexpr int kResendFieldLeftOfLabel = 25;
constexpr POINT kComposerBody{120, 120};
// The detail view's delete button, the last of its tool bar.
constexpr POINT kViewDeleteButton{186, 208};
// The add-contact form, over the box's rows.
constexpr RECT kForm{0, 20, 240, 215};
// A settings page's title, and the arrow beside it that turns to the next page.
constexpr RECT kPageTitle{20, 29, 220, 45};
constexpr POINT kNextPage{230, 37};
constexpr size_t kMostPages = 20;
constexpr int kLastPageMs = 10000;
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

class SmsJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    }
    testkit::ProgramScreen& Phone() { return suite.Phone(); }

    // A one-word message from the phone, and the program's notice of it.
    void Receive(const std::string& from, const std::string& word) {
        ASSERT_EQ(suite.Sim().Ctl("sms text " + from + " " + word), "");
        // A second one may already be counted ("2 new SMS messages").
        ASSERT_TRUE(journeys::PollUntil([&] {
            return Phone().Find(L"SMS received from") || Phone().Find(L"new SMS messages");
        })) << Phone().Describe();
    }
    // The box view, from another view, on a folder chosen from its folder list.
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(TapToolButton(Phone(), View::Boxes));
        ChooseFolder(folder);
    }
    // Another folder of the box view shown (its tool-bar button would open its menu).
    void ChooseFolder(const std::wstring& folder) {
        ASSERT_TRUE(Phone().Tap(kFolderHeader.x, kFolderHeader.y));
        // The header may show the same name, repainted after the list: the row is the one at or
        // below the list's first entry, the root folder.
        RECT row{};
        ASSERT_TRUE(journeys::PollUntil([&] {
            const auto texts = Phone().Texts();
            const auto root = std::find_if(texts.begin(), texts.end(),
                                           [](const auto& run) { return run.text == L"Voicebox"; });
            if (root == texts.end())
                return false;
            for (const auto& run : texts)
                if (run.text == folder && run.box.top >= root->box.top) {
                    row = run.box;
                    return true;
                }
            return false;
        })) << Phone().Describe();
        ASSERT_TRUE(Phone().Tap((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        ASSERT_TRUE(Phone().WaitUntilGone(L"Calls w. note")) << Phone().Describe();
    }
    // Taps the empty field right of a label.
    bool TapRightOf(const std::wstring& label) {
        if (!Phone().WaitFor(label))
            return false;
        const RECT box = *Phone().Find(label);
        return Phone().Tap(box.right + 30, (box.top + box.bottom) / 2);
    }
    // A message written in the composer and sent.
    void Send(const std::wstring& to, const std::wstring& text) {
        ASSERT_TRUE(TapToolButton(Phone(), View::Writer));
        ASSERT_TRUE(TapRightOf(L"To:")) << Phone().Describe();
        ASSERT_TRUE(Phone().Type(to));
        ASSERT_TRUE(Phone().Tap(kComposerBody.x, kComposerBody.y));
        ASSERT_TRUE(Phone().Type(text));
        ASSERT_TRUE(Phone().Tap(L"Hide")) << Phone().Describe();
        ASSERT_TRUE(Phone().Tap(L"Send")) << Phone().Describe();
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
    // The title of the settings page shown.
    std::wstring PageTitle() {
        const std::vector<std::wstring> texts = Phone().TextsIn(kPageTitle);
        return texts.empty() ? std::wstring() : texts.front();
    }
    // Menu > Options..., then page after page until the title names `title` or the pages end;
    // each turn waits until the next page's title shows.
    void OpenSettingsPage(const std::wstring& title) {
        ASSERT_TRUE(Phone().Tap(L"Menu"));
        ASSERT_TRUE(Phone().Tap(L"Options...")) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitFor(L"Settings")) << Phone().Describe();
        ASSERT_TRUE(journeys::PollUntil([&] { return !PageTitle().empty(); }))
            << Phone().Describe();
        std::vector<std::wstring> seen{PageTitle()};
        while (seen.back() != title && seen.size() <= kMostPages) {
            ASSERT_TRUE(Phone().Tap(kNextPage.x, kNextPage.y));
            // The page's body may show before its title; the last page's title stays.
            std::wstring shown;
            const auto turned = [&] {
                shown = PageTitle();
                return !shown.empty() && shown != seen.back();
            };
            if (!journeys::PollUntil(turned, kLastPageMs))
                return;
            seen.push_back(shown);
        }
    }
    // Today as the user's locale writes a short date.
    static std::wstring Today() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        wchar_t text[64] = {};
        GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, text, 64);
        return text;
    }

    testkit::Suite suite;
};

// A message opened from "Received SMS" shows its date as the user's locale writes it, and
// Enter closes it as Done does.
TEST_F(SmsJourney, TheDetailViewShowsTheLocaleDateAndEnterClosesIt) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().Tap(L"Hello")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"ok")) << Phone().Describe(); // the Done button
    EXPECT_TRUE(Phone().WaitFor(Today())) << Phone().Describe();

    Phone().Key(VK_RETURN);
    EXPECT_TRUE(Phone().WaitUntilGone(L"ok")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"+46705550199")) << Phone().Describe();
}

// Part 2 of a message is open when part 1 arrives: the view of the part closes (the part is no
// message of its own any more), and the folder lists one message, both parts joined.
TEST_F(SmsJourney, APartOpenWhenTheFirstArrivesEndsJoined) {
    // Part 2 alone raises no notice; it shows in the folder.
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().WaitFor(L"+46705550123")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"+46705550123")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"ok")) << Phone().Describe();

    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    EXPECT_TRUE(Phone().WaitUntilGone(L"ok")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"first second")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Missing Part")) << Phone().Describe();

    // Opened and closed again, it stays one message.
    ASSERT_TRUE(Phone().Tap(L"first second")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"ok")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"ok"));
    ASSERT_TRUE(Phone().WaitUntilGone(L"ok")) << Phone().Describe();
    ASSERT_TRUE(suite.Restart());
    ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    OpenFolder(L"Received SMS");
    EXPECT_TRUE(Phone().WaitFor(L"first second")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Missing Part")) << Phone().Describe();
}

// A message is open when another one changes (its second part joins it): the open view stays.
TEST_F(SmsJourney, AnotherMessageChangingLeavesTheOpenViewOpen) {
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    ASSERT_TRUE(Phone().WaitFor(L"SMS received from")) << Phone().Describe();
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().Tap(L"Hello")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"ok")) << Phone().Describe();

    const size_t before = Deletes();
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    // The part is stored once the phone's copy goes.
    for (int poll = 0; poll < kStoredPolls && Deletes() == before; ++poll)
        Phone().WaitUntilGone(L"ok", kStoredPollMs);
    ASSERT_GT(Deletes(), before) << suite.Sim().Log();
    EXPECT_TRUE(Phone().Find(L"ok")) << "the view of another message stays open\n"
                                     << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"ok"));
    EXPECT_TRUE(Phone().WaitFor(L"first second")) << Phone().Describe();
}

// A message deleted with its detail view's delete button stays deleted: the view closes, the
// row goes, and after a restart the message is still gone.
TEST_F(SmsJourney, AMessageDeletedInItsDetailViewStaysDeleted) {
    Receive("+46705550188", "Bye");
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().Tap(L"Hello")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"Date:")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(kViewDeleteButton.x, kViewDeleteButton.y));
    ASSERT_TRUE(Phone().Tap(L"Yes")) << Phone().Describe(); // "This will delete the item."
    EXPECT_TRUE(Phone().WaitUntilGone(L"Date:")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitUntilGone(L"ok")) << Phone().Describe(); // the Done button
    EXPECT_TRUE(Phone().WaitUntilGone(L"Hello")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Bye")) << Phone().Describe();

    // The folder's rows are drawn together: with the other one shown, it would show too.
    ASSERT_TRUE(suite.Restart());
    ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().WaitFor(L"Bye")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Hello")) << Phone().Describe();
}

// Menu > Options... lists the "SMS folders" page among the others.
TEST_F(SmsJourney, TheSmsFoldersSettingsPageIsListed) {
    OpenSettingsPage(L"SMS folders");
    EXPECT_EQ(PageTitle(), L"SMS folders") << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"New")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"New")) << Phone().Describe();
}

// A received message's row, held: "Add to Contacts..." shows the form over the folder, filled
// with the sender's number; Done saves the contact and the folder shows again.
TEST_F(SmsJourney, AddToContactsFromAReceivedMessageSavesTheSender) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().TapAndHold(L"Hello")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Add to Contacts...")) << Phone().Describe();
    // The form lies over the rows.
    ASSERT_TRUE(Phone().WaitFor(L"Company:")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitUntilGone(L"Hello")) << Phone().Describe();
    const auto formHoldsTheNumber = [&] {
        const std::vector<std::wstring> form = Phone().TextsIn(kForm);
        return std::find(form.begin(), form.end(), L"+46705550199") != form.end();
    };
    EXPECT_TRUE(journeys::PollUntil(formHoldsTheNumber)) << Phone().Describe();

    ASSERT_TRUE(TapRightOf(L"Name:"));
    ASSERT_TRUE(Phone().Type(L"Nils Holm"));
    ASSERT_TRUE(Phone().Tap(L"ok"));
    ASSERT_TRUE(Phone().Tap(L"Yes")) << Phone().Describe(); // "Save Contact?"
    EXPECT_TRUE(Phone().WaitUntilGone(L"Company:")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Hello")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"ok")) << Phone().Describe();

    ASSERT_TRUE(TapToolButton(Phone(), View::AddressBook));
    EXPECT_TRUE(Phone().WaitFor(L"Holm, Nils")) << Phone().Describe();
}

// A message the phone refused goes to Not Sent; its row's "Edit" gives the composer the
// recipient and the text, and the row leaves Not Sent.
TEST_F(SmsJourney, EditOfAMessageNotSentGivesTheComposerItsRecipientAndText) {
    const std::string length = SubmitLength("+46701112233", "Fix me");
    ASSERT_EQ(suite.Sim().Ctl("reply AT+CMGS=" + length + " ERROR"), "");
    Send(L"+46701112233", L"Fix me");
    ASSERT_TRUE(suite.Sim().WaitForLog("<- AT+CMGS=" + length)) << suite.Sim().Log();
    ASSERT_TRUE(Phone().WaitFor(L"the Not Sent folder")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"OK")) << Phone().Describe();

    OpenFolder(L"Not Sent");
    ASSERT_TRUE(Phone().TapAndHold(L"Fix me")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Edit")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"To:")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"+46701112233")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Fix me")) << Phone().Describe();

    // The composer holds it now: Not Sent is empty.
    OpenFolder(L"Not Sent");
    EXPECT_TRUE(Phone().WaitUntilGone(L"Fix me")) << Phone().Describe();
}

// A message to two recipients that the phone does not take: the first is tried again and
// again (in hand), the second waits in the Outbox, and its row's "Edit" gives the composer that
// recipient and the text; the other stays in the Outbox.
TEST_F(SmsJourney, EditOfAMessageWaitingInTheOutboxGivesTheComposerItsRecipientAndText) {
    // The phone never answers a submit of this length: each attempt waits for the phone's
    // prompt until it gives up, and is repeated as often as the settings allow. With 99
    // repeats the first message stays in hand for minutes, however slow the machine.
    OpenSettingsPage(L"Message Writer");
    ASSERT_EQ(PageTitle(), L"Message Writer") << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(kResendLabel)) << Phone().Describe();
    const RECT label = *Phone().Find(kResendLabel);
    ASSERT_TRUE(Phone().Tap(label.left - kResendFieldLeftOfLabel, (label.top + label.bottom) / 2));
    ASSERT_TRUE(Phone().Key(VK_END));
    ASSERT_TRUE(Phone().Key(VK_BACK));
    ASSERT_TRUE(Phone().Key(VK_BACK));
    ASSERT_TRUE(Phone().Type(L"99"));
    ASSERT_TRUE(Phone().WaitFor(L"99")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"OK"));
    ASSERT_TRUE(Phone().WaitUntilGone(L"Settings")) << Phone().Describe();

    const std::string length = SubmitLength("+46701112233", "Fix me");
    ASSERT_EQ(suite.Sim().Ctl("reply AT+CMGS=" + length + " WAIT"), "");
    // Both numbers have as many digits: both submits are as long.
    Send(L"+46701112233;+46702223344", L"Fix me");
    ASSERT_TRUE(suite.Sim().WaitForLog("<- AT+CMGS=" + length)) << suite.Sim().Log();

    OpenFolder(L"Outbox");
    ASSERT_TRUE(Phone().WaitFor(L"+46702223344")) << Phone().Describe();
    ASSERT_TRUE(Phone().TapAndHold(L"+46702223344")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Edit")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"To:")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"+46702223344")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Fix me")) << Phone().Describe();

    OpenFolder(L"Outbox");
    ASSERT_TRUE(Phone().WaitFor(L"+46701112233")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"+46702223344")) << Phone().Describe();
}

// A received message's row shows its icon (the envelope), not an empty strip.
TEST_F(SmsJourney, AReceivedMessagesRowShowsItsIcon) {
    Receive("+46705550199", "Hello");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().WaitFor(L"Hello")) << Phone().Describe();
    const std::string shot = suite.Root().string() + "/received.png";
    EXPECT_TRUE(journeys::RowShowsIcon(Phone(), L"+46705550199", shot)) << shot;
}

// A Move is chosen for a message, and before the destination is picked that message changes
// (its second part arrives and joins it): the chooser stays, and the joined message moves.
TEST_F(SmsJourney, AMessageChangingWhileItsMoveIsPendingStillMoves) {
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kFirstPart), "");
    ASSERT_TRUE(Phone().WaitFor(L"SMS received from")) << Phone().Describe();
    ASSERT_EQ(suite.Sim().Ctl("sms text +46705550199 Hello"), "");
    OpenFolder(L"Received SMS");
    ASSERT_TRUE(Phone().WaitFor(L"Hello")) << Phone().Describe();
    ASSERT_TRUE(Phone().TapAndHold(L"+46705550123")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Move")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"Select the destination folder")) << Phone().Describe();

    const size_t before = Deletes();
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    // The part is stored once the phone's copy goes.
    ASSERT_TRUE(journeys::PollUntil([&] { return Deletes() > before; })) << suite.Sim().Log();
    EXPECT_TRUE(Phone().Find(L"Select the destination folder")) << "the chooser stays\n"
                                                                << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Sent SMS")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"ok"));
    ASSERT_TRUE(Phone().WaitUntilGone(L"Select the destination folder")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitUntilGone(L"+46705550123")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Hello")) << "the other message stays\n" << Phone().Describe();

    ChooseFolder(L"Sent SMS");
    EXPECT_TRUE(Phone().WaitFor(L"first second")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Hello")) << Phone().Describe();
}

} // namespace
