// Several programs of one device root use the registry at once. This test starts copies of its
// own program as the workers (KV_REGISTRY_WORKER names the worker) and checks afterwards that
// every value each of them wrote is there, whole.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/StartSelf.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 4;
constexpr int kValuesPerWorker = 150;
constexpr int kRacedKeys = 40;
constexpr DWORD kBlobSize = 64;
constexpr const wchar_t* kSharedKey = L"Software\\Quorvane\\Shared";
constexpr const wchar_t* kRaceKey = L"Software\\Quorvane\\Race";

// A text whose length and content both depend on the writer and the index, so a value torn
// between two writes or given to the wrong name does not match.
std::wstring Payload(int worker, int index) {
    const std::size_t length = 1 + static_cast<std::size_t>((worker * 37 + index * 11) % 200);
    std::wstring text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<wchar_t>(L'A' + (worker + index + i) % 26));
    return text + L"#" + std::to_wstring(worker) + L":" + std::to_wstring(index);
}

std::vector<BYTE> Blob(int worker, int index) {
    std::vector<BYTE> blob(kBlobSize);
    for (DWORD i = 0; i < kBlobSize; ++i)
        blob[i] = static_cast<BYTE>(worker * 31 + index * 7 + i);
    return blob;
}

std::wstring Name(const wchar_t* prefix, int worker, int index) {
    return prefix + std::to_wstring(worker) + L"_" + std::to_wstring(index);
}

bool ReadString(HKEY key, const std::wstring& name, std::wstring& text) {
    wchar_t buffer[512];
    DWORD size = sizeof buffer / 2, type = 0;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                        &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text = buffer;
    return size == (text.size() + 1) * 2;
}

bool ReadDword(HKEY key, const std::wstring& name, DWORD& value) {
    DWORD size = sizeof value;
    return RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS &&
           size == sizeof value;
}

std::atomic<bool> workerFailed{false};

void Fail(const char* what, int worker, int index, LONG rc) {
    std::fprintf(stderr, "worker %d: %s at %d (result %d)\n", worker, what, index,
                 static_cast<int>(rc));
    workerFailed = true;
}

// Strings, blobs and a counter only this worker increments; now and then it checks what
// another worker has written so far.
void WriteValues(int worker) {
    HKEY key = nullptr;
    LONG rc =
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return Fail("create", worker, 0, rc);
    const std::wstring counter = L"Counter" + std::to_wstring(worker);
    for (int i = 0; i < kValuesPerWorker; ++i) {
        const std::wstring text = Payload(worker, i);
        rc = RegSetValueEx(key, Name(L"s", worker, i).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2));
        if (rc != ERROR_SUCCESS)
            return Fail("set string", worker, i, rc);
        const std::vector<BYTE> blob = Blob(worker, i);
        rc = RegSetValueEx(key, Name(L"b", worker, i).c_str(), 0, REG_BINARY, blob.data(),
                           kBlobSize);
        if (rc != ERROR_SUCCESS)
            return Fail("set blob", worker, i, rc);

        DWORD count = 0;
        if (i > 0 && !ReadDword(key, counter, count))
            return Fail("read counter", worker, i, -1);
        if (count != static_cast<DWORD>(i))
            return Fail("counter out of step", worker, i, static_cast<LONG>(count));
        ++count;
        rc = RegSetValueEx(key, counter.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&count),
                           sizeof count);
        if (rc != ERROR_SUCCESS)
            return Fail("set counter", worker, i, rc);

        const int other = (worker + 1 + i) % kWorkers;
        std::wstring seen;
        for (int j = i; j >= 0 && j > i - 5; --j) {
            if (ReadString(key, Name(L"s", other, j), seen) && seen != Payload(other, j))
                return Fail("torn value of another worker", worker, j, -1);
        }
    }
    RegCloseKey(key);
}

