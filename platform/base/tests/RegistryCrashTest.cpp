// A program writing the registry is killed (SIGKILL) in the middle of its writes, again and
// again: the registry opens as ever, every write it confirmed is there, and every write is whole
// or absent. The writer is this test's own program, started with KV_REGISTRY_CRASH_WRITER.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/StartSelf.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kCrashKey = L"Software\\Quorvane\\Crash";
constexpr int kCycles = 6;
constexpr int kAckTimeoutMs = 60000;
constexpr long kFirstOfCycle = 100000; // the writer of cycle c numbers its writes from c * this

std::wstring KeyPath(long n) {
    return std::wstring(kCrashKey) + L"\\Write" + std::to_wstring(n);
}

// Large enough to span several pages, and each length and byte tells the write it belongs to.
std::vector<BYTE> Data(long n) {
    std::vector<BYTE> data(1000 + static_cast<std::size_t>((n * 2654435761u) % 12000));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(n * 131 + i * 7 + (i >> 8));
    return data;
}

bool IsWhole(HKEY key, const wchar_t* name, long n) {
    std::vector<BYTE> buffer(16384);
    DWORD size = static_cast<DWORD>(buffer.size()), type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS)
        return false;
    buffer.resize(size);
    return type == REG_BINARY && buffer == Data(n);
}

// Each write: a key of its own with its data, then the shared "Latest" and "Number" rewritten
// (one transaction each). Prints the write's number once all of it is done.
int RunWriter(long first) {
    HKEY shared = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kCrashKey, 0, nullptr, 0, 0, nullptr, &shared,
                       &disposition) != ERROR_SUCCESS)
        return 2;
    for (long n = first;; ++n) {
        const std::vector<BYTE> data = Data(n);
        HKEY own = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath(n).c_str(), 0, nullptr, 0, 0, nullptr, &own,
                           &disposition) != ERROR_SUCCESS ||
            RegSetValueEx(own, L"Data", 0, REG_BINARY, data.data(),
                          static_cast<DWORD>(data.size())) != ERROR_SUCCESS ||
            RegSetValueEx(shared, L"Latest", 0, REG_BINARY, data.data(),
                          static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            return 3;
        const DWORD number = static_cast<DWORD>(n);
        if (RegSetValueEx(shared, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof number) != ERROR_SUCCESS)
            return 3;
        RegCloseKey(own);
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
}

const int writerExit = [] {
    if (const char* first = std::getenv("KV_REGISTRY_CRASH_WRITER"))
        std::exit(RunWriter(std::atol(first)));
    return 0;
}();

pid_t StartWriter(long first, int outputFd) {
    return platform::testing::StartSelf({"KV_REGISTRY_CRASH_WRITER=" + std::to_string(first)},
                                        outputFd);
}

// Reads the writer's confirmations into `confirmed` until it has `wanted` of them, the pipe ends
// or the time runs out; false when it ran out.
bool Collect(int fd, std::string& pending, std::set<long>& confirmed, std::size_t wanted) {
    while (confirmed.size() < wanted) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kAckTimeoutMs) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return true;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            confirmed.insert(std::atol(pending.substr(0, end).c_str()));
            pending.erase(0, end + 1);
        }
    }
    return true;
}

std::string CheckFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string verdict;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        while (sqlite3_step(check) == SQLITE_ROW)
            verdict +=
                reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) + std::string("\n");
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return verdict;
}

TEST(RegistryCrash, AWriterKilledMidWriteLeavesEveryWriteWholeOrAbsent) {
    platform::testing::TempDeviceRoot root;
    std::set<long> confirmed;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        int channel[2];
        ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
        const pid_t writer = StartWriter(cycle * kFirstOfCycle, channel[1]);
        ::close(channel[1]);
        ASSERT_GT(writer, 0);
        std::string pending;
        std::set<long> ofCycle;
        // A different count each time, so the kill lands at different points of a write.
        const bool answered = Collect(channel[0], pending, ofCycle, 5 + cycle * 3);
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(answered) << "cycle " << cycle << ": the writer confirmed nothing in time";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "cycle " << cycle << ": the writer stopped on its own, status " << status;
        Collect(channel[0], pending, ofCycle, SIZE_MAX); // what it confirmed before it died
        ::close(channel[0]);
        confirmed.insert(ofCycle.begin(), ofCycle.end());
    }

    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kCrashKey, 0, 0, &shared), ERROR_SUCCESS);
    for (const auto& entry : std::filesystem::directory_iterator(root.path()))
        EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos);

    // Every key there holds its whole data or none, and every confirmed write is there.
    std::size_t seen = 0;
    for (DWORD index = 0;; ++index) {
        wchar_t name[64];
        DWORD length = 64;
        if (RegEnumKeyEx(shared, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const long n = std::wcstol(name + std::wcslen(L"Write"), nullptr, 10);
        HKEY own = nullptr;
        ASSERT_EQ(RegOpenKeyEx(shared, name, 0, 0, &own), ERROR_SUCCESS);
        DWORD size = 0;
        const LONG present = RegQueryValueEx(own, L"Data", nullptr, nullptr, nullptr, &size);
        if (present == ERROR_SUCCESS) {
            EXPECT_TRUE(IsWhole(own, L"Data", n)) << "write " << n << " is torn";
        } else {
            EXPECT_EQ(present, ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(confirmed.count(n), 0u) << "confirmed write " << n << " lost its data";
        }
        RegCloseKey(own);
        ++seen;
    }
    for (long n : confirmed) {
        HKEY own = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath(n).c_str(), 0, 0, &own), ERROR_SUCCESS)
            << "confirmed write " << n << " is missing";
        RegCloseKey(own);
    }
    EXPECT_GE(seen, confirmed.size());

    // The shared value, rewritten by every write, is one of them whole, and no older than the
    // last one confirmed.
    DWORD number = 0, size = sizeof number;
    ASSERT_EQ(RegQueryValueEx(shared, L"Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&number),
                              &size),
              ERROR_SUCCESS);
    EXPECT_GE(static_cast<long>(number), *confirmed.rbegin());
    const bool latestIsNumber = IsWhole(shared, L"Latest", static_cast<long>(number));
    const bool latestIsNext = IsWhole(shared, L"Latest", static_cast<long>(number) + 1);
    EXPECT_TRUE(latestIsNumber || latestIsNext) << "the rewritten value is torn";
    RegCloseKey(shared);
    EXPECT_EQ(CheckFile(root.path() / "registry.db"), "ok\n");
}

} // namespace
