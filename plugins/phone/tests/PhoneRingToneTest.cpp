// The ring tone page in the real host: the three sound folders, a stored tone from elsewhere,
// the file-open dialog, the delay by the arrows only, the shared preview state, and a save that
// leaves tones a skin just gave alone.

#include "PhoneHostFixture.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/SettingsPages.h"

#include "outside/facadel/UIManager.h"

#include "platform/base/DeviceRoot.h"
#include "platform/controls/FileDialog.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <deque>
#include <filesystem>
#include <fstream>

using namespace phonetest;

namespace {

// Works the ring tone page in the running host through clicks, taps and list selections, then
// checks both the phone's live preferences and a fresh PhonePreferences loaded from the registry.
// A test fills fileAnswers before it clicks a browse button, and a 50 ms timer types the next
// answer into the dialog while the test is still inside the click. Ending the settings with true
// saves the page, with false it drops the changes.
const std::wstring kProgram = L"\\Program Files\\Quorvane\\Kestrune GSM";

// What the user types into the next file-open dialog's name field; empty cancels it.
std::deque<std::wstring> fileAnswers;

// Recognises the dialog by its controls, a file list together with a name field, so its title does
// not matter. Returning FALSE ends the enumeration at the first match; without a match the
// caller's handle stays null.
BOOL CALLBACK FindFileDialog(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && GetDlgItem(window, IDC_FILE_LIST) != nullptr &&
        GetDlgItem(window, IDC_FILE_NAME) != nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK AnswerFileDialog(HWND, UINT, UINT_PTR, DWORD) {
    // An empty queue means no answer is due. That differs from a queue holding an empty string,
    // which cancels the dialog.
    if (fileAnswers.empty())
        return;
    HWND dialog = nullptr;
    EnumWindows(&FindFileDialog, reinterpret_cast<LPARAM>(&dialog));
    // The answer stays in the queue until a dialog is there, so a tick that comes too early loses
    // nothing and a later one tries again.
    if (dialog == nullptr)
        return;
    // Copied, because pop_front destroys the string in the queue.
    const std::wstring answer = fileAnswers.front();
    fileAnswers.pop_front();
    SetDlgItemText(dialog, IDC_FILE_NAME, answer.c_str());
    // Posted and not sent, so this callback returns before the dialog acts on the button.
    PostMessage(dialog, WM_COMMAND, answer.empty() ? IDCANCEL : IDOK, 0);
}

// Makes a wave at a handheld path by copying the program's own Trio.wav, so the device root must
// already be laid out. Missing folders are created and an existing file is replaced.
void WriteWave(const std::wstring& handheldPath) {
    const auto path = platform::HandheldToLinuxPath(handheldPath.c_str());
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(
        platform::HandheldToLinuxPath((kProgram + L"\\Sound\\Ringtone\\Trio.wav").c_str()), path,
        std::filesystem::copy_options::overwrite_existing);
}

class PhoneRingToneTest : public PhoneHostTest {
protected:
    void SetUp() override {
        // The queue is global to the file, so answers left by a test that stopped early would
        // reach the next one.
        fileAnswers.clear();
        PhoneHostTest::SetUp();
        // A timer without a window gets its id from the system; KillTimer needs the returned
        // value.
        timer = SetTimer(nullptr, 0, 50, &AnswerFileDialog);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        // A test that stops at a failed assertion leaves the settings open; they are closed
        // without saving while the host still runs.
        if (Ui() != nullptr && Ui()->IsSettingsOpen())
            Ui()->EndSettings(false);
        PhoneHostTest::TearDown();
    }

    CUIManager* Ui() const { return CUIManager::m_uimanager; }

    // Finds the page by its type, so its position among the settings may change. It uses EXPECT
    // because the ASSERT macros work only in functions returning void; callers must check for null
    // themselves.
    CSettingsRingTone* OpenPage() {
        EXPECT_TRUE(Ui()->BeginSettings());
        platform::ui::PumpMessages();
        for (int i = 0; i < Ui()->GetSettingCount(); ++i) {
            if (auto* page = dynamic_cast<CSettingsRingTone*>(Ui()->GetSettingViewAt(i))) {
                EXPECT_TRUE(Ui()->ShowSettingPage(i));
                platform::ui::PumpMessages();
                return page;
            }
        }
        ADD_FAILURE() << "no ring tone page";
        return nullptr;
    }

    // Sends the page the WM_COMMAND a real button would send its parent. A failed ASSERT here
    // leaves only this function, not the calling test.
    static void Click(CWnd* page, UINT id) {
        CWnd* control = page->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(control, nullptr);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(control->m_hWnd));
        platform::ui::PumpMessages();
    }

    // A tap on the upper (up) or lower (down) half of the delay's arrows.
    static void TapArrow(CWnd* page, bool up) {
        CRect rect;
        page->GetDlgItem(1128)->GetWindowRect(&rect);
        // Aims a quarter of the height in from either edge, in screen coordinates: with top 100
        // and bottom 120, up taps at 105 and down at 115.
        const int y = up ? rect.top + rect.Height() / 4 : rect.bottom - rect.Height() / 4;
        platform::ui::InjectTap((rect.left + rect.right) / 2, y);
        platform::ui::PumpMessages();
    }

    // Returns the texts in list order with duplicates kept, so a place in the vector is also the
    // index for SetCurSel.
    static std::vector<std::wstring> Items(CWnd* page, UINT id) {
        auto* list = static_cast<CComboBox*>(page->GetDlgItem(static_cast<int>(id)));
        std::vector<std::wstring> items;
        for (int i = 0; i < list->GetCount(); ++i) {
            CString text;
            list->GetLBText(i, text);
            items.push_back(text.GetString());
        }
        return items;
    }

    static std::wstring Text(CWnd* page, UINT id) {
        CString text;
        page->GetDlgItemText(static_cast<int>(id), text);
        return text.GetString();
    }

    UINT_PTR timer = 0;
};

TEST_F(PhoneRingToneTest, TheSoundFoldersFillBothListsAndEachItemKeepsItsPath) {
    // The same name in the ring tones and among the common sounds.
    WriteWave(kProgram + L"\\Sound\\Trio.wav");
    ASSERT_TRUE(Start());
    PhonePreferences* phone = Phone()->GetPhonePreferences();
    // Set on the live preferences before the page opens, since the page takes its selection from
    // them.
    phone->m_strRingTone = (kProgram + L"\\Sound\\Trio.wav").c_str();
    phone->m_strMessageTone = (kProgram + L"\\Sound\\Messagetone\\Notify.wav").c_str();
    phone->m_nRingToneDelay = 0;
    auto* page = OpenPage();
    ASSERT_NE(page, nullptr);

    const auto ring = Items(page, 1124);
    // The ring tone folder fills indexes 0 to 4 and the common folder's Trio follows at 5, so
    // equal names are told apart only by index and path.
    const std::vector<std::wstring> ringExpected = {L"Classic Bell", L"Low",     L"Ring Ring",
                                                    L"Trio",         L"Rooster", L"Trio"};
    EXPECT_EQ(ring, ringExpected);
    const auto message = Items(page, 1125);
    const std::vector<std::wstring> messageExpected = {L"Cash Register", L"Morse (SMS)", L"Notify",
                                                       L"Rooster", L"Trio"};
    EXPECT_EQ(message, messageExpected);

    // The stored tone is the second "Trio", the one in the common folder.
    auto* ringList = static_cast<CComboBox*>(page->GetDlgItem(1124));
    EXPECT_EQ(ringList->GetCurSel(), 5);
    EXPECT_EQ(std::wstring(page->SelectedRing()), kProgram + L"\\Sound\\Trio.wav");
    EXPECT_EQ(std::wstring(phone->m_strRingToneInUse), kProgram + L"\\Sound\\Trio.wav");
    ringList->SetCurSel(3);
    // SetCurSel sends no change notification, so the handler is called by hand.
    page->OnRingChange();
    EXPECT_EQ(std::wstring(page->SelectedRing()), kProgram + L"\\Sound\\Ringtone\\Trio.wav");
    EXPECT_EQ(std::wstring(phone->m_strRingToneInUse), std::wstring(page->SelectedRing()))
        << "the tone held for playing follows the list at once";
    EXPECT_EQ(std::wstring(page->SelectedMessage()),
              kProgram + L"\\Sound\\Messagetone\\Notify.wav");
    const std::string shot = (root.path() / "settings-ringtone.png").string();
    EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));

    ASSERT_TRUE(Ui()->EndSettings(true));
    PhonePreferences stored;
    stored.load();
    EXPECT_EQ(std::wstring(stored.m_strRingTone), kProgram + L"\\Sound\\Ringtone\\Trio.wav");
    EXPECT_EQ(std::wstring(stored.m_strMessageTone),
              kProgram + L"\\Sound\\Messagetone\\Notify.wav");
}

