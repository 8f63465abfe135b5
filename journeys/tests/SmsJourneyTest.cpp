// SMS as a user meets it: the installed phone program with every shipped plug-in, messages
// from the phone simulator, used through the screen and the handheld's buttons only.

#include "tools/testkit/Suite.h"

#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A two-part message from +46705550123 (reference 33): "first " and "second".
constexpr const char* kFirstPart =
    "00440B916407550521F30000622131214300000D050003210201CC69F99C0E02";
constexpr const char* kSecondPart =
    "00440B916407550521F30000622131214300000D050003210202E6E5F1DB4D06";

// The tool-bar button of the box view, and the box's folder list.
constexpr POINT kBoxButton{55, 308};
constexpr POINT kFolderHeader{100, 36};
// The detail view's delete button, the last of its tool bar.
constexpr POINT kViewDeleteButton{186, 208};
// A settings page's title, and the arrow beside it that turns to the next page.
constexpr RECT kPageTitle{20, 29, 220, 45};
constexpr POINT kNextPage{230, 37};
constexpr size_t kMostPages = 20;
constexpr int kTitlePolls = 100;
constexpr int kTitlePollMs = 100;
// How long a part may take to be stored: a guard, not a figure.
constexpr int kStoredPolls = 200;
constexpr int kStoredPollMs = 100;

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
        ASSERT_TRUE(Phone().WaitFor(L"SMS received from")) << Phone().Describe();
    }
    // The box view on a folder chosen from its folder list.
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(Phone().Tap(kBoxButton.x, kBoxButton.y));
        ASSERT_TRUE(Phone().Tap(kFolderHeader.x, kFolderHeader.y));
        ASSERT_TRUE(Phone().Tap(folder)) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitUntilGone(L"Calls w. note")) << Phone().Describe();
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

    const auto deletes = [&] {
        const std::string log = suite.Sim().Log();
        size_t count = 0;
        for (size_t at = log.find("AT+CMGD"); at != std::string::npos;
             at = log.find("AT+CMGD", at + 1))
            ++count;
        return count;
    };
    const size_t before = deletes();
    ASSERT_EQ(suite.Sim().Ctl(std::string("sms pdu ") + kSecondPart), "");
    // The part is stored once the phone's copy goes.
    for (int poll = 0; poll < kStoredPolls && deletes() == before; ++poll)
        Phone().WaitUntilGone(L"ok", kStoredPollMs);
    ASSERT_GT(deletes(), before) << suite.Sim().Log();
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
    if (Phone().Find(L"ok"))
        ASSERT_TRUE(Phone().Tap(L"ok"));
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
    ASSERT_TRUE(Phone().Tap(L"Menu"));
    ASSERT_TRUE(Phone().Tap(L"Options...")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"Settings")) << Phone().Describe();
    // Page after page until the title names it or the pages end.
    const auto title = [&] {
        const std::vector<std::wstring> texts = Phone().TextsIn(kPageTitle);
        return texts.empty() ? std::wstring() : texts.front();
    };
    std::vector<std::wstring> seen{title()};
    while (seen.back() != L"SMS folders" && seen.size() <= kMostPages) {
        ASSERT_TRUE(Phone().Tap(kNextPage.x, kNextPage.y));
        std::wstring shown = title();
        for (int poll = 0; poll < kTitlePolls && shown == seen.back(); ++poll) {
            Phone().WaitFor(L"SMS folders", kTitlePollMs);
            shown = title();
        }
        if (shown == seen.back())
            break; // the last page
        seen.push_back(shown);
    }
    EXPECT_EQ(seen.back(), L"SMS folders") << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"New")) << Phone().Describe();
}

} // namespace
