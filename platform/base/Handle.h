#pragma once

// Kernel object handles: files, threads, events, mutexes, ... all share one handle space, as
// on the handheld, so that CloseHandle works on each of them and a stale or foreign handle is
// refused with ERROR_INVALID_HANDLE instead of being dereferenced.

#include "platform/base/Types.h"

#include <memory>

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Its handle was closed. A call still running in the object (a wait on another thread)
    // keeps it alive; an object whose calls can wait for ever ends them here.
    virtual void HandleClosed() {}
};

// Takes a reference to the object and returns its new handle (never null or
// INVALID_HANDLE_VALUE). The object lives until its last handle is closed and the last
// caller holding it from LookupHandle lets go.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (last error ERROR_INVALID_HANDLE) for an unknown one.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Forgets a handle; false (ERROR_INVALID_HANDLE) for an unknown one.
bool ReleaseHandle(HANDLE handle);

} // namespace platform

BOOL CloseHandle(HANDLE handle);
