#pragma once

// The device manager of one device root: loads the built-in stream drivers, publishes them in
// "Drivers\Active", and serves their opens, reads, writes and control calls to the programs
// that connect to its socket, one thread per connection.

#include "platform/base/Module.h"
#include "platform/base/Types.h"
#include "platform/win/StreamDriver.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::devmgr {

class DeviceManager {
public:
    DeviceManager() = default;
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Loads every driver of "Drivers\BuiltIn" with a "Dll" and a prefix other than "COM", in
    // "Order", publishes its active entry and initialises it. Drivers that fail are left out.
    void LoadDrivers();
    // Deinitialises the drivers and removes their active entries.
    void UnloadDrivers();
    // Serves one connection until its peer goes; runs on a thread of its own.
    void Serve(int fd);
    int LoadedCount() const { return static_cast<int>(drivers.size()); }

private:
    struct Driver {
        std::wstring name;      // "MUX2:"
        std::wstring key;       // "Drivers\BuiltIn\MuxCommand"
        std::wstring activeKey; // "Drivers\Active\NN"
        HMODULE module = nullptr;
        StreamInitProc init = nullptr;
        StreamDeinitProc deinit = nullptr;
        StreamOpenProc open = nullptr;
        StreamCloseProc close = nullptr;
        StreamReadProc read = nullptr;
        StreamWriteProc write = nullptr;
        StreamSeekProc seek = nullptr;
        StreamIoControlProc ioControl = nullptr;
        DWORD_PTR context = 0;
    };
    // One open of a program. Calls take it while they run; after the close no call starts.
    struct OpenEntry {
        Driver* driver = nullptr;
        DWORD_PTR context = 0;
        std::mutex lock; // guards closed
        bool closed = false;
    };

    bool LoadDriver(const std::wstring& keyName, Driver& driver);
    std::shared_ptr<OpenEntry> Find(std::uint32_t id);
    void CloseOpen(std::uint32_t id);

    std::vector<std::unique_ptr<Driver>> drivers; // written before any connection is served

    std::mutex lock; // guards opens, nextId
    std::map<std::uint32_t, std::shared_ptr<OpenEntry>> opens;
    std::uint32_t nextId = 1;
};

} // namespace platform::devmgr
