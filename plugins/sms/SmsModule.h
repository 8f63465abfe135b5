#pragma once
// The library's own module, where its dialogs and bitmaps live whatever module the host left
// current: the folders' row and tree icons share their ids with other plug-ins' pictures.

#include "platform/gdi/Gdi.h"
#include "platform/ui/Resource.h"

namespace textwell {

HINSTANCE Module();
// A bitmap of this library, or null.
HBITMAP LoadModuleBitmap(UINT id);

// A module's resources (this library's unless told) current for the scope's life.
class ResourceScope {
public:
    explicit ResourceScope(HINSTANCE module = Module());
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

private:
    HINSTANCE previous;
};

} // namespace textwell
