// One tick of the status sheet's refresh: the three channel statistics read through the
// statistics port "MUX3:" of the device manager, with the port switch program and the phone
// simulator behind it, opened as the sheet opens it (neither read nor write access).

#include "common/MuxControl.h"
#include "gsm/tests/PhoneSimFixture.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

pid_t Spawn(const std::string& name) {
    const std::string path = std::string(KV_MUX_BIN_DIR) + "/" + name;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * 2));
}
void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The device root, the simulator, the device manager and the port switch program.
struct Rig {
    platform::testing::TempDeviceRoot root;
    std::unique_ptr<gsm::testing::PhoneSim> sim = std::make_unique<gsm::testing::PhoneSim>();
    pid_t deviceManager = -1;
    pid_t portSwitch = -1;

    Rig() {
        platform::SetSerialPortDevice(L"COM1:", sim->PtyPath());
        const struct {
            const wchar_t* key;
            const wchar_t* event;
            DWORD index;
        } records[] = {{L"ZQData", L"ComData", 1},
                       {L"ZQCommand", L"ComCommand", 2},
                       {L"ZQStatistics", L"ComStatistics", 3},
                       {L"ZQExtra", L"ComExtra", 4}};
        for (const auto& r : records) {
            HKEY key = nullptr;
            RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                           (std::wstring(L"Drivers\\BuiltIn\\") + r.key).c_str(), 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
            SetString(key, L"Dll", L"Muxholt.dll");
            SetString(key, L"Prefix", L"MUX");
            SetString(key, L"Event", r.event);
            SetNumber(key, L"Index", r.index);
            SetNumber(key, L"Order", r.index);
            RegCloseKey(key);
        }
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr);
        SetString(key, L"Port", L"COM1:");
        RegCloseKey(key);
        platform::PublishSerialPorts();
        deviceManager = Spawn("kvdevmgr");
        portSwitch = Spawn("lanebraid");
    }
    ~Rig() {
        for (pid_t pid : {portSwitch, deviceManager}) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

HANDLE OpenStatistics() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        HANDLE port = CreateFile(L"MUX3:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port != INVALID_HANDLE_VALUE)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return INVALID_HANDLE_VALUE;
}

void BM_RefreshTick(benchmark::State& state) {
    // Once for the run: the benchmark library calls this more than once.
    static Rig rig;
    HANDLE statistics = OpenStatistics();
    if (statistics == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX3: did not open");
        return;
    }
    constexpr DWORD kPorts[] = {1, 2, 4};
    mux::PortStatistics records[3]{};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            DWORD index = kPorts[i];
            DWORD returned = 0;
            if (!DeviceIoControl(statistics, mux::GET_STATISTIC, &index, sizeof index, &records[i],
                                 sizeof records[i], &returned, nullptr)) {
                state.SkipWithError("GET_STATISTIC failed");
                break;
            }
        }
        benchmark::DoNotOptimize(records);
    }
    CloseHandle(statistics);
}
BENCHMARK(BM_RefreshTick)->Unit(benchmark::kMicrosecond);

} // namespace
