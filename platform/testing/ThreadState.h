#pragma once

#include <sys/types.h>

namespace platform::testing {

// Whether `thread` (a thread of this process) sleeps in a futex wait: on a lock or a condition,
// not in a wake. Lets a test hold one thread at a point until another has reached its wait.
bool WaitsOnLock(pid_t thread);

} // namespace platform::testing