// Every worker tries to create the same keys; each must be made exactly once.
void RaceForKeys(int worker) {
    HKEY race = nullptr;
    LONG rc =
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRaceKey, 0, nullptr, 0, 0, nullptr, &race, nullptr);
    if (rc != ERROR_SUCCESS)
        return Fail("create race key", worker, 0, rc);
    for (int j = 0; j < kRacedKeys; ++j) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        const std::wstring path = L"K" + std::to_wstring(j) + L"\\Inner";
        rc = RegCreateKeyEx(race, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, &disposition);
        if (rc != ERROR_SUCCESS)
            return Fail("create raced key", worker, j, rc);
        RegCloseKey(key);
        if (disposition == REG_CREATED_NEW_KEY) {
            const DWORD one = 1;
            rc = RegSetValueEx(race, Name(L"Creator", j, worker).c_str(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&one), sizeof one);
            if (rc != ERROR_SUCCESS)
                return Fail("note creator", worker, j, rc);
        }
    }
    RegCloseKey(race);
}

constexpr const wchar_t* kTurnKey = L"Software\\Quorvane\\Turns";
constexpr DWORD kRounds = 300;
// Reads before a round counts as lost: far more than a live peer ever needs.
constexpr long kPatientReads = 5000000;

HKEY OpenTurns() {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, kTurnKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    return key;
}

bool AwaitValue(HKEY key, const wchar_t* name, DWORD wanted) {
    for (long i = 0; i < kPatientReads; ++i) {
        DWORD seen = 0;
        if (ReadDword(key, name, seen) && seen == wanted)
            return true;
        if (i % 64 == 63)
            std::this_thread::yield();
    }
    return false;
}

// Answers each "Turn" with the same "Reply": the other side sees every answer only if what a
// program remembers of the registry follows the other program's writes.
int RunReplier() {
    HKEY key = OpenTurns();
    for (DWORD round = 1; round <= kRounds; ++round) {
        if (!AwaitValue(key, L"Turn", round))
            return 1;
        if (RegSetValueEx(key, L"Reply", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round),
                          sizeof round) != ERROR_SUCCESS)
            return 2;
    }
    RegCloseKey(key);
    return 0;
}

constexpr const wchar_t* kRemadeKey = L"Software\\Quorvane\\Turns\\Remade";
constexpr DWORD kRemakes = 40;

// For each "Turn", deletes the key kRemadeKey and makes it again holding the turn as "Made",
// then answers with "Reply". Another key made in between takes the deleted key's place in the
// file, so the new one is stored elsewhere.
int RunRemaker() {
    HKEY key = OpenTurns();
    for (DWORD round = 1; round <= kRemakes; ++round) {
        if (!AwaitValue(key, L"Turn", round))
            return 1;
        RegDeleteKey(key, L"Remade");
        HKEY filler = nullptr;
        RegCreateKeyEx(key, (L"Filler" + std::to_wstring(round)).c_str(), 0, nullptr, 0, 0, nullptr,
                       &filler, nullptr);
        RegCloseKey(filler);
        HKEY remade = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRemadeKey, 0, nullptr, 0, 0, nullptr, &remade,
                           nullptr) != ERROR_SUCCESS ||
            RegSetValueEx(remade, L"Made", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round),
                          sizeof round) != ERROR_SUCCESS)
            return 2;
        RegCloseKey(remade);
        if (RegSetValueEx(key, L"Reply", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round),
                          sizeof round) != ERROR_SUCCESS)
            return 3;
    }
    RegCloseKey(key);
    return 0;
}

// Writes "Tick" over and over until it is killed, possibly in the middle of a write.
int RunTicker() {
    HKEY key = OpenTurns();
    for (DWORD tick = 1;; ++tick)
        RegSetValueEx(key, L"Tick", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tick),
                      sizeof tick);
}

