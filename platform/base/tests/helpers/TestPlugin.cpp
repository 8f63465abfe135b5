// A plug-in for the module tests: the factory the host looks up, and a way to ask the plug-in
// which module it believes it is.

#include "platform/base/Module.h"

namespace {
constexpr INT_PTR kServiceToken = 0x5EED;
}

extern "C" __attribute__((visibility("default"))) INT_PTR CreateService() {
    return kServiceToken;
}

extern "C" __attribute__((visibility("default"))) HMODULE OwnModule() {
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&OwnModule));
}
