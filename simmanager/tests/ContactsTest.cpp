// Between the phone books and the handheld's contact store: a contact's numbers into the SIM,
// every entry into the store, an entry through the add-contact form, and a contact deleted.

#include "CardvaleTestSupport.h"

#include "simmanager/AddContactHostDlg.h"
#include "simmanager/SelectContactsDlg.h"
#include "simmanager/SimResources.h"

#include "plugins/addressbook/AddConDlg.h"

#include "platform/store/ContactStore.h"

using namespace cardvaletest;
using platform::store::ContactProperty;

namespace {

// Plain string copies of four properties, so a result can be compared after the store session that
// produced it has been closed.
struct StoredContact {
    std::wstring first;
    std::wstring last;
    std::wstring business;
    std::wstring mobile;
};

// Opens a store session of its own and reads back what the default contacts folder holds. A failed
// logon or folder gives an empty list rather than a test failure, so callers check the size before
// indexing.
std::vector<StoredContact> StoredContacts() {
    std::vector<StoredContact> found;
    auto store = platform::store::ContactStore::Create();
    if (store->Logon() != 0)
        return found;
    platform::store::ContactFolder folder;
    long count = 0;
    if (store->GetDefaultFolder(platform::store::kFolderContacts, folder) == 0 &&
        folder.Count(count) == 0) {
        // Positions run from 1 through count. An item that cannot be fetched is skipped, so the
        // list can be shorter than count.
        for (long position = 1; position <= count; ++position) {
            platform::store::Contact contact;
            if (folder.Item(position, contact) == 0)
                found.push_back({contact.Get(ContactProperty::FirstName),
                                 contact.Get(ContactProperty::LastName),
                                 contact.Get(ContactProperty::BusinessTelephoneNumber),
                                 contact.Get(ContactProperty::MobileTelephoneNumber)});
        }
    }
    store->Logoff();
    return found;
}

class ContactsTest : public CardvaleTest {
protected:
    // The phone, settings and contacts must be in place before OpenConnected, whose first connect
    // needs the port. A failing ASSERT here leaves only this helper, not the calling test.
    void OpenWith(const std::string& entries, const std::wstring& contacts) {
        StartPhone("generic", entries);
        Seed(SettingsText(L"COM1:"));
        if (!contacts.empty())
            ASSERT_EQ(platform::store::LoadContactsText(contacts), 0);
        OpenConnected();
        // A finished connect does not show that the contact list is filled, so its rows are waited
        // for separately.
        if (!contacts.empty())
            ASSERT_TRUE(WaitFor([&] { return Flat().GetItemCount() > 0; }));
    }

    CSkinableFlatContactList& Flat() { return View().Contacts().GetFlatList(); }

    // A tap on the name of a contact row, as the user picks a contact.
    void TapContact(int row) {
        CRect cell;
        ASSERT_TRUE(Flat().GetItemRect(row, &cell, LVIR_BOUNDS));
        // Ten pixels in from the row's left edge, at half its height; the point is then converted
        // from list to screen coordinates for the tap.
        CPoint point(cell.left + 10, cell.CenterPoint().y);
        Flat().ClientToScreen(&point);
        platform::ui::InjectTap(point.x, point.y);
        platform::ui::PumpMessages();
        // A tap that selected nothing stops here, before a command could run without a contact.
        ASSERT_NE(View().Contacts().GetSelectedOID(), 0u);
    }
};

} // namespace

