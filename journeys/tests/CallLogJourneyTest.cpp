// The call log as a user meets it when it holds thousands of calls: the box shows the newest
// calls at once, and "Delete all" of a folder takes every call of it, also those the log had
// not read yet when the user chose it.

#include "tools/testkit/Suite.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/store/ObjectStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The call log's database and the properties of its records, as the phone program keeps them.
constexpr const wchar_t* kCallLog = L"CallMessageStore Database";
constexpr DWORD kCallLogType = 3109;
constexpr CEPROPID kKey = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kState = MAKELONG(CEVT_UI2, 102);
constexpr CEPROPID kFlags = MAKELONG(CEVT_UI2, 105);
constexpr CEPROPID kNumber = MAKELONG(CEVT_LPWSTR, 109);
constexpr CEPROPID kTime = MAKELONG(CEVT_FILETIME, 110);
constexpr WORD kIncoming = 0x83;
constexpr WORD kMissed = 0x85;
constexpr int kCalls = 900;

std::wstring Number(int call) {
    wchar_t text[32];
    std::swprintf(text, 32, L"+467020%05d", call);
    return text;
}

// The calls of a long log, a minute apart up to now, every third one missed: written into the
// device's store while the phone program is closed, as months of use leave it.
bool LogCalls() {
    CEOID oid = 0;
    HANDLE db = CeOpenDatabase(&oid, kCallLog, kKey, 0, nullptr);
    if (db == INVALID_HANDLE_VALUE) {
        const SORTORDERSPEC order{kKey, 0};
        if (CeCreateDatabase(kCallLog, kCallLogType, 1, &order) == 0)
            return false;
        db = CeOpenDatabase(&oid, kCallLog, kKey, 0, nullptr);
    }
    if (db == INVALID_HANDLE_VALUE)
        return false;
    using namespace std::chrono;
    // FILETIME: 100 ns steps since 1601, which lies 11644473600 s before 1970.
    const std::int64_t nowMinutes =
        duration_cast<minutes>(system_clock::now().time_since_epoch()).count();
    bool written = true;
    platform::store::ObjectStoreBatch batch;
    for (int call = 0; call < kCalls && written; ++call) {
        wchar_t key[32];
        std::swprintf(key, 32, L"2026010100%07d", call);
        const std::wstring number = Number(call);
        const std::uint64_t time =
            static_cast<std::uint64_t>((nowMinutes - (kCalls - call)) * 60 + 11644473600LL) *
            10000000ULL;
        CEPROPVAL values[5]{};
        values[0].propid = kKey;
        values[0].val.lpwstr = key;
        values[1].propid = kState;
        values[1].val.uiVal = 2;
        values[2].propid = kFlags;
        values[2].val.uiVal = call % 3 == 0 ? kMissed : kIncoming;
        values[3].propid = kNumber;
        values[3].val.lpwstr = const_cast<LPWSTR>(number.c_str());
        values[4].propid = kTime;
        values[4].val.filetime =
            FILETIME{static_cast<DWORD>(time & 0xFFFFFFFFu), static_cast<DWORD>(time >> 32)};
        written = CeWriteRecordProps(db, 0, 5, values) != 0;
    }
    written = written && batch.Commit() == ERROR_SUCCESS;
    CloseHandle(db);
    return written;
}

TEST(CallLogJourney, ALongLogShowsTheNewestCallsAndDeleteAllTakesEveryCallOfTheFolder) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(suite.ClosePhoneProgram()) << suite.Failure();
    ASSERT_TRUE(LogCalls());
    ASSERT_TRUE(suite.StartPhoneProgram()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The box view's folder selector lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();

    // "Voicebox" lists the newest call first; "Missed Calls" its newest missed call.
    ASSERT_TRUE(screen.Tap(L"Menu"));
    ASSERT_TRUE(screen.Tap(L"Box Manager"));
    ASSERT_TRUE(screen.WaitFor(Number(kCalls - 1))) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(Number(kCalls - 2))) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"FolderSelector")) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Missed Calls")) << screen.Describe();
    const std::wstring newestMissed = Number(kCalls - 3);
    ASSERT_TRUE(screen.WaitFor(newestMissed)) << screen.Describe();
    EXPECT_FALSE(screen.Find(Number(kCalls - 1))) << screen.Describe();

    ASSERT_TRUE(screen.TapAndHold(newestMissed)) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Delete all")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"This will delete all items. Continue?")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Yes")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(newestMissed)) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"+467020")) << "a missed call is still listed\n" << screen.Describe();

    // Every missed call went from the store, the oldest too: none comes back after a restart,
    // while the other calls stay.
    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Menu"));
    ASSERT_TRUE(screen.Tap(L"Box Manager"));
    ASSERT_TRUE(screen.WaitFor(Number(kCalls - 1))) << screen.Describe();
    EXPECT_FALSE(screen.Find(newestMissed)) << screen.Describe();
    CEOID oid = 0;
    HANDLE db = CeOpenDatabase(&oid, kCallLog, kKey, 0, nullptr);
    ASSERT_NE(db, INVALID_HANDLE_VALUE);
    int missed = 0;
    int records = 0;
    for (CEOID at = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr); at != 0;
         at = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, nullptr)) {
        WORD count = 1;
        CEPROPID wanted = kFlags;
        LPBYTE buffer = nullptr;
        DWORD size = 0;
        if (CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, &wanted, &buffer, &size) != 0) {
            ++records;
            missed += (reinterpret_cast<CEPROPVAL*>(buffer)->val.uiVal & 0x04) != 0;
        }
        LocalFree(buffer);
    }
    CloseHandle(db);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(records, kCalls - kCalls / 3);
}

} // namespace
