#pragma once

// The emulated handheld's object store: one directory per device ("device root").

#include <filesystem>

namespace platform {

// KV_DEVICE_ROOT, else $XDG_DATA_HOME/kestrune/device, else ~/.local/share/kestrune/device.
// Read once per process unless SetDeviceRoot changes it; the directory is created on first use.
std::filesystem::path DeviceRoot();

// Points this process at another device root (tests make a fresh one each).
void SetDeviceRoot(const std::filesystem::path& root);

} // namespace platform
