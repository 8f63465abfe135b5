/*
 * Makes a uniquely named folder, points both this process and its environment at it as the device
 * root, and on destruction puts the former setting back before deleting the folder.
 */
#include "platform/testing/TempDeviceRoot.h"

#include "platform/base/DeviceRoot.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform::testing {

namespace {

// Variables that are set but empty count as unset. A failure to create the folder is ignored here
// and shows up when mkdtemp fails.
std::filesystem::path DiskFolder() {
    std::filesystem::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        base = "/var/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    return base;
}

} // namespace

TempDeviceRoot::TempDeviceRoot(RootMedium medium) {
    const std::filesystem::path parent =
        medium == RootMedium::Disk ? DiskFolder() : std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X characters in place, so the string holds the real path
    // afterwards.
    std::string pattern = (parent / "kv-root-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary device root");
    root = pattern;
    if (const char* current = std::getenv("KV_DEVICE_ROOT"))
        previous = current;
    setenv("KV_DEVICE_ROOT", root.c_str(), 1);
    SetDeviceRoot(root);
}

TempDeviceRoot::~TempDeviceRoot() {
    if (previous.empty())
        unsetenv("KV_DEVICE_ROOT");
    else
        setenv("KV_DEVICE_ROOT", previous.c_str(), 1);
    // The root is switched away before the folder is removed. With no former root, a fixed path
    // under the temporary folder is set.
    SetDeviceRoot(previous.empty() ? std::filesystem::temp_directory_path() / "kv-root-none"
                                   : previous);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace platform::testing
