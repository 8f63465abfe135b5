// The new-connection wizard's checks as a user meets them page by page: a name is required, a
// GSM connection needs a number to dial, addresses must have four parts of 0 to 255, the access
// point name and the additional commands together hold at most 95 characters, blanks leave the
// dial number, a GPRS connection never shows the dial number page, and an existing connection
// opens as it was stored. The wizard runs as a real window with its real pages.

#include "controlpanel/NewConnectionWizard.h"
#include "controlpanel/TandrelIds.h"

#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

// The wizard with its messages recorded instead of shown.
class RecordingWizard : public CNewConnectionWizard {
public:
    using CNewConnectionWizard::CNewConnectionWizard;
    // Holds the texts in the order they were raised. Nothing clears it, so the tests compare its
    // size or look at the last entry.
    std::vector<std::wstring> messages;

protected:
    // Recording in place of a box also keeps the test moving, since nobody is there to close one.
    void ShowMessage(const CString& text) override { messages.emplace_back(text.GetString()); }
};

const std::wstring kNoName = L"Please enter a name for the connection.";
const std::wstring kNoNumber = L"Please enter a number to dial.";
const std::wstring kBadAddress = L"Address is not in correct format.";

// The fixture owns the three records and the wizard works on pointers to them, so a test sets them
// before Open and reads them after the last page. They are declared before the wizard and so
// outlive it.
class NewConnectionWizardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    // Opens the wizard on the records as they are now.
    RecordingWizard& Open() {
        // Assigning the new wizard destroys the one before, so a reference from an earlier Open
        // must not be used afterwards.
        wizard = std::make_unique<RecordingWizard>(CConnectionSetup{&settings, &entry, &overrides});
        EXPECT_TRUE(wizard->Create(IDD_WIZARD));
        wizard->ShowWindow(SW_SHOW);
        return *wizard;
    }
    // Goes on from the name page with `type` checked (1 GSM, 2 GPRS).
    void NamePage(const wchar_t* name, int type) {
        wizard->m_NamePage.SetText(IDC_NAME_EDIT, name);
        // Both buttons are set each time, so exactly one is checked for type 1 or 2, whatever the
        // page showed before.
        wizard->m_NamePage.Check(IDC_RADIO_FIRST, type == 1);
        wizard->m_NamePage.Check(IDC_RADIO_SECOND, type == 2);
        wizard->Next();
    }
    void TearDown() override {
        if (wizard && wizard->GetSafeHwnd())
            wizard->DestroyWindow();
    }

    platform::testing::TempDeviceRoot root;
    CConnectionSettings settings;
    CConnectionEntry entry;
    CDialOverrides overrides;
    std::unique_ptr<RecordingWizard> wizard;
};

TEST_F(NewConnectionWizardTest, AGsmConnectionNeedsANameAndANumberAndLosesTheBlanks) {
    RecordingWizard& w = Open();
    EXPECT_EQ(w.m_NamePage.Text(IDC_NAME_EDIT), L"Mobile 1");
    NamePage(L"", 1);
    EXPECT_EQ(w.messages, std::vector<std::wstring>{kNoName});
    // A refused step leaves the wizard where it was, so the same page can be filled in again and
    // left with the next call.
    EXPECT_EQ(w.m_nStep, CNewConnectionWizard::kName);

    NamePage(L"Office", 1);
    ASSERT_EQ(w.m_nStep, CNewConnectionWizard::kSecond);
    EXPECT_EQ(w.m_Steps[1], &w.m_DialNumberPage);
    EXPECT_TRUE(w.m_DialNumberPage.IsWindowVisible());
    w.Next();
    EXPECT_EQ(w.messages.back(), kNoNumber);
    EXPECT_EQ(w.m_nStep, CNewConnectionWizard::kSecond);

    // The dial number page uses the same control id for its number as the name page does for the
    // name; the page object tells them apart.
    w.m_DialNumberPage.SetText(IDC_NAME_EDIT, L"+46 123 444 555");
    w.Next();
    w.Next();
    ASSERT_EQ(w.m_nStep, CNewConnectionWizard::kDns);
    wchar_t next[32] = {};
    ::GetDlgItemText(w.GetSafeHwnd(), IDC_WIZARD_NEXT, next, 32);
    EXPECT_STREQ(next, L"Finish");
    w.Next();
    // Still the two messages from the empty name and the empty number, so the last three steps
    // raised none.
    EXPECT_EQ(w.messages.size(), 2u);
    EXPECT_EQ(settings.m_nType, CConnectionSettings::GSM);
    // The 15 characters typed become 12: the three blanks go and the plus sign stays.
    EXPECT_EQ(settings.m_strDialNumber, L"+46123444555");
    EXPECT_TRUE(settings.m_bPasswordRequired);
    EXPECT_EQ(settings.m_strName, L"Office");
    EXPECT_EQ(settings.m_strDNS, L"0.0.0.0");
    EXPECT_EQ(entry.m_strDisplayName, L"Office");
    EXPECT_EQ(entry.m_strPort, L"MUX1");
    EXPECT_EQ(entry.m_strDeviceName, L"Tandrel Data");
}

