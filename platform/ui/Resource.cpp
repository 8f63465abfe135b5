/*
 * Keeps the resource tables that modules register through static objects and answers lookups for
 * dialog templates, menus and strings. Registration stores only the tables and an address inside
 * the module; the next lookup turns that address into a module handle and passes the images on to
 * the drawing layer. A lookup builds an ordered list of modules and takes the first match, all
 * under the one registry lock. The dialog unit arithmetic and LoadString sit on top of this.
 */
#include "platform/ui/Resource.h"

#include "platform/gdi/GdiObject.h"

#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/gdi/Surface.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#ifndef MF_END
#define MF_END 0x00000080L
#endif
#ifndef MF_POPUP
#define MF_POPUP 0x00000010L
#endif

// Dialogs are kept as pointers to the caller's templates, while strings and menu items are copied.
// Images are only held here until resolveLocked registers them under a module handle.
struct platform::ui::ResourceSet::Data {
    std::map<UINT, const DialogTemplate*> dialogs;
    std::map<UINT, CString> strings;
    std::map<UINT, std::vector<MenuTemplateItem>> menus;
    struct Image {
        bool icon;
        UINT id;
        const void* bytes;
        SIZE_T size;
    };
    std::vector<Image> images;
};

namespace {

using platform::ui::ResourceSet;

// A module's resources; `instance` is known once the module has its handle.
struct ModuleResources {
    const void* anchor = nullptr;
    // Kept apart from `instance`, because a null handle is also a valid outcome of resolving.
    bool resolved = false;
    HINSTANCE instance = nullptr; // null after resolving: a library linked at build time
    bool linked = false;          // linked at build time (it may be loaded as well later)
    ResourceSet::Data data;
};

struct Registry {
    std::mutex lock; // guards everything below
    std::vector<std::unique_ptr<ModuleResources>> modules;
    HINSTANCE resourceHandle = nullptr;
    bool hookInstalled = false;
    std::uint64_t loadsSeen = 0; // the loader's generation when modules were last resolved
};

Registry& registry() {
    static auto* instance = new Registry; // outlives the static objects that register
    return *instance;
}

HINSTANCE programInstance() {
    return GetModuleHandle(nullptr);
}

// Gives modules registered since the last lookup their handle and hands their images to the
// drawing layer's registry. Never called from a static initialiser (the loader holds its lock
// while a library's initialisers run).
void registerImages(const ModuleResources& module, HINSTANCE target) {
    for (const auto& image : module.data.images) {
        if (image.icon)
            platform::RegisterIconResource(target, image.id, image.bytes, image.size);
        else
            platform::RegisterBitmapResource(target, image.id, image.bytes, image.size);
    }
}

// The caller holds reg.lock. A module that has a handle is settled; one resolved to null is tried
// again only when the load generation has changed since the previous pass.
void resolveLocked(Registry& reg) {
    // A library linked at build time and loaded with LoadLibrary later (a plug-in a test links)
    // gets that handle too, so that a lookup naming its module finds its resources.
    const std::uint64_t loads = platform::ModuleLoadGeneration();
    const bool newLoads = loads != reg.loadsSeen;
    reg.loadsSeen = loads;
    for (auto& module : reg.modules) {
        if (module->resolved && (module->instance || !newLoads))
            continue;
        // Null for a library linked at build time rather than loaded with LoadLibrary.
        HINSTANCE instance = platform::ModuleFromAddress(module->anchor);
        const bool first = !module->resolved;
        module->resolved = true;
        module->instance = instance;
        // Decided on the first pass only, so a library linked at build time still takes part in
        // null-instance searches after it has gained a handle of its own.
        if (first)
            module->linked = instance == nullptr;
        // Images of a build-time library first go under the program's handle. If the library gets
        // its own handle later, they are registered a second time under that one.
        if (first)
            registerImages(*module, instance ? instance : programInstance());
        else if (instance)
            registerImages(*module, instance);
    }
}

// The modules to search for a lookup, in order.
std::vector<ModuleResources*> searchOrderLocked(Registry& reg, HINSTANCE instance) {
    resolveLocked(reg);
    std::vector<ModuleResources*> order;
    auto add = [&](HINSTANCE wanted) {
        // A null `wanted` selects by the `linked` flag and not by a null handle, since a linked
        // library may have received a handle by now.
        for (auto& module : reg.modules)
            if (wanted ? module->instance == wanted : module->linked)
                order.push_back(module.get());
    };
    if (instance) {
        add(instance);
        return order;
    }
    const HINSTANCE program = programInstance();
    // The program is added just below in any case, so a resource handle naming it is skipped here
    // to avoid searching it twice.
    if (reg.resourceHandle && reg.resourceHandle != program)
        add(reg.resourceHandle);
    add(program);
    add(nullptr);
    return order;
}

// The caller holds reg.lock, which guards the flag. The installed lookup goes through FindString,
// which takes the same non-recursive lock, so it must never be invoked while that lock is held.
void installStringHook(Registry& reg) {
    if (reg.hookInstalled)
        return;
    reg.hookInstalled = true;
    platform::SetStringResourceLookup([](HINSTANCE instance, UINT id, CString& text) {
        return platform::ui::FindString(instance, id, text);
    });
}

} // namespace