TEST_F(PhoneRingToneTest, AToneFromElsewhereStaysAndTheDelayMovesByTheArrowsOnly) {
    ASSERT_TRUE(Start());
    PhonePreferences* phone = Phone()->GetPhonePreferences();
    phone->m_strRingTone = L"\\My Documents\\mine.wav";
    phone->m_nRingToneDelay = 2500;
    auto* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // A stored path from outside the sound folders is added as the last item, under its full path.
    EXPECT_EQ(Items(page, 1124).back(), L"\\My Documents\\mine.wav");
    EXPECT_EQ(std::wstring(page->SelectedRing()), L"\\My Documents\\mine.wav");
    EXPECT_EQ(Text(page, 1129), L"2") << "2500 ms shows whole seconds";

    auto* delay = static_cast<CEdit*>(page->GetDlgItem(1129));
    EXPECT_TRUE(delay->GetStyle() & ES_READONLY) << "typing cannot set the delay";
    TapArrow(page, true);
    EXPECT_EQ(Text(page, 1129), L"3");
    // From 3 the four taps give 4, 5, 5, 5.
    for (int i = 0; i < 4; ++i)
        TapArrow(page, true);
    EXPECT_EQ(Text(page, 1129), L"5") << "five seconds at most";
    // Seven taps down from 5 reach 0 after five; the other two must not go below it.
    for (int i = 0; i < 7; ++i)
        TapArrow(page, false);
    EXPECT_EQ(Text(page, 1129), L"0");
    TapArrow(page, true);

    ASSERT_TRUE(Ui()->EndSettings(true));
    PhonePreferences stored;
    stored.load();
    EXPECT_EQ(std::wstring(stored.m_strRingTone), L"\\My Documents\\mine.wav");
    // One tap up from 0 is one second, stored as 1000 ms.
    EXPECT_EQ(stored.m_nRingToneDelay, 1000);

    // Saved back in whole seconds: 2500 becomes 2000 without a touch.
    phone->m_nRingToneDelay = 2500;
    ASSERT_NE(OpenPage(), nullptr);
    ASSERT_TRUE(Ui()->EndSettings(true));
    stored.load();
    EXPECT_EQ(stored.m_nRingToneDelay, 2000);
}

