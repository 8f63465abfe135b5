#include "plugins/sms/SmsModule.h"

#include "platform/base/Module.h"

namespace textwell {

HINSTANCE Module() {
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&Module));
}

HBITMAP LoadModuleBitmap(UINT id) {
    if (HBITMAP bitmap = LoadBitmap(Module(), MAKEINTRESOURCE(id)))
        return bitmap;
    // A program that holds the library's objects itself (a test) holds its resources too.
    return LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(id));
}

ResourceScope::ResourceScope(HINSTANCE module) : previous(AfxGetResourceHandle()) {
    if (module != nullptr)
        AfxSetResourceHandle(module);
}

ResourceScope::~ResourceScope() {
    AfxSetResourceHandle(previous);
}

} // namespace textwell
