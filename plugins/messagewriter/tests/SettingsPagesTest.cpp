// The three settings pages in the real host's settings dialog: registered in order, filled
// from the preferences, the preset texts and the groups file, and written back on OK; the
// groups page's contact picker over the dialog.

#include "host/tests/HostTestSupport.h"

#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/messagewriter/SettingsPages.h"
#include "plugins/messagewriter/SmsGroups.h"

#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "gsm/GSMPreferences.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Path.h"
#include "platform/base/Time.h"
#include "platform/store/ContactStore.h"
#include "platform/ui/Screen.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace hosttest::settings_pages_test {

namespace fs = std::filesystem;

namespace {

// The sample file holds two groups, "Family" and then "Work", and the tests below rely on that
// order. It is copied or read, not changed in place.
const fs::path kFixture = fs::path(KV_MESSAGEWRITER_TEST_DATA) / "sms_groups_two.dat";

// Reads in binary mode, so the bytes can be compared one for one. A file that cannot be opened
// gives an empty string.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for work that finishes through messages or in the background. The limit counts only the
// sleeps, 4000 rounds of 5 ms, so the real wait can exceed 20 seconds. The condition is tested
// after each pump, so it sees what the messages changed.
bool PumpUntil(const std::function<bool()>& condition) {
    for (int waited = 0; waited < 20000; waited += 5) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        Sleep(5);
    }
    return false;
}

CString Text(CWnd& window) {
    CString text;
    window.GetWindowText(text);
    return text;
}

} // namespace

class SettingsPagesTest : public InProcessHostTest {
protected:
    void SetUp() override {
        InProcessHostTest::SetUp();
        Seed(ServicesText({{L"50", L"Quillpad.dll"}}));
        // Set before the host starts, so code that runs during the start already finds the
        // preferences.
        gsmpref = &gsm;
        ASSERT_TRUE(Start());
        writer = static_cast<CMessageWriterService*>(
            CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService"));
        ASSERT_NE(writer, nullptr);
        // The answer is read when a box appears, so a test can switch between OK and Cancel on the
        // way. The recorded boxes show what was asked and how often.
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT) {
            boxes.push_back({text ? text : L"", caption ? caption : L"", 0});
            return answer;
        });
    }
    void TearDown() override {
        // A test that stopped at a failed assertion can leave the dialog open. It is closed as
        // cancelled, so nothing is stored, and the null check covers a host that did not start.
        if (CUIManager::m_uimanager && CUIManager::m_uimanager->IsSettingsOpen())
            CUIManager::m_uimanager->EndSettings(false);
        InProcessHostTest::TearDown();
        // Cleared after the host is down, because the host's code may use the preferences until
        // then.
        gsmpref = nullptr;
    }

    // Opens the settings and shows the page of that class; null when it is not there.
    template <class Page> Page* Open(const wchar_t* className) {
        CUIManager* ui = CUIManager::m_uimanager;
        // A dialog that is already open is used again; otherwise it is opened here, which is when
        // the pages are filled. Tests therefore set up preferences, registry and files before they
        // call this.
        if (!ui->IsSettingsOpen() && !ui->BeginSettings())
            return nullptr;
        for (int index = 0; index < ui->GetSettingCount(); ++index)
            if (ui->GetSettingViewAt(index)->isnclass(className)) {
                if (!ui->ShowSettingPage(index))
                    return nullptr;
                platform::ui::PumpMessages();
                // The page was found by its class name; the cast gives null if the object is of
                // another type, which the callers check.
                return dynamic_cast<Page*>(ui->GetSettingViewAt(index));
            }
        return nullptr;
    }
    // The plug-in's path is in the handheld's form and has to be translated before the standard
    // file functions can use it.
    fs::path GroupsFile() const {
        return platform::HandheldToLinuxPath(CSmsGroupsFile::DefaultPath().GetString());
    }

    GSMPreferences gsm;
    CMessageWriterService* writer = nullptr;
    int answer = IDOK;
};

TEST_F(SettingsPagesTest, ThreePagesInOrderOnEveryOpening) {
    CUIManager* ui = CUIManager::m_uimanager;
    // The second round shows that closing the dialog neither loses the registered pages nor adds
    // them twice.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(ui->BeginSettings());
        std::vector<std::wstring> titles;
        for (int index = 0; index < ui->GetSettingCount(); ++index)
            titles.emplace_back(ui->GetSettingViewAt(index)->GetTitle().View());
        EXPECT_EQ(titles,
                  (std::vector<std::wstring>{L"My Text", L"Message Writer", L"SMS groups"}));
        // Being listed is not enough: every page must also come up when it is shown.
        for (int index = 0; index < ui->GetSettingCount(); ++index)
            EXPECT_TRUE(ui->ShowSettingPage(index)) << index;
        ASSERT_TRUE(ui->EndSettings(false));
    }
}

