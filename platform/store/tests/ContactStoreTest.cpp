/*
 * Runs text loading, sorted listing, number lookup and the save and delete cycle against a store
 * in a temporary device root. Each test starts with its own TempDeviceRoot, so contacts from one
 * do not reach another. The loaders are called without a store object; the tests then log on to a
 * ContactStore to read back what was written.
 */
#include "platform/store/ContactStore.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace platform::store;
using platform::testing::TempDeviceRoot;

// The entries are chosen to collide: the two Annas differ only in case once filed, and the first
// and third hold the same number under different properties. Both `;` and `#` start a comment
// line, and blank lines are skipped.
constexpr const wchar_t* kFixture = LR"(; three people
[contact]
FirstName=Anna
LastName=berg
MobileTelephoneNumber=+46 70-111 22 33
Email2Address=anna@example.org

[contact]
FirstName=ANNA
LastName=Berg
HomeFaxNumber=08 555 123
Categories=Family

# no names: listed by company
[contact]
CompanyName=Öknaverken
BusinessTelephoneNumber=+46 70-111 22 33
)";

// Needs a logged-on store. Reads positions 1 to the folder's count; failures are recorded with
// EXPECT, so the walk goes on and the caller's comparison still runs.
std::vector<std::wstring> FileAsInOrder(ContactStore& store) {
    ContactFolder folder;
    EXPECT_EQ(store.GetDefaultFolder(kFolderContacts, folder), ERROR_SUCCESS);
    long count = 0;
    EXPECT_EQ(folder.Count(count), ERROR_SUCCESS);
    std::vector<std::wstring> names;
    for (long i = 1; i <= count; ++i) {
        Contact contact;
        EXPECT_EQ(folder.Item(i, contact), ERROR_SUCCESS);
        names.push_back(contact.Get(ContactProperty::FileAs));
    }
    return names;
}

