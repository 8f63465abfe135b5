#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The registry lives on the device root's disk, so the figures are taken on a disk-backed
// root and not in /tmp, which is often a tmpfs and would make every write look free.
struct DiskDeviceRoot : platform::testing::TempDeviceRoot {
    DiskDeviceRoot() : TempDeviceRoot(platform::testing::RootMedium::Disk) {}
};

HKEY OpenProductKey() {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Phone", 0, nullptr, 0,
                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

void BM_RegistryReadDwordOfOpenKey(benchmark::State& state) {
    DiskDeviceRoot root;
    HKEY key = OpenProductKey();
    DWORD value = 5;
    RegSetValueEx(key, L"TipNo", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
    for (auto _ : state) {
        DWORD size = sizeof value;
        if (RegQueryValueEx(key, L"TipNo", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                            &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryReadDwordOfOpenKey);

// The first read of a value since the registry last changed goes to SQLite: more values than
// a process remembers, read in turn, are never found remembered.
void BM_RegistryReadDwordNotRemembered(benchmark::State& state) {
    DiskDeviceRoot root;
    HKEY key = OpenProductKey();
    constexpr int kValues = 5000;
    std::vector<std::wstring> names;
    for (int i = 0; i < kValues; ++i) {
        names.push_back(L"Value" + std::to_wstring(i));
        const DWORD value = static_cast<DWORD>(i);
        RegSetValueEx(key, names.back().c_str(), 0, REG_DWORD,
                      reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueEx(key, names[next].c_str(), nullptr, nullptr,
                            reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
        next = (next + 1) % names.size();
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryReadDwordNotRemembered);

// The suite's string read: 128 characters offered as 258 bytes.
void BM_RegistryReadStringOfOpenKey(benchmark::State& state) {
    DiskDeviceRoot root;
    HKEY key = OpenProductKey();
    const std::wstring text = L"\\Program Files\\Kestrune GSM\\kvgsm.exe";
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
    wchar_t buffer[129];
    for (auto _ : state) {
        DWORD size = 258;
        if (RegQueryValueEx(key, L"AppName", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                            &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryReadStringOfOpenKey);

// Each iteration is one committed transaction.
void BM_RegistryWriteCommitted(benchmark::State& state) {
    DiskDeviceRoot root;
    HKEY key = OpenProductKey();
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        if (RegSetValueEx(key, L"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                          sizeof value) != ERROR_SUCCESS)
            state.SkipWithError("write failed");
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryWriteCommitted);

// A program's first registry call: the connection opened on a registry that exists, then one
// value read. Two roots taken in turn, so each iteration opens one.
void BM_RegistryFirstReadOfAProgram(benchmark::State& state) {
    DiskDeviceRoot first;
    DiskDeviceRoot second; // the current root until the end
    const auto seed = [](const std::filesystem::path& root) {
        platform::SetDeviceRoot(root);
        HKEY key = OpenProductKey();
        const DWORD value = 5;
        RegSetValueEx(key, L"TipNo", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                      sizeof value);
        RegCloseKey(key);
    };
    seed(first.path());
    seed(second.path());
    const std::filesystem::path* roots[] = {&first.path(), &second.path()};
    int next = 0;
    for (auto _ : state) {
        platform::SetDeviceRoot(*roots[next]);
        next = 1 - next;
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Phone", 0,
                         KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueEx(key, L"TipNo", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                            &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        RegCloseKey(key);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_RegistryFirstReadOfAProgram);

} // namespace