TEST_F(SettingsPagesTest, MessageWriterPageShowsAndStoresThePreferences) {
    MessageWriterPref* pref = writer->GetPreferences();
    pref->StatusReport = true;
    pref->ResendTimes = 3;
    pref->Validity = 100; // no choice stands for it
    gsm.m_strSMSC = L"+46700000";
    auto* page = Open<CSettingsMessageWriter>(L"CSettingsMessageWriter");
    ASSERT_NE(page, nullptr);
    auto* combo = static_cast<CComboBox*>(page->GetDlgItem(CSettingsMessageWriter::kValidityId));
    EXPECT_EQ(combo->GetCount(), 5);
    // A value without a choice leaves the list with no selection instead of falling back to the
    // first entry.
    EXPECT_EQ(combo->GetCurSel(), -1);
    auto check = [&](UINT id) {
        return static_cast<CButton*>(page->GetDlgItem(id))->GetCheck() == BST_CHECKED;
    };
    EXPECT_TRUE(check(CSettingsMessageWriter::kDeliveryReportId));
    EXPECT_FALSE(check(CSettingsMessageWriter::kUnicodeId));
    EXPECT_TRUE(check(CSettingsMessageWriter::kSendConfirmId));
    CWnd* times = page->GetDlgItem(CSettingsMessageWriter::kResendTimesId);
    CWnd* smsc = page->GetDlgItem(CSettingsMessageWriter::kServiceCentreId);
    EXPECT_EQ(Text(*times), CString(L"3"));
    EXPECT_EQ(Text(*smsc), CString(L"+46700000"));

    // A count the SMS plug-in cannot use keeps the dialog open and stores nothing.
    for (const wchar_t* bad : {L"", L"-1", L"100", L"x"}) {
        times->SetWindowText(bad);
        // Emptied for every bad value, so the count of one below proves that this attempt brought
        // exactly one message.
        boxes.clear();
        // The page refuses the OK, and the dialog reports that by returning false. The values -1
        // and 100 lie just outside the range; 99, its upper end, is accepted further down.
        EXPECT_FALSE(CUIManager::m_uimanager->EndSettings(true)) << platform::ToUtf8(bad);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(L"0 to 99"), std::wstring::npos);
        EXPECT_EQ(pref->ResendTimes, 3);
    }
    times->SetWindowText(L"99");
    smsc->SetWindowText(L"+46711111");
    static_cast<CButton*>(page->GetDlgItem(CSettingsMessageWriter::kUnicodeId))
        ->SetCheck(BST_CHECKED);
    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));
    EXPECT_EQ(pref->ResendTimes, 99);
    EXPECT_TRUE(pref->UnicodeSms);
    // With nothing selected, OK leaves the validity alone, so a value that the page cannot show
    // survives an unrelated change.
    EXPECT_EQ(pref->Validity, 100);
    EXPECT_EQ(gsm.m_strSMSC, CString(L"+46711111"));
    // OK saved the preferences: the registry holds them.
    MessageWriterPref stored;
    // A fresh object is loaded, so the values come from the registry and not from the service's
    // copy in memory.
    ASSERT_TRUE(stored.load());
    EXPECT_EQ(stored.ResendTimes, 99);
    EXPECT_EQ(stored.Validity, 100);

    // A chosen validity is stored as its value.
    page = Open<CSettingsMessageWriter>(L"CSettingsMessageWriter");
    ASSERT_NE(page, nullptr);
    // The dialog was closed in between, so the list is looked up again on the new page rather than
    // through the old pointer.
    combo = static_cast<CComboBox*>(page->GetDlgItem(CSettingsMessageWriter::kValidityId));
    combo->SetCurSel(3);
    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));
    // The fourth choice, index 3, stands for 173; the index itself is not what gets stored.
    EXPECT_EQ(pref->Validity, 173);
}