TEST_F(PhoneRingToneTest, TheFileDialogPicksAWaveAndCancelKeepsTheChoice) {
    WriteWave(L"\\My Documents\\Tones\\picked.wav");
    ASSERT_TRUE(Start());
    auto* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Copied to compare with the choice after the cancelled dialog.
    const std::wstring before = page->SelectedRing().GetString();

    // One empty answer: the timer presses Cancel.
    fileAnswers = {L""};
    Click(page, 1122);
    EXPECT_TRUE(fileAnswers.empty()) << "the dialog was shown";
    EXPECT_EQ(std::wstring(page->SelectedRing()), before);

    fileAnswers = {L"\\My Documents\\Tones\\picked.wav"};
    Click(page, 1122);
    EXPECT_TRUE(fileAnswers.empty());
    EXPECT_EQ(std::wstring(page->SelectedRing()), L"\\My Documents\\Tones\\picked.wav");
    // The tone held for playing follows the pick at once, before anything is saved.
    EXPECT_EQ(std::wstring(Phone()->GetPhonePreferences()->m_strRingToneInUse),
              L"\\My Documents\\Tones\\picked.wav");

    // The message list gets its own pick; picking the same file again adds no second item.
    fileAnswers = {L"\\My Documents\\Tones\\picked.wav"};
    Click(page, 1123);
    fileAnswers = {L"\\My Documents\\Tones\\picked.wav"};
    Click(page, 1123);
    const auto message = Items(page, 1125);
    EXPECT_EQ(std::count(message.begin(), message.end(), L"\\My Documents\\Tones\\picked.wav"), 1);
    EXPECT_EQ(std::wstring(page->SelectedMessage()), L"\\My Documents\\Tones\\picked.wav");

    ASSERT_TRUE(Ui()->EndSettings(true));
    PhonePreferences stored;
    stored.load();
    EXPECT_EQ(std::wstring(stored.m_strRingTone), L"\\My Documents\\Tones\\picked.wav");
    EXPECT_EQ(std::wstring(stored.m_strMessageTone), L"\\My Documents\\Tones\\picked.wav");
}

