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
    // Refuses new opens, closes every open (waiting for those under way), then deinitialises
    // the drivers and removes their active entries. Once only.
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
    // A driver open for a connection; its id, or 0 with `error` set.
    std::uint32_t Open(const std::wstring& name, DWORD access, DWORD shareMode, DWORD* error);
    void CloseOpen(std::uint32_t id);

    // Written before any connection is served; kept after the unload, as calls that began
    // before it may still read their driver's entry.
    std::vector<std::unique_ptr<Driver>> drivers;

    std::mutex lock; // guards opens, nextId, unloading, opensUnderWay, closesUnderWay
    std::condition_variable handlesSettled; // an open or a close under way ended
    std::map<std::uint32_t, std::shared_ptr<OpenEntry>> opens;
    std::uint32_t nextId = 1;
    bool unloading = false;
    // Driver opens and closes begun and not returned: a driver is deinitialised only once none
    // is left (a connection's close under way, its entry already gone from `opens`, freed the
    // open the deinitialisation was closing as well).
    int opensUnderWay = 0;
    int closesUnderWay = 0;
};

} // namespace platform::devmgr