TEST_F(SettingsPagesTest, MyTextEditsTheSelectedSlotOnly) {
    CRegistry key;
    ASSERT_EQ(key.CreateKey(HKEY_CURRENT_USER,
                            L"\\Software\\Microsoft\\MessengerService\\PresetMsgs", KEY_ALL_ACCESS),
              0);
    // The slot number is the name of the registry value. Slot 1 is left out on purpose: "Third"
    // must still appear in row 2, not move up.
    key.SetStrValue(L"0", L"First");
    key.SetStrValue(L"2", L"Third");
    auto* page = Open<CSettingsMyText>(L"CSettingsMyText");
    ASSERT_NE(page, nullptr);
    CListCtrl* list = page->GetList();
    ASSERT_EQ(list->GetItemCount(), 10);
    EXPECT_EQ(list->GetItemText(2, 0), CString(L"Third"));
    // With no row selected the edit takes nothing, so nothing can be typed into slot -1.
    EXPECT_FALSE(page->GetEdit()->IsWindowEnabled());

    // A tapped row's text goes into the edit; the next tap stores it back into its row.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(page->GetEdit()->IsWindowEnabled());
    EXPECT_EQ(Text(*page->GetEdit()), CString(L"Third"));
    page->GetEdit()->SetWindowText(L"Changed");
    // Selecting row 5 first puts the edit's text back into row 2 and then loads row 5. In the
    // other order "Changed" would be lost.
    list->SetItemState(5, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->GetItemText(2, 0), CString(L"Changed"));
    EXPECT_EQ(Text(*page->GetEdit()), CString(L""));
    page->GetEdit()->SetWindowText(L"Sixth");
    // No further tap follows "Sixth", so OK itself has to store the text still standing in the
    // edit.
    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));

    CString text;
    ASSERT_EQ(key.OpenKey(HKEY_CURRENT_USER, L"\\Software\\Microsoft\\MessengerService\\PresetMsgs",
                          KEY_READ),
              0);
    // The comma expression runs the read first and then yields the text it filled in; the read's
    // own result is dropped.
    EXPECT_EQ((key.GetStrValue(L"2", text), text), CString(L"Changed"));
    EXPECT_EQ((key.GetStrValue(L"5", text), text), CString(L"Sixth"));
    EXPECT_EQ((key.GetStrValue(L"0", text), text), CString(L"First"));
    // The read must fail: a value of this name would mean that text had been stored while no row
    // was selected.
    EXPECT_NE(key.GetStrValue(L"-1", text), 0);
}

TEST_F(SettingsPagesTest, GroupsPageEditsAddsDeletesAndWritesTheFile) {
    // The file must be in place before the page opens, since the list is filled from it then.
    fs::copy_file(kFixture, GroupsFile(), fs::copy_options::overwrite_existing);
    auto* page = Open<CSettingsSmsGroups>(L"CSettingsSmsGroups");
    ASSERT_NE(page, nullptr);
    CListCtrl* list = page->GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, 0), CString(L"Family"));
    EXPECT_FALSE(page->GetNameEdit()->IsWindowEnabled());
    ASSERT_NE(page->GetPickerButton(CSettingsSmsGroups::kSimPickerButton), nullptr);
    // With no row selected there is no group to add numbers to, so the picker is closed along with
    // the edits.
    EXPECT_FALSE(page->GetPickerButton(CSettingsSmsGroups::kSimPickerButton)->IsWindowEnabled());

    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Text(*page->GetNameEdit()), CString(L"Work"));
    EXPECT_TRUE(page->GetNumbersEdit()->IsWindowEnabled());
    EXPECT_TRUE(page->GetPickerButton(CSettingsSmsGroups::kSimPickerButton)->IsWindowEnabled());
    page->GetNameEdit()->SetWindowText(L"Office");
    // Unlike the preset texts, a name reaches its row as it is typed, with no other row having to
    // be tapped first.
    EXPECT_EQ(list->GetItemText(1, 0), CString(L"Office"));

    page->SendMessage(WM_COMMAND, CSettingsSmsGroups::kNewId, 0);
    ASSERT_EQ(list->GetItemCount(), 3);
    // The new row is selected at once, so the texts set next go into it and not into "Office".
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(Text(*page->GetNameEdit()), CString(L""));
    page->GetNameEdit()->SetWindowText(L"Club");
    page->GetNumbersEdit()->SetWindowText(L"111;222");

    // Delete asks; Cancel keeps the row, OK removes it and closes the edits.
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    answer = IDCANCEL;
    page->SendMessage(WM_COMMAND, CSettingsSmsGroups::kDeleteId, 0);
    EXPECT_EQ(list->GetItemCount(), 3);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, L"This will delete the group.");
    EXPECT_EQ(boxes.back().caption, L"    ");
    answer = IDOK;
    // The first row goes, so "Office" moves from 1 to 0 and "Club" from 2 to 1, the order read
    // from the file below.
    page->SendMessage(WM_COMMAND, CSettingsSmsGroups::kDeleteId, 0);
    EXPECT_EQ(list->GetItemCount(), 2);
    // After the deletion no row is selected, and closed edits keep typed text from going to a
    // group that is gone.
    EXPECT_FALSE(page->GetNameEdit()->IsWindowEnabled());

    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));
    std::vector<SmsGroup> read = CSmsGroupsFile::Read(CSmsGroupsFile::DefaultPath());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, CString(L"Office"));
    EXPECT_EQ(read[1], (SmsGroup{L"Club", L"111;222"}));
}