TEST_F(NewConnectionWizardTest, AGprsConnectionTakesItsNumberFromAdvancedWithoutBlanks) {
    RecordingWizard& w = Open();
    NamePage(L"Internet", 2);
    ASSERT_EQ(w.m_nStep, CNewConnectionWizard::kSecond);
    // The GPRS path must not contain the dial number page at any step, not merely skip over it.
    for (CWizardPage* page : w.m_Steps)
        EXPECT_NE(page, &w.m_DialNumberPage);
    EXPECT_TRUE(w.m_ApnPage.IsWindowVisible());
    EXPECT_FALSE(w.m_DialNumberPage.IsWindowVisible());
    w.m_ApnPage.SetText(IDC_APN_EDIT, L"online.example");
    // These values are set directly, without opening a dialog. The number must reach both the
    // settings and the overrides with its blank removed.
    w.m_Advanced.m_strDialNumber = L"*99 ***1#";
    w.m_Advanced.m_bPasswordRequired = false;
    w.Next();
    w.Next();
    w.Next();
    EXPECT_TRUE(w.messages.empty());
    EXPECT_EQ(settings.m_nType, CConnectionSettings::GPRS);
    EXPECT_EQ(settings.m_strDialNumber, L"*99***1#");
    EXPECT_EQ(overrides.m_strGPRSDialNumber, L"*99***1#");
    EXPECT_EQ(settings.m_strAccessPointName, L"online.example");
    EXPECT_FALSE(settings.m_bPasswordRequired);
}

TEST_F(NewConnectionWizardTest, AddressesNeedFourPartsOfAByte) {
    // An empty address counts as valid, and so does one with a fifth part. "1..1.1" does have four
    // parts, but one is empty, and 256 is the first value too large for a byte.
    struct Case {
        const wchar_t* address;
        bool valid;
    } cases[] = {{L"", true},           {L"192.168.1.1", true}, {L"192.168.1.1.7", true},
                 {L"0.0.0.0", true},    {L"192.168.1", false},  {L"256.1.1.1", false},
                 {L"1..1.1", false},    {L"-1.2.3.4", false},   {L"10.0.0.300", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CNewConnectionWizard::IsValidAddress(c.address), c.valid) << c.address;

    // As the pages meet them: the user stays on the page until the address is right.
    RecordingWizard& w = Open();
    NamePage(L"Office", 2);
    w.Next();
    ASSERT_EQ(w.m_nStep, CNewConnectionWizard::kTcpIp);
    w.m_TcpIpPage.SetText(IDC_IP_EDIT, L"192.168.1");
    w.Next();
    EXPECT_EQ(w.messages, std::vector<std::wstring>{kBadAddress});
    EXPECT_EQ(w.m_nStep, CNewConnectionWizard::kTcpIp);
    w.m_TcpIpPage.SetText(IDC_IP_EDIT, L"192.168.1.1.7");
    w.Next();
    ASSERT_EQ(w.m_nStep, CNewConnectionWizard::kDns);
    w.m_DnsPage.SetText(IDC_DNS_EDIT, L"10.0.0.1");
    // The first address is valid and only the second is wrong, so a message here proves that the
    // alternate field is checked as well.
    w.m_DnsPage.SetText(IDC_ALT_DNS_EDIT, L"10.0.0.256");
    w.Next();
    EXPECT_EQ(w.messages.size(), 2u);
    EXPECT_EQ(settings.m_strName, L""); // nothing written yet
    w.m_DnsPage.SetText(IDC_ALT_DNS_EDIT, L"10.0.0.2");
    w.Next();
    EXPECT_EQ(settings.m_strDNS, L"10.0.0.1");
    EXPECT_EQ(settings.m_strAlternateDNS, L"10.0.0.2");
    // The fifth part that the check lets through is stored too; the text is not cut to four parts.
    EXPECT_EQ(settings.m_strIPAddress, L"192.168.1.1.7");

    // Back walks the pages again, and "Next" comes back on the button.
    RecordingWizard& again = Open();
    // Opening again destroyed the wizard that w refers to, so only the new reference may be used
    // from here on.
    NamePage(L"Office", 2);
    again.Back();
    EXPECT_EQ(again.m_nStep, CNewConnectionWizard::kName);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(again.GetSafeHwnd(), IDC_WIZARD_BACK)));
}

