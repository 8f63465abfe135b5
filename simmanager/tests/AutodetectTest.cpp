// The sizes dialog's autodetect against phones of several limits: it finds the longest name
// each phone book takes, leaves the phone book as it was, and ends on a phone that takes nothing.

#include "CardvaleTestSupport.h"

#include "simmanager/NameSizesDlg.h"
#include "simmanager/SimResources.h"

using namespace cardvaletest;

namespace {

class AutodetectTest : public CardvaleTest {
protected:
    // Runs Options, the autodetect and OK; answers the SIM name and number fields.
    std::pair<int, int> Detect(const std::string& phoneBooks, const std::string& entries) {
        const std::string profile = testkit::WriteFile(
            Root().string(), "limits.profile", "name = limits\nphonebook = " + phoneBooks + "\n");
        StartPhone(profile, entries);
        Seed(SettingsText(L"COM1:"));
        OpenConnected();
        std::pair<int, int> found{-1, -1};
        ScriptedDialogs dialogs;
        dialogs.Add([&](CDialog& dialog) {
            dynamic_cast<CNameSizesDlg&>(dialog).Autodetect();
            EXPECT_TRUE(dialog.IsDlgButtonChecked(cardvale::IDC_USE_THESE));
            found = {static_cast<int>(dialog.GetDlgItemInt(cardvale::IDC_SIM_NAME)),
                     static_cast<int>(dialog.GetDlgItemInt(cardvale::IDC_SIM_NUMBER))};
            Press(dialog, IDOK);
        });
        Command(CPhonebookView::ID_OPTIONS);
        EXPECT_TRUE(dialogs.Done());
        return found;
    }
};

} // namespace

TEST_F(AutodetectTest, FindsAFiftyCharacterSimAndSavesIt) {
    const auto [name, number] = Detect("SM:100:30:50 ME:50:40:18", "entry SM 1 111 129 \"Adam\"\n");
    EXPECT_EQ(name, 50);
    EXPECT_EQ(number, 30);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Autodetect done!"), boxes.end());
    CProgramSettings saved;
    ASSERT_TRUE(saved.Load());
    EXPECT_FALSE(saved.UseDefault);
    EXPECT_EQ(saved.SIMNameSize, 50);
    EXPECT_EQ(saved.PhoneNameSize, 18);
    EXPECT_EQ(saved.PhoneNumberSize, 40);
    // The probe entry is gone again.
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam"}));
}

TEST_F(AutodetectTest, FindsAFourteenCharacterSim) {
    const auto [name, number] = Detect("SM:100:20:14 ME:50:20:14", "");
    EXPECT_EQ(name, 14);
    EXPECT_EQ(number, 20);
    EXPECT_TRUE(Book(handheld, "SM").empty());
}

TEST_F(AutodetectTest, EndsWithAMessageOnAPhoneBookThatTakesNothing) {
    // One slot, used: every probe is refused.
    const auto [name, number] = Detect("SM:1:20:14 ME:50:20:14", "entry SM 1 111 129 \"Adam\"\n");
    EXPECT_EQ(name, 14) << "the size found before is kept";
    EXPECT_EQ(number, 20);
    EXPECT_EQ(std::find(boxes.begin(), boxes.end(), L"Autodetect done!"), boxes.end());
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam"}));
}
