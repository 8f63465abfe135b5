#include "plugins/sms/SmsModule.h"

#include "platform/base/Module.h"

namespace textwell {

HINSTANCE Module() {
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&Module));
}

HBITMAP LoadModuleBitmap(UINT id) {
    // The resource registry files a loaded library's pictures under its module when it next
    // looks anything up; a lookup by name does that before the picture is asked for.
    CString unused;
    platform::ui::FindString(Module(), 0, unused);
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