TEST_F(NewConnectionWizardTest, AccessPointAndCommandsHoldNinetyFiveCharacters) {
    // The access point name is always 60 characters. With 35 for the commands the sum is exactly
    // 95 and passes; with 36 it is 96 and is refused.
    for (const auto& [commands, accepted] : {std::pair{35, true}, std::pair{36, false}}) {
        // The records outlive each round. Without this reset the 60 characters stored by the
        // accepted round would still be there, and the length check for the refused one would
        // fail.
        settings = CConnectionSettings{};
        RecordingWizard& w = Open();
        NamePage(L"Long", 2);
        w.m_ApnPage.SetText(IDC_APN_EDIT, CString(L'a', 60));
        w.m_Advanced.m_strAdditionalCommands = CString(L'c', commands);
        w.Next();
        w.Next();
        w.Next();
        EXPECT_EQ(w.messages.empty(), accepted) << commands;
        EXPECT_EQ(settings.m_strAccessPointName.GetLength(), accepted ? 60 : 0) << commands;
        if (!accepted)
            EXPECT_EQ(w.messages.back(), L"The total number of chars in the \"Access Point "
                                         L"Name\" and in the \"Extra dial\" fields may not "
                                         L"exceede 95 chars");
    }
}

TEST_F(NewConnectionWizardTest, AnExistingGsmConnectionOpensAsStored) {
    settings.m_nType = CConnectionSettings::GSM;
    settings.m_strDialNumber = L"+46123444555";
    settings.m_strIPAddress = L"10.1.2.3";
    settings.m_strDNS = L"10.0.0.1";
    // Only the entry gets a name here, so the name page must take its text from the entry and not
    // from the settings.
    entry.m_strDisplayName = L"Office";
    RecordingWizard& w = Open();
    EXPECT_EQ(w.m_NamePage.Text(IDC_NAME_EDIT), L"Office");
    EXPECT_TRUE(w.m_NamePage.Checked(IDC_RADIO_FIRST));
    EXPECT_FALSE(w.m_NamePage.Checked(IDC_RADIO_SECOND));
    EXPECT_EQ(w.m_DialNumberPage.Text(IDC_NAME_EDIT), L"+46123444555");
    // A stored address is what makes the TCP/IP page open with its second button checked.
    EXPECT_TRUE(w.m_TcpIpPage.Checked(IDC_RADIO_SECOND));
    EXPECT_EQ(w.m_TcpIpPage.Text(IDC_IP_EDIT), L"10.1.2.3");
    EXPECT_EQ(w.m_DnsPage.Text(IDC_DNS_EDIT), L"10.0.0.1");
    // No alternate server was stored, and the field has to stay blank.
    EXPECT_EQ(w.m_DnsPage.Text(IDC_ALT_DNS_EDIT), L"");
    EXPECT_EQ(w.m_Advanced.m_strDialNumber, L"+46123444555");
}

} // namespace
