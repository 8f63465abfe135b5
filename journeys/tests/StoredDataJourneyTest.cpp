// Stored data as a user meets it: a damaged object store found when the phone program starts is
// told once on its screen, and what could be read of it is still there.

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/ProgramProcess.h"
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
    EXPECT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Incoming Call", L"Berg, Anna"}))
        << screen.Describe();
}

// The boot's first program, the device manager, opens the registry before any program with a
// screen: its damage is still told on the phone program's screen, once.
TEST(StoredDataJourney, ARegistryFoundDamagedAtBootIsToldOnTheScreenOnce) {
    testkit::SuiteOptions options;
    options.beforeBoot = [](const std::filesystem::path& root) {
        SpoilHeader(root / "registry.db");
    };
    testkit::Suite suite(options);
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Registry damaged")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"carried over into a new")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"registry.db.corrupt-")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Registry damaged")) << screen.Describe();

    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"damaged")) << screen.Describe();
}

// The SIM manager reads the contacts when it starts: a damaged object store it finds there, with
// the phone program closed, is told on the phone program's screen when it next starts, once.
TEST(StoredDataJourney, AStoreFoundDamagedByTheSimManagerIsToldOnThePhoneProgramsScreen) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_TRUE(suite.Screen().WaitFor(L"Ready")) << suite.Screen().Describe();
    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();
    SpoilHeader(suite.Root() / "objectstore.db");

    testkit::ProgramProcess program(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();
    const auto movedAside = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(suite.Root()))
            if (entry.path().filename().string().rfind("objectstore.db.corrupt-", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(movedAside()) << "the SIM manager did not meet the store";
    EXPECT_FALSE(screen.Find(L"Object store damaged")) << "it has no notice box of its own";

    ASSERT_TRUE(suite.StartPhoneProgram()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Object store damaged")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Object store damaged")) << screen.Describe();
    // Shown, so no longer kept for the next start.
    EXPECT_TRUE(std::filesystem::is_empty(suite.Root() / ".storenotices"));
}

} // namespace
