// The run command's contact seeding, run as the program it is.

#include "platform/base/Error.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>

using namespace platform::store;

namespace {

// Runs the tool through the shell and gives its exit code, or -1 when it did not exit normally, so
// a crash cannot pass for the 1 that a refused file gives. The single quotes keep a path with
// spaces together, so the path itself must hold no single quote.
int Seed(const std::string& file) {
    const std::string command =
        std::string(KV_CONTACTS_TOOL) + " seed '" + file + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed logon, folder or count gives -1 rather than 0, so the test that expects an empty store
// cannot pass because of a store it could not read.
long CountContacts() {
    auto store = ContactStore::Create();
    if (store->Logon() != ERROR_SUCCESS)
        return -1;
    ContactFolder folder;
    long count = -1;
    if (store->GetDefaultFolder(kFolderContacts, folder) != ERROR_SUCCESS ||
        folder.Count(count) != ERROR_SUCCESS)
        return -1;
    return count;
}

} // namespace

TEST(SeedContacts, ShippedContactsFillAnEmptyStoreOnlyOnce) {
    platform::testing::TempDeviceRoot root;
    ASSERT_EQ(Seed(KV_CONTACTS_FIXTURE), 0);
    const long seeded = CountContacts();
    EXPECT_GT(seeded, 0);
    {
        // The inner scope lets go of the contact and the store before the tool runs again.
        auto store = ContactStore::Create();
        ASSERT_EQ(store->Logon(), ERROR_SUCCESS);
        CEOID oid = 0;
        int type = -1;
        EXPECT_EQ(store->FindByNumber(L"+46701000001", oid, type), ERROR_SUCCESS);
        Contact added;
        ASSERT_EQ(store->CreateItem(kItemContact, added), ERROR_SUCCESS);
        added.Set(ContactProperty::FileAs, L"Added by the user");
        ASSERT_EQ(added.Save(), ERROR_SUCCESS);
    }
    // A second run keeps what is there, the user's contact included, and adds no copies.
    ASSERT_EQ(Seed(KV_CONTACTS_FIXTURE), 0);
    // With 5 shipped contacts this expects 6; a second run that added copies would give 11.
    EXPECT_EQ(CountContacts(), seeded + 1);
}

TEST(SeedContacts, BadOrMissingFilesFailAndWriteNothing) {
    platform::testing::TempDeviceRoot root;
    const std::string bad = (root.path() / "bad.txt").string();
    // The first property is an ordinary one and the fault comes after it, so the count of 0 below
    // also shows that no half-read contact is stored.
    std::ofstream(bad) << "[contact]\nFirstName=Anna\nShoeSize=42\n";
    EXPECT_EQ(Seed(bad), 1);
    EXPECT_EQ(Seed((root.path() / "missing.txt").string()), 1);
    EXPECT_EQ(CountContacts(), 0);
}
