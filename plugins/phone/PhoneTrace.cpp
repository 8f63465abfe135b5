/*
 * Gives the plug-in its shared trace part and translator, loads images from whichever module holds
 * them, and finds the application's folder. The image loaders ask the module containing this code
 * first, then the program.
 */
#include "plugins/phone/PhoneTrace.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Resource.h"

namespace dialmere {

CPartTrace& PhoneTrace() {
    // Built on the first call, so callers don't depend on the initialisation order of globals.
    static CPartTrace part(L"Phone");
    return part;
}

CServiceTranslator& PhoneTranslator() {
    static CServiceTranslator phoneTranslator;
    return phoneTranslator;
}

CString Tr(const wchar_t* text) {
    return PhoneTranslator().Translate(CString(text));
}

HINSTANCE PhoneModule() {
    // The function's own address identifies the module it was linked into, whether library or
    // program.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&PhoneModule));
}

HBITMAP LoadPhoneBitmap(UINT id) {
    // A process that links the library at build time finds its images under the program.
    if (HBITMAP bitmap = LoadBitmap(PhoneModule(), MAKEINTRESOURCE(id)))
        return bitmap;
    return LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(id));
}

// The caller owns the icon and must destroy it, since LR_SHARED is not passed; null means neither
// module has it.
HICON LoadPhoneIcon(UINT id, int size) {
    for (HINSTANCE module : {PhoneModule(), GetModuleHandle(nullptr)})
        if (HANDLE icon =
                LoadImage(module, MAKEINTRESOURCE(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR))
            return static_cast<HICON>(icon);
    return nullptr;
}

void UsePhoneResources() {
    AfxSetResourceHandle(PhoneModule());
}

CString AppPath() {
    if (CServiceManager::ServiceManagerExists())
        return CServiceManager::GetServiceManager()->GetAppPath();
    // Without a service manager, the folder comes from the registered AppName; any failed step
    // returns an empty string.
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry registry;
    CString appName;
    if (context == nullptr ||
        registry.OpenKey(context->GetRegRoot(), context->GetRegPath(), KEY_READ) != 0 ||
        registry.GetStrValue(L"AppName", appName) != 0)
        return CString();
    const int slash = appName.ReverseFind(L'\\');
    // Drops the last backslash too: "C:\Dir\a.exe" has it at index 6, giving "C:\Dir".
    return slash < 0 ? CString() : appName.Left(slash);
}

} // namespace dialmere
