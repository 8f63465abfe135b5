// Several programs of one device root use the registry at once. This test starts copies of its
// own program as the workers (KV_REGISTRY_WORKER names the worker) and checks afterwards that
// every value each of them wrote is there, whole.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

int RunWorker(int worker) {
    std::thread racer(RaceForKeys, worker);
    WriteValues(worker);
    racer.join();
    return workerFailed ? 1 : 0;
}

// Runs before the tests when this program was started as a worker.
const int workerExit = [] {
    if (const char* worker = std::getenv("KV_REGISTRY_WORKER"))
        std::exit(RunWorker(std::atoi(worker)));
    return 0;
}();

pid_t StartWorker(int worker) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back("KV_REGISTRY_WORKER=" + std::to_string(worker));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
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

} // namespace