TEST_F(PhoneRingToneTest, ThePreviewTogglesAndAClosedPageLeavesItStopped) {
    ASSERT_TRUE(Start());
    auto* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // The playing state is static, shared by successive page objects, so it must be false before
    // the first click.
    EXPECT_FALSE(CSettingsRingTone::IsPlaying());
    Click(page, 1126);
    EXPECT_TRUE(CSettingsRingTone::IsPlaying());
    Click(page, 1126);
    EXPECT_FALSE(CSettingsRingTone::IsPlaying());

    // Closed while playing: the next page's first "Play" plays.
    Click(page, 1126);
    ASSERT_TRUE(CSettingsRingTone::IsPlaying());
    ASSERT_TRUE(Ui()->EndSettings(false));
    EXPECT_FALSE(CSettingsRingTone::IsPlaying());
    // Ending the settings finished with the old page, so the pointer is fetched again. Had the
    // state stayed true, the next click would stop instead of play.
    page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(page, 1126);
    EXPECT_TRUE(CSettingsRingTone::IsPlaying());
    // Stops the preview before the fixture takes the host down.
    Click(page, 1126);
}

TEST_F(PhoneRingToneTest, TonesASkinJustGaveAreNotOverwritten) {
    ASSERT_TRUE(Start());
    PhonePreferences* phone = Phone()->GetPhonePreferences();
    const std::wstring skinTone = kProgram + L"\\Sound\\Ringtone\\Trio.wav";
    phone->m_strRingTone = skinTone.c_str();
    phone->m_nRingToneDelay = 3000;
    auto* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // No handler is called here: SaveSettings takes the tone from the list's current selection,
    // item 0, Classic Bell.
    static_cast<CComboBox*>(page->GetDlgItem(1124))->SetCurSel(0);
    TapArrow(page, true);
    // With the flag off, SaveSettings still returns true but leaves both tone and delay alone.
    phone->m_bRingToneEditable = false;
    EXPECT_TRUE(page->SaveSettings());
    EXPECT_EQ(std::wstring(phone->m_strRingTone), skinTone);
    EXPECT_EQ(phone->m_nRingToneDelay, 3000);

    phone->m_bRingToneEditable = true;
    // The page kept its choices through the skipped save, so this one writes them: Classic Bell,
    // and 3 seconds plus one tap, 4000 ms.
    EXPECT_TRUE(page->SaveSettings());
    EXPECT_EQ(std::wstring(phone->m_strRingTone),
              kProgram + L"\\Sound\\Ringtone\\Classic Bell.wav");
    EXPECT_EQ(phone->m_nRingToneDelay, 4000);
}

} // namespace