// Prints "Tick" as a program that never read it before sees it.
int RunTickReader() {
    HKEY key = OpenTurns();
    DWORD tick = 0;
    if (!ReadDword(key, L"Tick", tick))
        return 1;
    std::printf("%u\n", static_cast<unsigned>(tick));
    return 0;
}

int RunWorker(int worker) {
    std::thread racer(RaceForKeys, worker);
    WriteValues(worker);
    racer.join();
    return workerFailed ? 1 : 0;
}

// Runs before the tests when this program was started as a worker.
const int workerExit = [] {
    if (const char* worker = std::getenv("KV_REGISTRY_WORKER")) {
        const std::string role = worker;
        std::exit(role == "replier"       ? RunReplier()
                  : role == "remaker"     ? RunRemaker()
                  : role == "ticker"      ? RunTicker()
                  : role == "tick-reader" ? RunTickReader()
                                          : RunWorker(std::atoi(worker)));
    }
    return 0;
}();

pid_t StartWorker(const std::string& role, int outputFd = -1) {
    return platform::testing::StartSelf({"KV_REGISTRY_WORKER=" + role}, outputFd);
}

pid_t StartWorker(int worker) {
    return StartWorker(std::to_string(worker));
}

bool EndedWell(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RegistryProcesses, WorkersWritingAtOnceLoseNothingAndTearNothing) {
    platform::testing::TempDeviceRoot root;
    std::vector<pid_t> workers;
    for (int w = 0; w < kWorkers; ++w) {
        const pid_t pid = StartWorker(w);
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    for (pid_t pid : workers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
    }

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSharedKey, 0, 0, &key), ERROR_SUCCESS);
    for (int w = 0; w < kWorkers; ++w) {
        DWORD count = 0;
        EXPECT_TRUE(ReadDword(key, L"Counter" + std::to_wstring(w), count));
        EXPECT_EQ(count, static_cast<DWORD>(kValuesPerWorker)) << "worker " << w;
        for (int i = 0; i < kValuesPerWorker; ++i) {
            std::wstring text;
            EXPECT_TRUE(ReadString(key, Name(L"s", w, i), text)) << w << " " << i;
            EXPECT_EQ(text, Payload(w, i));
            BYTE blob[kBlobSize * 2];
            DWORD size = sizeof blob;
            ASSERT_EQ(RegQueryValueEx(key, Name(L"b", w, i).c_str(), nullptr, nullptr, blob, &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::vector<BYTE>(blob, blob + size), Blob(w, i));
        }
    }
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kWorkers * (2 * kValuesPerWorker + 1)));
    RegCloseKey(key);

    HKEY race = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRaceKey, 0, 0, &race), ERROR_SUCCESS);
    for (int j = 0; j < kRacedKeys; ++j) {
        int creators = 0;
        for (int w = 0; w < kWorkers; ++w) {
            DWORD one = 0;
            creators += ReadDword(race, Name(L"Creator", j, w), one) ? 1 : 0;
        }
        EXPECT_EQ(creators, 1) << "key K" << j;
    }
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(race, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, static_cast<DWORD>(kRacedKeys));
    RegCloseKey(race);
}