void ResourceSet::Dialog(UINT id, const DialogTemplate& dialog) {
    // Only the address is stored, so the template must outlive every lookup. A repeated id
    // replaces the earlier template.
    data->dialogs[id] = &dialog;
}

void ResourceSet::Strings(const StringResource* strings, std::size_t count) {
    // A null text becomes an empty string that is still found, which differs from an id that was
    // never registered.
    for (std::size_t i = 0; strings && i < count; ++i)
        data->strings[strings[i].id] = CString(strings[i].text ? strings[i].text : L"");
}

void ResourceSet::Menu(UINT id, const MenuTemplateItem* items, std::size_t count) {
    // The items are copied, but their text pointers still refer to the caller's memory, which has
    // to stay valid.
    if (items)
        data->menus[id].assign(items, items + count);
}

void ResourceSet::Bitmap(UINT id, const void* bytes, SIZE_T size) {
    data->images.push_back({false, id, bytes, size});
}

void ResourceSet::Icon(UINT id, const void* bytes, SIZE_T size) {
    data->images.push_back({true, id, bytes, size});
}

void platform::ui::RegisterResources(const void* anchor,
                                     const std::function<void(ResourceSet&)>& fill) {
    auto module = std::make_unique<ModuleResources>();
    module->anchor = anchor;
    ResourceSet set;
    // `set` points into the heap object, and moving the unique_ptr later does not move that
    // object. The tables are filled before the lock is taken, so other threads only ever see a
    // complete module.
    set.data = &module->data;
    if (fill)
        fill(set);
    auto& reg = registry();
    std::scoped_lock guard(reg.lock);
    installStringHook(reg);
    reg.modules.push_back(std::move(module));
}

