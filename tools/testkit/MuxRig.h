#pragma once

// The multiplexer as benchmarks run it: a temporary device root, the phone simulator as "COM1:",
// the driver records in the device registry, and the device manager and the port switch program
// as processes of their own. The programs end with the rig, or with this process.
//
//   static testkit::MuxRig rig;   // once for the run: a benchmark may be called more than once
//   HANDLE port = CreateFile(L"MUX2:", ...);

#include "tools/testkit/PhoneSimulator.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"

#include <csignal>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

// Starts one of the build's programs with no arguments; it goes with this process.
inline pid_t SpawnProgram(const std::string& name) {
    const std::string path = BinFolder() + "/" + name;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

inline void SetRegString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * 2));
}
inline void SetRegNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The driver records of the four multiplexer ports, and the port switch program's port
// ("COM1:"), in the current device registry.
inline bool WriteMultiplexerRecords() {
    const struct {
        const wchar_t* key;
        const wchar_t* event;
        DWORD index;
    } records[] = {{L"ZQData", L"ComData", 1},
                   {L"ZQCommand", L"ComCommand", 2},
                   {L"ZQStatistics", L"ComStatistics", 3},
                   {L"ZQExtra", L"ComExtra", 4}};
    HKEY key = nullptr;
    for (const auto& r : records) {
        const std::wstring path = std::wstring(L"Drivers\\BuiltIn\\") + r.key;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS)
            return false;
        SetRegString(key, L"Dll", L"Muxholt.dll");
        SetRegString(key, L"Prefix", L"MUX");
        SetRegString(key, L"Event", r.event);
        SetRegNumber(key, L"Index", r.index);
        SetRegNumber(key, L"Order", r.index);
        RegCloseKey(key);
    }
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    SetRegString(key, L"Port", L"COM1:");
    RegCloseKey(key);
    return true;
}

struct MuxRig {
    platform::testing::TempDeviceRoot root;
    std::unique_ptr<PhoneSimulator> sim = std::make_unique<PhoneSimulator>();
    pid_t deviceManager = -1;
    pid_t portSwitch = -1;

    MuxRig() {
        platform::SetSerialPortDevice(L"COM1:", sim->PtyPath());
        WriteMultiplexerRecords();
        platform::PublishSerialPorts();
        deviceManager = SpawnProgram("kvdevmgr");
        portSwitch = SpawnProgram("lanebraid");
    }
    ~MuxRig() {
        for (pid_t pid : {portSwitch, deviceManager}) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    MuxRig(const MuxRig&) = delete;
    MuxRig& operator=(const MuxRig&) = delete;
};

} // namespace testkit
