#pragma once

// The program's debug output: text a program writes for a developer, not for the user. A test
// reads it through a hook in its own process; for another process, KV_DEBUG_OUTPUT names a file
// the text is appended to (UTF-8). Without either it goes nowhere.

#include "platform/base/Types.h"

#include <functional>
#include <string_view>

void OutputDebugStringW(LPCWSTR text);
#define OutputDebugString OutputDebugStringW

namespace platform {

// Called with every text, on the writing thread; an empty function removes the hook.
void SetDebugOutputHook(std::function<void(std::wstring_view)> hook);

} // namespace platform