// The first programs of a new device root open the new registry file at once, and turning it to
// WAL needs the file to itself: one that finds the file held waits for it, as for a write.
TEST(RegistryProcesses, AProgramFindingTheNewFileHeldWaitsAndTheFileEndsInWal) {
    platform::testing::TempDeviceRoot root;
    const std::filesystem::path file = root.path() / "registry.db";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    // Another program, the file not yet in WAL, in the middle of a write: SQLite answers "busy"
    // at once to a reader that would wait for it (the two could wait for each other).
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TABLE held(x); BEGIN IMMEDIATE; INSERT INTO held VALUES(1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread letGo([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });

    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    letGo.join();
    ASSERT_EQ(created, ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(
        RegSetValueEx(key, L"First", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // The header's read and write versions are 2 in WAL mode.
    std::ifstream header(file, std::ios::binary);
    char versions[20] = {};
    ASSERT_TRUE(header.read(versions, sizeof versions));
    EXPECT_EQ(versions[18], 2);
    EXPECT_EQ(versions[19], 2);
}

// Writes "Turn" and waits for the worker's "Reply" to it.
void TakeTurn(HKEY key, DWORD round) {
    ASSERT_EQ(RegSetValueEx(key, L"Turn", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round),
                            sizeof round),
              ERROR_SUCCESS);
    ASSERT_TRUE(AwaitValue(key, L"Reply", round)) << "reply " << round << " never seen";
}

TEST(RegistryProcesses, ReadsFollowTheOtherProgramsWritesAtOnce) {
    platform::testing::TempDeviceRoot root;
    HKEY key = OpenTurns();
    ASSERT_NE(key, nullptr);
    const pid_t replier = StartWorker("replier");
    ASSERT_GT(replier, 0);
    for (DWORD round = 1; round <= kRounds; ++round)
        ASSERT_NO_FATAL_FAILURE(TakeTurn(key, round));
    EXPECT_TRUE(EndedWell(replier));
    RegCloseKey(key);
}

// A key path this program opened before leads to the key another program made since in its
// place, not to the deleted one.
TEST(RegistryProcesses, AKeyAnotherProgramMadeAgainIsOpenedAnew) {
    platform::testing::TempDeviceRoot root;
    HKEY key = OpenTurns();
    ASSERT_NE(key, nullptr);
    const pid_t remaker = StartWorker("remaker");
    ASSERT_GT(remaker, 0);
    for (DWORD round = 1; round <= kRemakes; ++round) {
        ASSERT_NO_FATAL_FAILURE(TakeTurn(key, round));
        HKEY remade = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRemadeKey, 0, KEY_READ, &remade),
                  ERROR_SUCCESS);
        DWORD made = 0;
        EXPECT_TRUE(ReadDword(remade, L"Made", made));
        EXPECT_EQ(made, round);
        RegCloseKey(remade);
    }
    EXPECT_TRUE(EndedWell(remaker));
    RegCloseKey(key);
}

TEST(RegistryProcesses, AWriterKilledMidWriteLeavesNoStaleReads) {
    platform::testing::TempDeviceRoot root;
    HKEY key = OpenTurns();
    ASSERT_NE(key, nullptr);
    for (int cycle = 0; cycle < 5; ++cycle) {
        const pid_t ticker = StartWorker("ticker");
        ASSERT_GT(ticker, 0);
        // Read all along, so this program remembers values while the ticker writes.
        DWORD tick = 0;
        long patience = kPatientReads;
        while (!ReadDword(key, L"Tick", tick) && --patience > 0)
            std::this_thread::yield();
        ASSERT_GT(patience, 0) << "the ticker never wrote";
        for (int i = 0; i < 2000 + cycle * 700; ++i)
            ReadDword(key, L"Tick", tick);
        kill(ticker, SIGKILL);
        waitpid(ticker, nullptr, 0);

        ASSERT_TRUE(ReadDword(key, L"Tick", tick));
        const std::filesystem::path output = root.path() / "tick.txt";
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const pid_t reader = StartWorker("tick-reader", fd);
        close(fd);
        ASSERT_TRUE(EndedWell(reader));
        std::ifstream in(output);
        unsigned fresh = 0;
        ASSERT_TRUE(in >> fresh);
        EXPECT_EQ(tick, fresh) << "cycle " << cycle << ": a remembered value outlived a write";
    }
    // A write after the killed ones is seen as ever.
    const DWORD last = 0xC0FFEE;
    ASSERT_EQ(RegSetValueEx(key, L"Tick", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&last),
                            sizeof last),
              ERROR_SUCCESS);
    DWORD tick = 0;
    ASSERT_TRUE(ReadDword(key, L"Tick", tick));
    EXPECT_EQ(tick, last);
    RegCloseKey(key);
}

} // namespace