TEST(ContactStore, SeededContactsAreListedByFileAsAndFoundByNumber) {
    TempDeviceRoot root;
    ContactsTextError error;
    ASSERT_EQ(LoadContactsText(kFixture, &error), ERROR_SUCCESS)
        << error.line << " " << std::string(error.message.begin(), error.message.end());

    auto store = ContactStore::Create();
    ASSERT_EQ(store->Logon(), ERROR_SUCCESS);
    // File-as made from the names ("Last, First") or the company; case ignored in the order,
    // equal names in creation order.
    EXPECT_EQ(FileAsInOrder(*store),
              (std::vector<std::wstring>{L"berg, Anna", L"Berg, ANNA", L"Öknaverken"}));

    ContactFolder folder;
    store->GetDefaultFolder(kFolderContacts, folder);
    Contact contact;
    EXPECT_EQ(folder.Item(0, contact), ERROR_NOT_FOUND) << "positions count from 1";
    EXPECT_EQ(folder.Item(4, contact), ERROR_NOT_FOUND);
    ASSERT_EQ(folder.Item(2, contact), ERROR_SUCCESS);
    EXPECT_EQ(contact.Get(ContactProperty::HomeFaxNumber), L"08 555 123");
    EXPECT_EQ(contact.Get(ContactProperty::Categories), L"Family");
    EXPECT_EQ(contact.Get(ContactProperty::Email1Address), L"");

    struct Case {
        const wchar_t* number;
        const wchar_t* fileAs; // null: not found
        int type;
    };
    // Spaces, hyphens and parentheses are ignored, so `(+46) 70 111-22-33` is compared as
    // +46701112233. The business number of Öknaverken is the same, yet the earlier contact's
    // mobile number wins. A leading 0 is not taken for +46, so 0701112233 finds nothing, nor does
    // text without a digit.
    for (const Case& c :
         {Case{L"+46701112233", L"berg, Anna", 1}, Case{L"(+46) 70 111-22-33", L"berg, Anna", 1},
          Case{L"08555123", L"Berg, ANNA", 8}, Case{L"0701112233", nullptr, -1},
          Case{L"", nullptr, -1}, Case{L"abc", nullptr, -1}}) {
        CEOID oid = 0;
        int type = -1;
        const LONG rc = store->FindByNumber(c.number, oid, type);
        if (!c.fileAs) {
            EXPECT_EQ(rc, ERROR_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(rc, ERROR_SUCCESS);
        Contact found;
        ASSERT_EQ(store->GetItemFromOid(oid, found), ERROR_SUCCESS);
        EXPECT_EQ(found.Get(ContactProperty::FileAs), c.fileAs);
        EXPECT_EQ(type, c.type);
    }
}

TEST(ContactStore, CreateSaveChangeAndDelete) {
    TempDeviceRoot root;
    auto store = ContactStore::Create();
    Contact contact;
    EXPECT_EQ(store->CreateItem(kItemContact, contact), ERROR_NOT_READY) << "before logon";
    ASSERT_EQ(store->Logon(), ERROR_SUCCESS);
    ContactFolder folder;
    EXPECT_EQ(store->GetDefaultFolder(9, folder), ERROR_NOT_SUPPORTED);
    ASSERT_EQ(store->GetDefaultFolder(kFolderContacts, folder), ERROR_SUCCESS);

    ASSERT_EQ(store->CreateItem(kItemContact, contact), ERROR_SUCCESS);
    EXPECT_EQ(contact.Oid(), 0u);
    contact.Set(ContactProperty::FirstName, L"Unnamed");
    contact.Set(ContactProperty::BusinessTelephoneNumber, L"");
    contact.Set(ContactProperty::BusinessAddressStreet, L"Storgatan 1");
    ASSERT_EQ(contact.Save(), ERROR_SUCCESS);
    const CEOID oid = contact.Oid();
    ASSERT_NE(oid, 0u);

    // Another program's view of the store sees it, and a change made there.
    auto other = ContactStore::Create();
    ASSERT_EQ(other->Logon(), ERROR_SUCCESS);
    Contact seen;
    ASSERT_EQ(other->GetItemFromOid(oid, seen), ERROR_SUCCESS);
    // File-as was never set: with no last name or company it comes from the first name alone.
    EXPECT_EQ(seen.Get(ContactProperty::FileAs), L"Unnamed");
    EXPECT_EQ(seen.Get(ContactProperty::BusinessAddressStreet), L"Storgatan 1");
    seen.Set(ContactProperty::MobileTelephoneNumber, L"+46 8 123");
    seen.Set(ContactProperty::BusinessAddressStreet, L"");
    ASSERT_EQ(seen.Save(), ERROR_SUCCESS);
    // Saving a contact that already has an oid updates that record, so the count below stays at 1.
    EXPECT_EQ(seen.Oid(), oid);

    Contact again;
    ASSERT_EQ(store->GetItemFromOid(oid, again), ERROR_SUCCESS);
    EXPECT_EQ(again.Get(ContactProperty::MobileTelephoneNumber), L"+46 8 123");
    EXPECT_EQ(again.Get(ContactProperty::BusinessAddressStreet), L"") << "cleared, not kept";
    EXPECT_EQ(again.Get(ContactProperty::FirstName), L"Unnamed") << "untouched by the change";
    CEOID byNumber = 0;
    int type = 0;
    EXPECT_EQ(store->FindByNumber(L"+468123", byNumber, type), ERROR_SUCCESS)
        << "the number table follows changes";
    EXPECT_EQ(byNumber, oid);

    long count = 0;
    folder.Count(count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(again.Delete(), ERROR_SUCCESS);
    // Delete also clears the oid of the object it is called on; the local `oid` still holds the
    // old value for the lookup that follows.
    EXPECT_EQ(again.Oid(), 0u);
    EXPECT_EQ(store->GetItemFromOid(oid, again), ERROR_NOT_FOUND);
    EXPECT_EQ(store->FindByNumber(L"+468123", byNumber, type), ERROR_NOT_FOUND);
    folder.Count(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(store->GetItemFromOid(0, again), ERROR_NOT_FOUND);

    ASSERT_EQ(store->Logoff(), ERROR_SUCCESS);
    // The folder depends on the store object it came from and stops answering once that one logs
    // off, even though `other` is still logged on.
    EXPECT_EQ(folder.Count(count), ERROR_NOT_READY);
}

TEST(ContactStore, BadFixtureLinesAreReportedAndNothingIsWritten) {
    TempDeviceRoot root;
    struct Case {
        const wchar_t* text;
        int line;
    };
    for (const Case& c : {Case{L"[contact]\nFirstName=A\nShoeSize=42\n", 3},
                          Case{L"FirstName=A\n", 1}, Case{L"[contact]\nno equals sign\n", 2}}) {
        ContactsTextError error;
        EXPECT_EQ(LoadContactsText(c.text, &error), ERROR_INVALID_DATA);
        EXPECT_EQ(error.line, c.line);
        EXPECT_FALSE(error.message.empty());
    }
    auto store = ContactStore::Create();
    ASSERT_EQ(store->Logon(), ERROR_SUCCESS);
    EXPECT_TRUE(FileAsInOrder(*store).empty());

    ContactsTextError error;
    EXPECT_EQ(LoadContactsFile(root.path() / "missing.txt", &error), ERROR_FILE_NOT_FOUND);
    {
        std::ofstream out(root.path() / "contacts.txt", std::ios::binary);
        // The three leading bytes are a UTF-8 byte order mark, which must be skipped for
        // `[contact]` to be recognised on the first line.
        out << "\xEF\xBB\xBF[contact]\nLastName=Åberg\n";
    }
    EXPECT_EQ(LoadContactsFile(root.path() / "contacts.txt", &error), ERROR_SUCCESS);
    // `store` logged on before this load and sees the new contact without logging on again.
    EXPECT_EQ(FileAsInOrder(*store), (std::vector<std::wstring>{L"Åberg"}));
}

} // namespace
