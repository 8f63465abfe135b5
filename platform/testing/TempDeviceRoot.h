#pragma once

#include <filesystem>

namespace platform::testing {

// Where a root is made: the system's temporary folder (often in memory), or a folder on disk
// ($XDG_CACHE_HOME, ~/.cache, else /var/tmp) for benchmarks whose figures depend on real writes.
enum class RootMedium { Temporary, Disk };

// A fresh, empty device root for one test: this process and every process it starts
// (through KV_DEVICE_ROOT) use it until the object is destroyed, then it is removed.
class TempDeviceRoot {
public:
    explicit TempDeviceRoot(RootMedium medium = RootMedium::Temporary);
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
    std::filesystem::path previous;
};

} // namespace platform::testing