const platform::ui::DialogTemplate* platform::ui::FindDialogTemplate(HINSTANCE instance, UINT id) {
    auto& reg = registry();
    std::scoped_lock guard(reg.lock);
    for (auto* module : searchOrderLocked(reg, instance)) {
        auto found = module->data.dialogs.find(id);
        if (found != module->data.dialogs.end())
            return found->second;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

const platform::ui::MenuTemplateItem* platform::ui::FindMenuTemplate(HINSTANCE instance, UINT id,
                                                                     std::size_t* count) {
    auto& reg = registry();
    std::scoped_lock guard(reg.lock);
    for (auto* module : searchOrderLocked(reg, instance)) {
        auto found = module->data.menus.find(id);
        // An empty menu counts as missing, and the search goes on to the next module.
        if (found != module->data.menus.end() && !found->second.empty()) {
            if (count)
                *count = found->second.size();
            // Points into the registry's own copy. It stays put when further modules register,
            // because each module has its own allocation.
            return found->second.data();
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// On a miss `text` is left untouched and no last error is set; LoadString sets one itself.
bool platform::ui::FindString(HINSTANCE instance, UINT id, CString& text) {
    auto& reg = registry();
    std::scoped_lock guard(reg.lock);
    for (auto* module : searchOrderLocked(reg, instance)) {
        auto found = module->data.strings.find(id);
        if (found != module->data.strings.end()) {
            text = found->second;
            return true;
        }
    }
    return false;
}

// MAKEINTRESOURCE puts a 16-bit id in the pointer value, so anything with higher bits set is a
// real name. The pointer value 167 gives 167; a null name gives 0 as well.
UINT platform::ui::ResourceId(LPCTSTR name) {
    const auto value = reinterpret_cast<ULONG_PTR>(name);
    return (value >> 16) == 0 ? static_cast<UINT>(value) : 0;
}

HINSTANCE AfxGetResourceHandle() {
    auto& reg = registry();
    std::scoped_lock guard(reg.lock);
    resolveLocked(reg);
    return reg.resourceHandle ? reg.resourceHandle : programInstance();
}

// A null handle makes lookups start at the program again. The inner scope releases the registry
// lock before the drawing layer is called.
void AfxSetResourceHandle(HINSTANCE hInstResource) {
    {
        auto& reg = registry();
        std::scoped_lock guard(reg.lock);
        installStringHook(reg);
        resolveLocked(reg);
        reg.resourceHandle = hInstResource;
    }
    // CBitmap::LoadBitmap reads the same module as the framework's other resource loads.
    platform::gdi::SetBitmapResourceModule(hInstResource);
}

// Answers -1 for a zero denominator or a result outside the int range, which a caller cannot tell
// from a true -1. MulDiv(7, 6, 4) is (42 + 2) / 4 = 11, and MulDiv(-7, 6, 4) is -11.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    // Widened before multiplying, as the product of two ints can overflow an int but always fits
    // in 64 bits.
    const long long product = static_cast<long long>(nNumber) * nNumerator;
    // Rounded half away from zero.
    const long long half = std::llabs(static_cast<long long>(nDenominator)) / 2;
    long long result =
        (std::llabs(product) + half) / std::llabs(static_cast<long long>(nDenominator));
    if ((product < 0) != (nDenominator < 0))
        result = -result;
    if (result > 0x7fffffffLL || result < -0x7fffffffLL - 1)
        return -1;
    return static_cast<int>(result);
}

LONG GetDialogBaseUnits() {
    return static_cast<LONG>(MAKELONG(kDialogBaseUnitX, kDialogBaseUnitY));
}

// The window is ignored because the base units are fixed. A size of 139 by 44 units becomes 209 by
// 72 pixels (208.5 and 71.5 rounded up). Edges are rounded one by one, so a width can depend on
// position: units 0 to 1 map to pixels 0 to 2, but units 1 to 2 map to pixels 2 to 3.
BOOL MapDialogRect(HWND, LPRECT lpRect) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpRect->left = MulDiv(lpRect->left, kDialogBaseUnitX, 4);
    lpRect->right = MulDiv(lpRect->right, kDialogBaseUnitX, 4);
    lpRect->top = MulDiv(lpRect->top, kDialogBaseUnitY, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, kDialogBaseUnitY, 8);
    return TRUE;
}

int LoadString(HINSTANCE hInstance, UINT uID, LPTSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CString text;
    if (!platform::ui::FindString(hInstance, uID, text)) {
        lpBuffer[0] = L'\0';
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // The buffer size includes the terminator: "Hello" in a buffer of 4 is cut to "Hel" and 3 is
    // returned. An empty string also returns 0, but without setting the last error.
    const int count = std::min(text.GetLength(), cchBufferMax - 1);
    std::wmemcpy(lpBuffer, text.GetString(), static_cast<std::size_t>(count));
    lpBuffer[count] = L'\0';
    return count;
}