TEST_F(ContactsTest, AContactsCheckedNumbersGoIntoTheSim) {
    OpenWith("", L"[contact]\nFirstName=Anna\nLastName=Berg\nMobileTelephoneNumber=+4670100\n"
                 L"HomeTelephoneNumber=08100\n");
    TapContact(0);
    ASSERT_TRUE(View().IsCommandEnabled(CPhonebookView::ID_ADD_TO_PHONEBOOK));
    int rows = 0;
    ScriptedDialogs dialogs;
    // The step must be queued before the command: SendMessage does not return until the modal
    // dialog closes, and the step runs from a timer meanwhile.
    dialogs.Add([&](CDialog& dialog) {
        auto& select = dynamic_cast<CSelectContactsDlg&>(dialog);
        rows = static_cast<int>(select.Rows().size());
        // The SIM is already the chosen target when the dialog opens; the test never sets it.
        EXPECT_TRUE(dialog.IsDlgButtonChecked(cardvale::IDC_SELECT_SIM));
        Press(dialog, cardvale::IDC_CHECK_ALL);
        Press(dialog, IDOK);
    });
    Command(CPhonebookView::ID_ADD_TO_PHONEBOOK);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(rows, 2);
    const std::vector<std::string> sim = Book(handheld, "SM");
    ASSERT_EQ(sim.size(), 2u);
    std::vector<std::string> numbers;
    for (const std::string& line : sim) {
        // In "1 +4670100 label" the number starts at 2 and the next blank is at 10, giving 8
        // characters. This relies on a one-digit index.
        numbers.push_back(line.substr(2, line.find(' ', 2) - 2));
        // The label is cut to the SIM's 14 characters.
        EXPECT_LE(line.size() - line.find(' ', 2) - 1, 14u) << line;
    }
    // Sorted so that the check does not depend on which number was written first; '+' comes before
    // '0'.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"+4670100", "08100"}));
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM), L"Sim: 2/100");
}

// One entry comes from each phone book. "Anna Maria Ek" becomes "Anna" and "Maria Ek"; "Bo" has no
// blank, so its last name stays empty.
TEST_F(ContactsTest, TransferAllSplitsNamesAtTheFirstBlank) {
    OpenWith("entry SM 1 111 129 \"Anna Maria Ek\"\nentry ME 1 222 129 \"Bo\"\n", L"");
    Command(CPhonebookView::ID_TRANSFER_ALL);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Are you sure you want to copy all contacts?"),
              boxes.end());
    auto stored = StoredContacts();
    ASSERT_EQ(stored.size(), 2u);
    std::sort(stored.begin(), stored.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(stored[0].first, L"Anna");
    EXPECT_EQ(stored[0].last, L"Maria Ek");
    EXPECT_EQ(stored[0].business, L"111");
    EXPECT_EQ(stored[1].first, L"Bo");
    EXPECT_EQ(stored[1].last, L"");
    EXPECT_EQ(stored[1].business, L"222");

    // No copies a second time.
    answers[L"Are you sure you want to copy all contacts?"] = IDNO;
    // The reply is looked up when the box opens, so IDNO affects this command and not the earlier
    // one.
    Command(CPhonebookView::ID_TRANSFER_ALL);
    EXPECT_EQ(StoredContacts().size(), 2u);
}

// A SIM entry is present as well, so a delete that reached the wrong list would show in the last
// check.
TEST_F(ContactsTest, DeleteOnTheContactsListRemovesTheContactFromTheStore) {
    OpenWith("entry SM 1 111 129 \"Adam\"\n",
             L"[contact]\nFirstName=Anna\nLastName=Berg\nMobileTelephoneNumber=+4670100\n"
             L"[contact]\nFirstName=Cecilia\nLastName=Dahl\nMobileTelephoneNumber=+4670200\n");
    TapContact(0);
    Command(CPhonebookView::ID_DELETE);
    const auto stored = StoredContacts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, L"Cecilia");
    EXPECT_EQ(Book(handheld, "SM"), (std::vector<std::string>{"1 111 Adam"})) << "not the SIM";
}

TEST_F(ContactsTest, TheAddContactFormStoresAnEntryAsAContact) {
    OpenWith("entry SM 1 +4670111 145 \"Anna Berg\"\n", L"");
    SelectRows({0});
    ScriptedDialogs dialogs;
    dialogs.Add([&](CDialog& dialog) {
        auto& host = dynamic_cast<CAddContactHostDlg&>(dialog);
        // A failure here leaves the step before OK is pressed; the guard in ScriptedDialogs then
        // cancels the dialog.
        ASSERT_NE(host.GetForm(), nullptr);
        CRect form;
        host.GetForm()->GetWindowRect(&form);
        EXPECT_EQ(form.Size(), CSize(240, 193));
        EXPECT_EQ(host.GetForm()->GetDlgCtrlID(), static_cast<int>(cardvale::IDC_ADD_CONTACT_FORM));
        Press(dialog, IDOK);
    });
    Command(CPhonebookView::ID_ADD_TO_CONTACTS);
    EXPECT_TRUE(dialogs.Done());
    const auto stored = StoredContacts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, L"Anna");
    EXPECT_EQ(stored[0].last, L"Berg");
}