TEST_F(SettingsPagesTest, AForeignGroupsFileShowsNothingAndOkRewritesItAsVersionZero) {
    std::string bytes = Bytes(kFixture);
    // The version comes first and is little-endian, so a 1 in the first byte makes it version 1
    // while the rest of the file stays well formed.
    bytes[0] = 1;
    // The stream is a temporary, closed at the end of the statement, so all bytes are in the file
    // before the page reads it.
    std::ofstream(GroupsFile(), std::ios::binary) << bytes;
    auto* page = Open<CSettingsSmsGroups>(L"CSettingsSmsGroups");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetList()->GetItemCount(), 0);
    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));
    // Eight zero bytes are an empty file of the current format: four for version 0 and four for a
    // count of no groups.
    EXPECT_EQ(Bytes(GroupsFile()), std::string(8, '\0'));
}

TEST_F(SettingsPagesTest, ContactPickerAppendsTheCheckedNumbersAndKeepsTheSettingsOpen) {
    platform::store::ContactsTextError error;
    ASSERT_EQ(platform::store::LoadContactsText(
                  L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=0701\n"
                  L"[contact]\nFirstName=Bo\nLastName=Alm\nMobileTelephoneNumber=0702\n",
                  &error),
              ERROR_SUCCESS);
    fs::copy_file(kFixture, GroupsFile(), fs::copy_options::overwrite_existing);
    auto* page = Open<CSettingsSmsGroups>(L"CSettingsSmsGroups");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetPickerButton(CSettingsSmsGroups::kContactPickerButton), nullptr);
    // The picked numbers go to the selected group, so a row has to be chosen before the picker's
    // command is sent.
    page->GetList()->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    page->SendMessage(WM_COMMAND, CSettingsSmsGroups::kContactPickerButton, 0);
    CSkinableContactList* picker = page->GetContactPicker();
    ASSERT_TRUE(picker->IsWindowVisible());
    CSkinableFlatContactList& flat = picker->GetFlatList();
    // The contacts arrive in the list some time after the picker shows, so the test waits for both
    // before it asks for a row's place.
    ASSERT_TRUE(PumpUntil([&] { return flat.GetItemCount() == 2; }));

    // Tap the first contact (Bo Alm, by name order) to check it.
    CRect row;
    ASSERT_TRUE(flat.GetItemRect(0, &row, LVIR_BOUNDS));
    // The row's rectangle is relative to the list, while a tap is given in screen coordinates.
    flat.ClientToScreen(&row);
    platform::ui::InjectTap(row.left + 10, row.CenterPoint().y);
    ASSERT_TRUE(PumpUntil([&] { return flat.IsChecked(0); }));

    // Done: the settings stay open, the picker goes, the number joins the group.
    EXPECT_FALSE(CUIManager::m_uimanager->EndSettings(true));
    // With the picker open, the first OK is taken by the picker and returns false. A second one is
    // needed to store the groups and close the dialog.
    EXPECT_TRUE(CUIManager::m_uimanager->IsSettingsOpen());
    EXPECT_FALSE(picker->IsWindowVisible());
    // The picked number is added behind the old one with ";" between them, in the row and in the
    // edit alike: "+46812345" and "0702" become "+46812345;0702".
    EXPECT_EQ(page->GetList()->GetItemText(1, 1), CString(L"+46812345;0702"));
    EXPECT_EQ(Text(*page->GetNumbersEdit()), CString(L"+46812345;0702"));
    ASSERT_TRUE(CUIManager::m_uimanager->EndSettings(true));
    EXPECT_EQ(CSmsGroupsFile::Read(CSmsGroupsFile::DefaultPath())[1].numbers,
              CString(L"+46812345;0702"));
}

} // namespace hosttest::settings_pages_test
