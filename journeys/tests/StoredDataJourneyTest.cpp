// Stored data as a user meets it: a damaged object store found when the phone program starts is
// told once on its screen, and what could be read of it is still there.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Zeroes the first 100 bytes of a file: SQLite no longer knows it for a database.
void SpoilHeader(const std::filesystem::path& file) {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(100, '\0');
    bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(StoredDataJourney, ADamagedObjectStoreIsToldOnceAndItsContactsStay) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();
    const std::filesystem::path store = suite.Root() / "objectstore.db";
    ASSERT_TRUE(std::filesystem::exists(store));
    SpoilHeader(store);
    ASSERT_TRUE(suite.StartPhoneProgram()) << suite.Failure();

    // Which store, how much was carried over and where the damaged file went.
    ASSERT_TRUE(screen.WaitFor(L"Object store damaged")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"carried over into a new")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"objectstore.db.corrupt-")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Object store damaged")) << screen.Describe();

    // Said once: the next start finds the carried store sound and says nothing.
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"damaged")) << screen.Describe();

    // The contacts were carried: a call from Anna Berg's mobile still shows her name.
    suite.Sim().Ctl("call +46701000001");
    ASSERT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    EXPECT_TRUE(screen.WaitForTextsIn(testkit::kPhoneStrip, {L"Incoming Call", L"Berg, Anna"}))
        << screen.Describe();
}

} // namespace
