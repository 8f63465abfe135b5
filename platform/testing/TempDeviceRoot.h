#pragma once

#include <filesystem>

namespace platform::testing {

// A fresh, empty device root for one test: this process and every process it starts
// (through KV_DEVICE_ROOT) use it until the object is destroyed, then it is removed.
class TempDeviceRoot {
public:
    TempDeviceRoot();
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
    std::filesystem::path previous;
};

} // namespace platform::testing
