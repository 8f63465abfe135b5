/*
 * Holds this process's device root behind a lock, working it out from the environment on the first
 * request unless SetDeviceRoot came first.
 */
#include "platform/base/DeviceRoot.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace platform {
namespace {

std::mutex rootLock; // guards currentRoot
std::optional<std::filesystem::path> currentRoot;

// An empty variable counts as unset and falls through to the next choice; without a usable HOME
// the path starts at /tmp.
std::filesystem::path rootFromEnvironment() {
    if (const char* root = std::getenv("KV_DEVICE_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "kestrune" / "device";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "kestrune" /
           "device";
}

} // namespace

std::filesystem::path DeviceRoot() {
    std::scoped_lock guard(rootLock);
    if (!currentRoot) {
        currentRoot = rootFromEnvironment();
        std::error_code ignored; // a root that cannot be made shows up as a failing call later
        std::filesystem::create_directories(*currentRoot, ignored);
    }
    // Returned as a copy, so the caller's path stays valid when another thread changes the root.
    return *currentRoot;
}

void SetDeviceRoot(const std::filesystem::path& root) {
    std::scoped_lock guard(rootLock);
    currentRoot = root;
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
}

} // namespace platform
