// A damaged registry file is moved aside and replaced; what can still be read of it is carried
// into the fresh file, whole, and the fresh file is consistent.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/StoreNotice.h"
#include "platform/testing/DamagedFile.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace platform::testing;

constexpr int kKeys = 40;
constexpr int kValues = 25;
constexpr int kValueCount = kKeys * kValues;

std::wstring KeyPath(int key) {
    return L"Software\\Quorvane\\Recovery\\Key" + std::to_wstring(key);
}

std::wstring ValueName(int value) {
    return L"Value" + std::to_wstring(value);
}

// Data whose length and bytes both tell its key and value, so a value read from another row or
// half-copied does not match.
std::vector<BYTE> Data(int key, int value) {
    std::vector<BYTE> data(40 + static_cast<std::size_t>((key * 7 + value * 13) % 200));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(key * 31 + value * 17 + i);
    return data;
}

// The bytes of a registry file holding every key and value of the test, its WAL folded in.
std::string PopulatedFile() {
    TempDeviceRoot source;
    for (int key = 0; key < kKeys; ++key) {
        HKEY handle = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath(key).c_str(), 0, nullptr, 0, 0,
                                 nullptr, &handle, &disposition),
                  ERROR_SUCCESS);
        for (int value = 0; value < kValues; ++value) {
            const std::vector<BYTE> data = Data(key, value);
            EXPECT_EQ(RegSetValueEx(handle, ValueName(value).c_str(), 0, REG_BINARY, data.data(),
                                    static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(handle);
    }
    {
        // Using another root closes this one's file, which folds its WAL into it.
        TempDeviceRoot elsewhere;
        HKEY handle = nullptr;
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", 0, 0, &handle);
    }
    EXPECT_FALSE(std::filesystem::exists(source.path() / "registry.db-wal"));
    return ReadFileBytes(source.path() / "registry.db");
}

const std::string& Populated() {
    static const std::string file = PopulatedFile();
    return file;
}

struct Survivors {
    int whole = 0;
    int wrong = 0; // present but not what was written: never
};

Survivors CountSurvivors() {
    Survivors found;
    for (int key = 0; key < kKeys; ++key) {
        HKEY handle = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath(key).c_str(), 0, 0, &handle) != ERROR_SUCCESS)
            continue;
        for (int value = 0; value < kValues; ++value) {
            BYTE buffer[512];
            DWORD size = sizeof buffer, type = 0;
            if (RegQueryValueEx(handle, ValueName(value).c_str(), nullptr, &type, buffer, &size) !=
                ERROR_SUCCESS)
                continue;
            const std::vector<BYTE> expected = Data(key, value);
            if (type == REG_BINARY && size == expected.size() &&
                std::memcmp(buffer, expected.data(), size) == 0)
                ++found.whole;
            else
                ++found.wrong;
        }
        RegCloseKey(handle);
    }
    return found;
}

TEST(RegistryRecovery, ReadableRowsOfADamagedFileSurviveWholeInAConsistentFile) {
    const Damage cases[] = {
        {"200 bytes flipped in the middle", FlipMiddlePage, kValueCount * 9 / 10, true},
        {"cut short", CutAtThreeFifths, kValueCount / 3, true},
        {"header spoilt", SpoilHeader, kValueCount, true},
        {"table of tables spoilt", SpoilSchema, 0, false},
    };
    ASSERT_GT(Populated().size(), 20 * kSqlitePageSize);
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        TempDeviceRoot root;
        const std::string damaged = damage.apply(Populated());
        WriteFileBytes(root.path() / "registry.db", damaged);

        platform::TakeStoreNotices();
        ::testing::internal::CaptureStderr();
        HKEY probe = nullptr;
        const LONG first = RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", 0, 0, &probe);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        // The user is told once, even when nothing could be carried.
        const std::vector<platform::StoreNotice> notices = platform::TakeStoreNotices();
        ASSERT_EQ(notices.size(), 1u) << trace;
        EXPECT_EQ(notices[0].store, "registry");
        EXPECT_EQ(notices[0].carried > 0, damage.somethingCarried);
        // The call that found the damage goes on with what was carried.
        EXPECT_EQ(first, damage.somethingCarried ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        RegCloseKey(probe);
        EXPECT_NE(trace.find("moved aside"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("carried what could be read") != std::string::npos,
                  damage.somethingCarried)
            << trace;

        const Survivors found = CountSurvivors();
        EXPECT_EQ(found.wrong, 0);
        EXPECT_GE(found.whole, damage.atLeast) << trace;
        EXPECT_EQ(CheckSqliteFile(root.path() / "registry.db"), "ok\n");

        std::string kept;
        for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".reading"), std::string::npos) << "scratch copy left: " << name;
            if (name.rfind("registry.db.corrupt-", 0) == 0 && entry.path().extension() != ".db" &&
                name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos)
                kept = ReadFileBytes(entry.path());
        }
        EXPECT_EQ(kept, damaged) << "the damaged file is kept as it was";

        // The registry goes on: a write lands beside what was carried.
        HKEY fresh = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath(kKeys).c_str(), 0, nullptr, 0, 0,
                                 nullptr, &fresh, &disposition),
                  ERROR_SUCCESS);
        const DWORD alive = 1;
        EXPECT_EQ(RegSetValueEx(fresh, L"Alive", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&alive), sizeof alive),
                  ERROR_SUCCESS);
        RegCloseKey(fresh);
        EXPECT_EQ(CountSurvivors().whole, found.whole);
    }
}

} // namespace
