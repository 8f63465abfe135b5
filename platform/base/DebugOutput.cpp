/*
 * Sends each non-null text to the hook, if one is set, and then to the end of the file
 * KV_DEBUG_OUTPUT names.
 */
#include "platform/base/DebugOutput.h"

#include "platform/base/TextCodec.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex outputLock; // guards hook and the file appends
std::function<void(std::wstring_view)> hook;

} // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr)
        return;
    // Held through the hook call and the append; the mutex is not recursive, so a hook must not
    // call either function here.
    std::scoped_lock guard(outputLock);
    if (hook)
        hook(text);
    if (const char* file = std::getenv("KV_DEBUG_OUTPUT"); file != nullptr && *file != 0) {
        if (std::FILE* out = std::fopen(file, "ab")) {
            const std::string bytes = platform::ToUtf8(text);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
}

namespace platform {

void SetDebugOutputHook(std::function<void(std::wstring_view)> newHook) {
    std::scoped_lock guard(outputLock);
    hook = std::move(newHook);
}

} // namespace platform
