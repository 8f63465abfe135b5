#include "platform/base/Handle.h"

#include "platform/base/Error.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Handle values grow by 4 as on the handheld and are not reused within a process, so a
// handle closed twice is caught instead of reaching an object that took its value.
constexpr std::uintptr_t firstHandleValue = 0x1000;
constexpr std::uintptr_t handleStep = 4;

struct HandleTable {
    std::mutex lock; // guards everything below
    std::uintptr_t nextValue = firstHandleValue;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& table() {
    static auto* handles = new HandleTable; // never destroyed: handles may be closed at exit
    return *handles;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    auto& handles = table();
    std::scoped_lock guard(handles.lock);
    const auto value = handles.nextValue;
    handles.nextValue += handleStep;
    handles.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto& handles = table();
    {
        std::scoped_lock guard(handles.lock);
        auto found = handles.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found != handles.objects.end())
            return found->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool ReleaseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released; // destroyed outside the lock
    auto& handles = table();
    {
        std::scoped_lock guard(handles.lock);
        auto found = handles.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found != handles.objects.end()) {
            released = std::move(found->second);
            handles.objects.erase(found);
        }
    }
    if (!released) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    released->HandleClosed();
    return true;
}

} // namespace platform

BOOL CloseHandle(HANDLE handle) {
    return platform::ReleaseHandle(handle) ? TRUE : FALSE;
}
