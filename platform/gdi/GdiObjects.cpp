// Handles, stock objects, system colours and the state of device contexts.

#include "platform/base/Error.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Surface.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <unordered_map>
#include <utility>

namespace platform::gdi::detail {

namespace {

// Handle values are never reused, so a stale handle stays stale.
struct HandleTable {
    std::mutex lock; // guards everything below
    // The table holds a strong reference, so an object lives at least until its handle is
    // unregistered, and longer while a DC state or a running call still shares it.
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
    // Reverse map for HandleOf. Both maps must change together under the lock: an entry left
    // behind here could match a new object allocated at the same address.
    std::unordered_map<const GdiObject*, std::uintptr_t> handles;
    // Grows by 4 for each object, so the first two handles are 0x10000 and 0x10004. Null is not a
    // table handle.
    std::uintptr_t next = 0x10000;
};

HandleTable& Table() {
    static auto* table = new HandleTable; // outlives every static destructor that may draw
    return *table;
}

// The handheld's default colour scheme.
constexpr int kSysColorCount = 29;
// The array is indexed without a bounds check, so a COLOR_ constant added here must be below
// kSysColorCount.
std::array<COLORREF, kSysColorCount> DefaultSysColors() {
    std::array<COLORREF, kSysColorCount> c{};
    c[COLOR_SCROLLBAR] = RGB(192, 192, 192);
    c[COLOR_BACKGROUND] = RGB(0, 128, 128);
    c[COLOR_ACTIVECAPTION] = RGB(0, 0, 128);
    c[COLOR_INACTIVECAPTION] = RGB(128, 128, 128);
    c[COLOR_MENU] = RGB(192, 192, 192);
    c[COLOR_WINDOW] = RGB(255, 255, 255);
    c[COLOR_WINDOWFRAME] = RGB(0, 0, 0);
    c[COLOR_MENUTEXT] = RGB(0, 0, 0);
    c[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
    c[COLOR_CAPTIONTEXT] = RGB(255, 255, 255);
    c[COLOR_ACTIVEBORDER] = RGB(192, 192, 192);
    c[COLOR_INACTIVEBORDER] = RGB(192, 192, 192);
    c[COLOR_APPWORKSPACE] = RGB(128, 128, 128);
    c[COLOR_HIGHLIGHT] = RGB(0, 0, 128);
    c[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
    c[COLOR_BTNFACE] = RGB(192, 192, 192);
    c[COLOR_BTNSHADOW] = RGB(128, 128, 128);
    c[COLOR_GRAYTEXT] = RGB(128, 128, 128);
    c[COLOR_BTNTEXT] = RGB(0, 0, 0);
    c[COLOR_INACTIVECAPTIONTEXT] = RGB(192, 192, 192);
    c[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
    c[COLOR_3DDKSHADOW] = RGB(0, 0, 0);
    c[COLOR_3DLIGHT] = RGB(192, 192, 192);
    c[COLOR_INFOTEXT] = RGB(0, 0, 0);
    c[COLOR_INFOBK] = RGB(255, 255, 225);
    c[COLOR_STATIC] = RGB(192, 192, 192);
    c[COLOR_STATICTEXT] = RGB(0, 0, 0);
    c[COLOR_GRADIENTACTIVECAPTION] = RGB(0, 0, 128);
    c[COLOR_GRADIENTINACTIVECAPTION] = RGB(128, 128, 128);
    return c;
}

// The colours are the live values that SetSysColors changes. A brush slot stays null until
// GetSysColorBrush is first asked for that index.
struct SysColors {
    std::mutex lock; // guards colours
    std::array<COLORREF, kSysColorCount> colours = DefaultSysColors();
    std::array<HBRUSH, kSysColorCount> brushes{};
};

SysColors& Colors() {
    static auto* colors = new SysColors;
    return *colors;
}

// Strips the flag that marks a value as a system colour index, then checks the range. Returns -1
// for anything outside 0 to 28, which callers must test before indexing the arrays.
int NormaliseSysColorIndex(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < kSysColorCount ? index : -1;
}

// The stock flag is set before the object gets a handle, so DeleteObject cannot find it
// unprotected.
template <class T> std::shared_ptr<T> MakeStock() {
    auto object = std::make_shared<T>();
    object->stock = true;
    return object;
}

struct StockObjects {
    // Indexed by the stock object constants. Slots left null are indexes that GetStockObject
    // rejects.
    std::array<HGDIOBJ, 20> handles{};
    HGDIOBJ bitmap = nullptr;
};

HGDIOBJ StockBrush(COLORREF colour, UINT style = BS_SOLID) {
    auto brush = MakeStock<Brush>();
    brush->log = {style, colour, 0};
    return Register(brush);
}

HGDIOBJ StockPen(COLORREF colour, UINT style = PS_SOLID) {
    auto pen = MakeStock<Pen>();
    // The width is a POINT of which x carries the value, so {1, 0} is a pen one pixel wide.
    pen->log = {style, {1, 0}, colour};
    return Register(pen);
}

// Builds the font through the ordinary creation path and marks it as stock afterwards. A positive
// height means the cell height and a negative one the character height. The zeroed structure keeps
// the face name terminated, since at most LF_FACESIZE - 1 characters are copied.
HGDIOBJ StockFont(const wchar_t* face, LONG height, LONG weight) {
    LOGFONT log{};
    log.lfHeight = height;
    log.lfWeight = weight;
    wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirect(&log);
    if (auto object = Lookup(font)) {
        object->stock = true;
    }
    return font;
}

StockObjects& Stock() {
    // Built once, on first use, and not freed. Nothing called from this initialiser may call
    // Stock() again, because re-entering the initialisation of a local static is undefined.
    static StockObjects* stock = [] {
        auto* s = new StockObjects;
        s->handles[WHITE_BRUSH] = StockBrush(RGB(255, 255, 255));
        s->handles[LTGRAY_BRUSH] = StockBrush(RGB(192, 192, 192));
        s->handles[GRAY_BRUSH] = StockBrush(RGB(128, 128, 128));
        s->handles[DKGRAY_BRUSH] = StockBrush(RGB(64, 64, 64));
        s->handles[BLACK_BRUSH] = StockBrush(RGB(0, 0, 0));
        s->handles[NULL_BRUSH] = StockBrush(RGB(0, 0, 0), BS_NULL);
        s->handles[WHITE_PEN] = StockPen(RGB(255, 255, 255));
        s->handles[BLACK_PEN] = StockPen(RGB(0, 0, 0));
        s->handles[NULL_PEN] = StockPen(RGB(0, 0, 0), PS_NULL);
        // The handheld's system font is a bold face; its dialog font a small plain one.
        s->handles[SYSTEM_FONT] = StockFont(L"System", 16, FW_BOLD);
        s->handles[DEFAULT_GUI_FONT] = StockFont(L"Tahoma", -11, FW_NORMAL);
        auto bitmap = MakeStock<Bitmap>();
        bitmap->image = QImage(1, 1, QImage::Format_RGB32);
        bitmap->image.fill(qRgb(0, 0, 0));
        // The pixels are kept in 32-bit form although the bitmap reports one bit per pixel; this
        // flag, not the image format, marks it as monochrome.
        bitmap->monochrome = true;
        bitmap->bitsPixel = 1;
        // Kept apart from the indexed handles, so GetStockObject cannot hand it out; it is reached
        // through DefaultBitmap.
        s->bitmap = Register(bitmap);
        return s;
    }();
    return *stock;
}

// Counts the DC states, current or saved, that use an object; DeleteObject refuses while the count
// is above zero. Each Hold needs a matching Drop, or the object can no longer be deleted. Null is
// accepted because a surface DC has no bitmap.
void Hold(const std::shared_ptr<GdiObject>& object) {
    if (object) {
        ++object->holders;
    }
}

void Drop(const std::shared_ptr<GdiObject>& object) {
    if (object) {
        --object->holders;
    }
}

void HoldState(const DcState& s) {
    Hold(s.pen);
    Hold(s.brush);
    Hold(s.font);
    Hold(s.bitmap);
}

void DropState(const DcState& s) {
    Drop(s.pen);
    Drop(s.brush);
    Drop(s.font);
    Drop(s.bitmap);
}

// Gives a DC its starting state: black pen, white brush, system font. A memory DC also gets the
// shared 1x1 stock bitmap, so it has a surface before a real bitmap is selected. A surface DC
// leaves here without one, and CreateSurfaceDC fills it in.
std::shared_ptr<Dc> NewDc(bool memory) {
    auto dc = std::make_shared<Dc>();
    dc->memory = memory;
    dc->state.pen = std::static_pointer_cast<Pen>(Lookup(Stock().handles[BLACK_PEN]));
    dc->state.brush = std::static_pointer_cast<Brush>(Lookup(Stock().handles[WHITE_BRUSH]));
    dc->state.font = DefaultFont();
    if (memory) {
        dc->state.bitmap = DefaultBitmap();
        dc->surface = &dc->state.bitmap->image;
        dc->baseClip = QRegion(0, 0, 1, 1);
    }
    HoldState(dc->state);
    return dc;
}

} // namespace

void SetLastErrorInvalidHandle() {
    SetLastError(ERROR_INVALID_HANDLE);
}

HGDIOBJ Register(std::shared_ptr<GdiObject> object) {
    auto& table = Table();
    std::scoped_lock guard(table.lock);
    std::uintptr_t value = table.next;
    table.next += 4;
    // Must come before the move on the next line, which empties the pointer used as the key.
    table.handles[object.get()] = value;
    table.objects[value] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(value);
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// deletes the handle meanwhile. An unknown handle gives null and sets the last error.
std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle) {
    auto& table = Table();
    std::scoped_lock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// Gives null for a null object and for one whose handle is already gone, without touching the last
// error.
HGDIOBJ HandleOf(const GdiObject* object) {
    if (!object) {
        return nullptr;
    }
    auto& table = Table();
    std::scoped_lock guard(table.lock);
    auto it = table.handles.find(object);
    return it == table.handles.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

namespace {

// Removes the handle from both maps. It returns false if the handle is not there, so when two
// threads delete the same handle, one of them succeeds.
bool Unregister(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> doomed; // destroyed outside the lock
    auto& table = Table();
    std::scoped_lock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
        return false;
    }
    doomed = std::move(it->second);
    table.handles.erase(doomed.get());
    table.objects.erase(it);
    return true;
}

} // namespace

std::shared_ptr<Bitmap> DefaultBitmap() {
    return std::static_pointer_cast<Bitmap>(Lookup(Stock().bitmap));
}

std::shared_ptr<Font> DefaultFont() {
    return std::static_pointer_cast<Font>(Lookup(Stock().handles[SYSTEM_FONT]));
}

// Computes the drawable area in surface pixels: the base clip cut to the surface, then to the
// selected clip if there is one. The selected clip is relative to the DC origin, so with origin
// (10, 20) a clip starting at (0, 0) starts at (10, 20) here. Without a surface the area is empty.
QRegion Dc::EffectiveClip() const {
    if (!surface) {
        return {};
    }
    QRegion clipRegion = baseClip.intersected(QRect(0, 0, surface->width(), surface->height()));
    if (state.clip) {
        clipRegion = clipRegion.intersected(state.clip->translated(origin.x, origin.y));
    }
    return clipRegion;
}

// Locks one or two DCs and their surfaces for the lifetime of this object. A second DC equal to
// the first is treated as absent, so its lock is not taken twice. DC locks come before surface
// locks, because surfaceLock is read under the DC lock.
SurfaceAccess::SurfaceAccess(Dc& d, Dc* second) : dc(d), source(second == &d ? nullptr : second) {
    if (source) {
        std::lock(dc.lock, source->lock);
        std::mutex* a = dc.surfaceLock;
        std::mutex* b = source->surfaceLock;
        // std::lock takes both without deadlock when two threads blit in opposite directions. Two
        // DCs on one surface share a mutex, which must be locked just once.
        if (a && b && a != b) {
            std::lock(*a, *b);
        } else if (a) {
            a->lock();
        } else if (b) {
            b->lock();
        }
    } else {
        dc.lock.lock();
        if (dc.surfaceLock) {
            dc.surfaceLock->lock();
        }
    }
    // Selected bitmaps are pulled once the locks are held, before the caller touches their pixels.
    if (dc.memory && dc.state.bitmap) {
        dc.state.bitmap->Pull();
    }
    if (source && source->memory && source->state.bitmap) {
        source->state.bitmap->Pull();
    }
}

// Pushes the destination bitmap while the locks are still held, then releases the surface locks
// before the DC locks. The source is not pushed. The test against a mirrors the constructor, so a
// shared surface lock is released once.
SurfaceAccess::~SurfaceAccess() {
    if (dc.memory && dc.state.bitmap) {
        dc.state.bitmap->Push();
    }
    std::mutex* a = dc.surfaceLock;
    std::mutex* b = source ? source->surfaceLock : nullptr;
    if (a) {
        a->unlock();
    }
    if (b && b != a) {
        b->unlock();
    }
    if (source) {
        source->lock.unlock();
    }
    dc.lock.unlock();
}

// Reduces a colour to what the surface can show. On a monochrome surface the average of the
// channels decides: RGB(200, 100, 90) sums to 390, which reaches 384 and becomes white, while
// RGB(255, 0, 0) sums to 255 and becomes black. Other surfaces only lose the high byte.
COLORREF ForSurface(const Dc& dc, COLORREF colour) {
    if (!dc.Monochrome()) {
        return colour & 0x00FFFFFFu;
    }
    int sum = GetRValue(colour) + GetGValue(colour) + GetBValue(colour);
    return sum >= 3 * 128 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// A system colour brush is resolved at each use, so it follows SetSysColors; the colour in its log
// is just the one from its creation.
COLORREF BrushColour(const Brush& brush) {
    if (brush.sysColorIndex >= 0) {
        return GetSysColor(brush.sysColorIndex);
    }
    return brush.log.lbColor;
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace platform::gdi {

// Makes a DC that draws on an image owned by the caller. Only raw pointers are stored, so the
// image and the mutex must outlive the DC. The image must be 32 bits deep. All fields are set
// before Register makes the DC reachable by handle.
HDC CreateSurfaceDC(QImage* surface, POINT origin, const QRegion& clip, std::mutex* surfaceLock) {
    if (!surface || surface->depth() != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = NewDc(false);
    dc->surface = surface;
    dc->surfaceLock = surfaceLock;
    dc->origin = origin;
    dc->baseClip = clip;
    return static_cast<HDC>(Register(dc));
}

BOOL ReleaseSurfaceDC(HDC hdc) {
    return DeleteDC(hdc);
}

// Moves a surface DC to a new origin and base clip, both in surface pixels. Memory DCs are
// refused, since their base clip follows the selected bitmap.
BOOL SetSurfaceOrigin(HDC hdc, POINT origin, const QRegion& clip) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc || dc->memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::scoped_lock guard(dc->lock);
    dc->origin = origin;
    dc->baseClip = clip;
    return TRUE;
}

} // namespace platform::gdi

// The given DC is only checked for validity and does not shape the result; null is accepted.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !LookupAs<Dc>(hdc)) {
        return nullptr;
    }
    return static_cast<HDC>(Register(NewDc(true)));
}

BOOL DeleteDC(HDC hdc) {
    auto dc = LookupAs<Dc>(hdc);
    // The handle goes first, so new calls cannot find the DC. The lock below then waits for a call
    // that already holds it.
    if (!dc || !Unregister(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::scoped_lock guard(dc->lock);
    if (dc->state.bitmap && !dc->state.bitmap->stock) {
        dc->state.bitmap->selected = false;
    }
    DropState(dc->state);
    for (auto& s : dc->saved) {
        DropState(s);
    }
    dc->saved.clear();
    // A thread that looked the DC up earlier may still lock it after this. It then finds no
    // objects and no surface, and EffectiveClip gives an empty region.
    dc->state = {};
    dc->surface = nullptr;
    return TRUE;
}

// Pushes a copy of the whole state and returns the new depth, which is also the number that
// RestoreDC accepts for this level: the first save returns 1. Zero means failure.
int SaveDC(HDC hdc) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return 0;
    }
    std::scoped_lock guard(dc->lock);
    dc->saved.push_back(dc->state);
    HoldState(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDc) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    std::scoped_lock guard(dc->lock);
    int depth = static_cast<int>(dc->saved.size());
    // A positive number names a level and a negative one counts back from the newest. With three
    // saves, -1 gives index 2 and 2 gives index 1; the latter also discards the third save and
    // leaves one.
    int index = savedDc < 0 ? depth + savedDc : savedDc - 1;
    if (savedDc == 0 || index < 0 || index >= depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DcState restored = dc->saved[index];
    // Held before the saved levels are dropped, so no count falls to zero in between and lets
    // DeleteObject through.
    HoldState(restored);
    for (int i = index; i < depth; ++i) {
        DropState(dc->saved[i]);
    }
    dc->saved.resize(index);
    // The outgoing bitmap is released for other DCs only if the restore really replaces it.
    if (dc->state.bitmap != restored.bitmap && dc->state.bitmap && !dc->state.bitmap->stock) {
        dc->state.bitmap->selected = false;
    }
    DropState(dc->state);
    dc->state = std::move(restored);
    // The surface pointer points into the selected bitmap, so it and the base clip must be set
    // again whenever the bitmap changes.
    if (dc->memory && dc->state.bitmap) {
        dc->state.bitmap->selected = !dc->state.bitmap->stock;
        dc->surface = &dc->state.bitmap->image;
        dc->baseClip = QRegion(dc->surface->rect());
    }
    return TRUE;
}

// Finds the kind of object by its dynamic type and puts it in the matching slot of the DC state.
// Pens, brushes, fonts and bitmaps return the handle they replace, which callers usually select
// back later. Null means failure, and the slot then keeps its old object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return nullptr;
    }
    auto object = Lookup(handle);
    if (!object) {
        return nullptr;
    }
    std::scoped_lock guard(dc->lock);
    // Takes the new hold before dropping the old one, so selecting the same object again does not
    // bring its count to zero.
    auto swap = [&](auto& slot, auto replacement) -> HGDIOBJ {
        HGDIOBJ previous = HandleOf(slot.get());
        Hold(replacement);
        Drop(slot);
        slot = std::move(replacement);
        return previous;
    };
    if (auto pen = std::dynamic_pointer_cast<Pen>(object)) {
        return swap(dc->state.pen, pen);
    }
    if (auto brush = std::dynamic_pointer_cast<Brush>(object)) {
        return swap(dc->state.brush, brush);
    }
    if (auto font = std::dynamic_pointer_cast<Font>(object)) {
        return swap(dc->state.font, font);
    }
    if (auto region = std::dynamic_pointer_cast<Region>(object)) {
        return reinterpret_cast<HGDIOBJ>(
            static_cast<std::intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(handle))));
    }
    if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(object)) {
        if (!dc->memory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Selecting the current bitmap again must end here, since the claim below would find its
        // own flag set and report it as busy.
        if (bitmap == dc->state.bitmap) {
            return handle;
        }
        // The exchange tests and claims the bitmap in one step, so two DCs cannot both get it. It
        // runs before the old bitmap is released, so a refusal leaves the DC unchanged. The stock
        // bitmap is exempt and may be in many DCs.
        if (!bitmap->stock && bitmap->selected.exchange(true)) {
            SetLastError(ERROR_BUSY); // already in another DC
            return nullptr;
        }
        if (dc->state.bitmap && !dc->state.bitmap->stock) {
            dc->state.bitmap->selected = false;
        }
        HGDIOBJ previous = swap(dc->state.bitmap, bitmap);
        dc->surface = &dc->state.bitmap->image;
        dc->baseClip = QRegion(dc->surface->rect());
        return previous;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// A surface DC has no bitmap, so OBJ_BITMAP gives null for it without setting an error.
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return nullptr;
    }
    std::scoped_lock guard(dc->lock);
    switch (objectType) {
    case OBJ_PEN:
        return HandleOf(dc->state.pen.get());
    case OBJ_BRUSH:
        return HandleOf(dc->state.brush.get());
    case OBJ_FONT:
        return HandleOf(dc->state.font.get());
    case OBJ_BITMAP:
        return HandleOf(dc->state.bitmap.get());
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Removes an object that no DC state uses. DC handles are refused and must go through DeleteDC,
// which also drops what the DC holds.
BOOL DeleteObject(HGDIOBJ handle) {
    auto object = Lookup(handle);
    if (!object || std::dynamic_pointer_cast<Dc>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->stock) {
        return TRUE; // stock objects stay, as on the handheld
    }
    auto bitmap = std::dynamic_pointer_cast<Bitmap>(object);
    if (object->holders > 0 || (bitmap && bitmap->selected)) {
        // Deleting a selected object would leave the DC drawing with freed state.
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    if (!Unregister(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// An index inside the array whose slot was not filled fails in the same way as one outside it.
HGDIOBJ GetStockObject(int index) {
    auto& stock = Stock();
    if (index < 0 || index >= static_cast<int>(stock.handles.size()) || !stock.handles[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return stock.handles[index];
}

DWORD GetObjectType(HGDIOBJ handle) {
    auto object = Lookup(handle);
    return object ? object->Type() : 0;
}

int GetObject(HGDIOBJ handle, int size, LPVOID buffer) {
    auto object = Lookup(handle);
    if (!object) {
        return 0;
    }
    // With a null buffer it returns the size needed; a buffer that is too small gets nothing, and
    // the result is 0. Values are copied as raw bytes, so they must be plain structures.
    auto copyOut = [&](const auto& value) -> int {
        int needed = static_cast<int>(sizeof(value));
        if (!buffer) {
            return needed;
        }
        if (size < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, &value, sizeof(value));
        return needed;
    };
    if (auto pen = std::dynamic_pointer_cast<Pen>(object)) {
        return copyOut(pen->log);
    }
    if (auto brush = std::dynamic_pointer_cast<Brush>(object)) {
        LOGBRUSH log = brush->log;
        // Reports the present colour of a system colour brush instead of the one stored at
        // creation.
        log.lbColor = BrushColour(*brush);
        return copyOut(log);
    }
    if (auto font = std::dynamic_pointer_cast<Font>(object)) {
        return copyOut(font->log);
    }
    if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(object)) {
        BITMAP info{};
        info.bmWidth = bitmap->image.width();
        info.bmHeight = bitmap->image.height();
        info.bmPlanes = 1;
        info.bmBitsPixel = bitmap->bitsPixel;
        // Rows are rounded up to whole 16-bit words: 17 pixels at 1 bit give (17 + 15) / 16 = 2
        // words, so 4 bytes.
        info.bmWidthBytes = ((info.bmWidth * info.bmBitsPixel + 15) / 16) * 2;
        if (!bitmap->dibBits.empty()) {
            info.bmWidthBytes = bitmap->dibStride;
            // Points into memory owned by the bitmap, so it is valid only while the bitmap lives.
            info.bmBits = bitmap->dibBits.data();
        }
        return copyOut(info);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return 0;
    }
    std::scoped_lock guard(dc->lock);
    switch (index) {
    case HORZRES:
        return dc->surface ? dc->surface->width() : 0;
    case VERTRES:
        return dc->surface ? dc->surface->height() : 0;
    case BITSPIXEL:
        return dc->Monochrome() ? 1 : 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

// An invalid index gives 0, which is also black, and sets no error.
DWORD GetSysColor(int index) {
    int i = NormaliseSysColorIndex(index);
    if (i < 0) {
        return 0;
    }
    auto& colors = Colors();
    std::scoped_lock guard(colors.lock);
    return colors.colours[i];
}

// Returns one shared brush per index, made on first request. Register takes the table lock while
// the colour lock is held, so code holding the table lock must not ask for system colours.
HBRUSH GetSysColorBrush(int index) {
    int i = NormaliseSysColorIndex(index);
    if (i < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& colors = Colors();
    std::scoped_lock guard(colors.lock);
    if (!colors.brushes[i]) {
        auto brush = MakeStock<Brush>();
        brush->log = {BS_SOLID, colors.colours[i], 0};
        brush->sysColorIndex = i;
        colors.brushes[i] = static_cast<HBRUSH>(Register(brush));
    }
    return colors.brushes[i];
}

// Entries with an invalid index are skipped and the others still apply, with TRUE as the result.
// Cached brushes need no update because BrushColour looks the colour up by index.
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours) {
    if (count < 0 || (count > 0 && (!indexes || !colours))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& colors = Colors();
    std::scoped_lock guard(colors.lock);
    for (int n = 0; n < count; ++n) {
        int i = NormaliseSysColorIndex(indexes[n]);
        if (i >= 0) {
            colors.colours[i] = colours[n] & 0x00FFFFFFu;
        }
    }
    return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<Pen>();
    // Widths below 1 become 1, so a width of 0 gives a pen one pixel wide. The mask keeps only the
    // three colour bytes.
    pen->log = {static_cast<UINT>(style), {width < 1 ? 1 : width, 0}, colour & 0x00FFFFFFu};
    return static_cast<HPEN>(Register(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_shared<Brush>();
    brush->log = {BS_SOLID, colour & 0x00FFFFFFu, 0};
    return static_cast<HBRUSH>(Register(brush));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* log) {
    // Solid and null brushes are the only styles accepted, so hatched and pattern brushes fail
    // here.
    if (!log || (log->lbStyle != BS_SOLID && log->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto brush = std::make_shared<Brush>();
    brush->log = *log;
    brush->log.lbColor &= 0x00FFFFFFu;
    return static_cast<HBRUSH>(Register(brush));
}

namespace {

// Runs an action on a DC under its lock, or returns the failure value if the handle is not a DC.
// The result type is taken from that value, so what the action returns must convert to it. The
// setters below use std::exchange to store the new value and return the old one in one step.
template <class T> T WithDc(HDC hdc, T failure, auto&& action) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return failure;
    }
    std::scoped_lock guard(dc->lock);
    return action(*dc);
}

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    return WithDc(hdc, CLR_INVALID,
                  [&](Dc& dc) { return std::exchange(dc.state.textColour, colour & 0x00FFFFFFu); });
}

COLORREF GetTextColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.state.textColour; });
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    return WithDc(hdc, CLR_INVALID,
                  [&](Dc& dc) { return std::exchange(dc.state.bkColour, colour & 0x00FFFFFFu); });
}

COLORREF GetBkColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.state.bkColour; });
}

int SetBkMode(HDC hdc, int mode) {
    // Checked before the DC is looked up, so a bad mode fails with 0 and leaves the DC untouched.
    if (mode != OPAQUE && mode != TRANSPARENT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [&](Dc& dc) { return std::exchange(dc.state.bkMode, mode); });
}

int GetBkMode(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.state.bkMode; });
}

UINT SetTextAlign(HDC hdc, UINT align) {
    return WithDc(hdc, GDI_ERROR, [&](Dc& dc) { return std::exchange(dc.state.textAlign, align); });
}

UINT GetTextAlign(HDC hdc) {
    return WithDc(hdc, GDI_ERROR, [](Dc& dc) { return dc.state.textAlign; });
}

int SetROP2(HDC hdc, int mode) {
    // The raster operation codes are contiguous, so a range check covers them all.
    if (mode < R2_BLACK || mode > R2_WHITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [&](Dc& dc) { return std::exchange(dc.state.rop2, mode); });
}

int GetROP2(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.state.rop2; });
}

int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [&](Dc& dc) { return std::exchange(dc.state.polyFillMode, mode); });
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        // The old origin is written out before it is replaced, and only if the caller asked for
        // it.
        if (previous) {
            *previous = dc.state.brushOrigin;
        }
        dc.state.brushOrigin = {x, y};
        return TRUE;
    });
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (previous) {
            *previous = dc.state.viewportOrigin;
        }
        // The clip region is in device pixels and stays where it was.
        dc.state.viewportOrigin = {x, y};
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    if (!origin) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        *origin = dc.state.viewportOrigin;
        return TRUE;
    });
}
