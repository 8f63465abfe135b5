#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::testing {

// Starts this test program again as a worker of a test: its environment plus `settings`
// ("NAME=value", which the worker looks for before the tests run), its standard output on
// `outputFd` unless that is -1. The child's id, or -1.
pid_t StartSelf(const std::vector<std::string>& settings, int outputFd = -1);

} // namespace platform::testing
