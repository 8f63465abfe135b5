#pragma once

// Resources compiled into the module that owns them: dialog templates, string tables, menus,
// bitmaps and icons, written as C++ tables and registered at load time by a static object:
//
//     const platform::ui::DialogItemTemplate pinItems[] = {
//         {L"STATIC", L"PIN:", 1152, SS_LEFT, 0, 4, 6, 40, 8}, ...};
//     const platform::ui::DialogTemplate pinDialog = {
//         DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 0, 139, 44, L"PIN", L"System", 8,
//         pinItems, std::size(pinItems)};
//     KV_RESOURCES(pinResources) {
//         resources.Dialog(167, pinDialog);
//         resources.Strings(stringTable);
//     }
//
// The module is found from the address of the registering object, lazily: a library's static
// objects run inside dlopen, before the library has its module handle. Resources of a library
// linked into the program at build time (not loaded with LoadLibrary) are searched after the
// program's own.
//
// Dialog units: the handheld's dialogs use the "System" 8 font on a 96 dpi screen, whose dialog
// base units are 6 x 13 pixels; a dialog unit is a quarter of the base width and an eighth of
// the base height, rounded to the nearest pixel. These are fixed rather than measured from the
// desktop font that stands in for "System", so that templates land where they did on the
// handheld whatever font the machine has.

#include "platform/base/String.h"
#include "platform/gdi/Gdi.h"

#include <cstddef>
#include <functional>

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPTSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_CENTER 0x0800L
#define DS_CONTROL 0x0400L

// Dialog base units of the handheld's "System" 8 dialog font.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;

namespace platform::ui {

struct DialogItemTemplate {
    LPCTSTR className; // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", ... or a registered one
    LPCTSTR text;
    WORD id;
    DWORD style; // WS_CHILD is implied
    DWORD exStyle;
    short x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy; // dialog units
    LPCTSTR caption;
    LPCTSTR fontFace; // "System" on the handheld; null for none
    WORD fontSize;
    const DialogItemTemplate* items;
    std::size_t itemCount;
};

// A menu as the resource compiler lays it out: items in order, MF_POPUP opens a submenu whose
// items follow it, MF_END marks the last item of a level.
struct MenuTemplateItem {
    UINT flags; // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED, MF_END ...
    UINT id;
    LPCTSTR text;
};

struct StringResource {
    UINT id;
    LPCTSTR text;
};

// Collects one module's resources; used inside KV_RESOURCES.
class ResourceSet {
public:
    void Dialog(UINT id, const DialogTemplate& dialog);
    void Strings(const StringResource* strings, std::size_t count);
    template <std::size_t N> void Strings(const StringResource (&strings)[N]) {
        Strings(strings, N);
    }
    void Menu(UINT id, const MenuTemplateItem* items, std::size_t count);
    template <std::size_t N> void Menu(UINT id, const MenuTemplateItem (&items)[N]) {
        Menu(id, items, N);
    }
    // Whole BMP or PNG files; the bytes must stay valid (static data).
    void Bitmap(UINT id, const void* bytes, SIZE_T size);
    void Icon(UINT id, const void* bytes, SIZE_T size);

    struct Data;
    Data* data = nullptr;
};

// Registers the resources of the module holding `anchor` (any object of that module).
void RegisterResources(const void* anchor, const std::function<void(ResourceSet&)>& fill);

// Lookups. A null instance searches the current resource module, then the program, then the
// libraries linked at build time; an explicit instance searches that module only.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id);
// The menu's items up to the end of its top level, or null; count receives the item count.
const MenuTemplateItem* FindMenuTemplate(HINSTANCE instance, UINT id, std::size_t* count);
bool FindString(HINSTANCE instance, UINT id, CString& text);

// The resource id of a name given as MAKEINTRESOURCE, or 0 for a real name.
UINT ResourceId(LPCTSTR name);

} // namespace platform::ui

#define KV_RESOURCES(name)                                                                         \
    static void name##Fill(::platform::ui::ResourceSet& resources);                                \
    namespace {                                                                                    \
    const struct name##Registrar {                                                                 \
        name##Registrar() { ::platform::ui::RegisterResources(this, &name##Fill); }                \
    } name##RegistrarObject;                                                                       \
    }                                                                                              \
    static void name##Fill(::platform::ui::ResourceSet& resources)

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxGetInstanceHandle();

// Dialog units of rect (in place) to pixels of the handheld's dialog font.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
// LOWORD the horizontal, HIWORD the vertical base unit.
LONG GetDialogBaseUnits();
int MulDiv(int nNumber, int nNumerator, int nDenominator);

int LoadString(HINSTANCE hInstance, UINT uID, LPTSTR lpBuffer, int cchBufferMax);
