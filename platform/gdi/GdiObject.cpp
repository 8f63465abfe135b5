/*
 * Wraps drawing handles in objects that delete them when they go. The Create and Load methods call
 * the matching free function and pass its result to Attach, which stores the handle and records
 * this object as its owner in a process-wide map. FromHandle looks in that map first and otherwise
 * hands out a temporary wrapper that owns nothing. DeleteObject and the destructor go through
 * Detach, so the map entry is gone before the handle is.
 */
#include "platform/gdi/GdiObject.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Handles owned by a framework object, so FromHandle gives back that object.
struct PermanentOwners {
    std::mutex lock; // guards objects
    std::unordered_map<HGDIOBJ, CGdiObject*> objects;
};

PermanentOwners& ObjectOwners() {
    // Allocated once and left in place, so objects with static lifetime can still detach while the
    // process shuts down.
    static auto* owners = new PermanentOwners;
    return *owners;
}

template <class T> T* Temporary(HGDIOBJ handle) {
    if (!handle) {
        return nullptr;
    }
    {
        auto& owners = ObjectOwners();
        std::scoped_lock guard(owners.lock);
        auto it = owners.objects.find(handle);
        if (it != owners.objects.end()) {
            // The recorded owner may be of another class, for example a plain CGdiObject holding a
            // pen that is asked for as a CPen. The cast then gives null and a temporary is used.
            if (auto* owned = dynamic_cast<T*>(it->second)) {
                return owned;
            }
        }
    }
    // Temporaries wrap without owning: they are detached before they go.
    struct Wrapper {
        std::unique_ptr<T> object;
        ~Wrapper() {
            if (object) {
                // Without this the wrapped object's destructor would delete a handle it does not
                // own.
                object->m_hObject = nullptr;
            }
        }
    };
    // One map for each thread and each T. The same handle gives the same wrapper again, and
    // pointers handed out stay good as the map grows, because the objects live on the heap; they
    // end with the thread.
    thread_local std::unordered_map<HGDIOBJ, Wrapper> temporaries;
    Wrapper& wrapper = temporaries[handle];
    if (!wrapper.object) {
        wrapper.object = std::make_unique<T>();
        wrapper.object->m_hObject = handle;
    }
    return wrapper.object.get();
}

std::atomic<HINSTANCE> resourceModule{nullptr};

} // namespace

namespace platform::gdi {
void SetBitmapResourceModule(HINSTANCE instance) {
    resourceModule = instance;
}
HINSTANCE BitmapResourceModule() {
    return resourceModule;
}
} // namespace platform::gdi

CGdiObject::~CGdiObject() {
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    // A failed creation arrives here as null and becomes FALSE. An object that already has a
    // handle keeps it and refuses the new one.
    if (!object || m_hObject) {
        return FALSE;
    }
    m_hObject = object;
    auto& owners = ObjectOwners();
    std::scoped_lock guard(owners.lock);
    owners.objects[object] = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    if (object) {
        auto& owners = ObjectOwners();
        std::scoped_lock guard(owners.lock);
        auto it = owners.objects.find(object);
        // Another object may have attached the same handle since, as can happen with a stock
        // object; its entry must then stay.
        if (it != owners.objects.end() && it->second == this) {
            owners.objects.erase(it);
        }
    }
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) {
        return FALSE;
    }
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, LPVOID buffer) const {
    return ::GetObject(m_hObject, size, buffer);
}

UINT CGdiObject::GetObjectType() const {
    return ::GetObjectType(m_hObject);
}

BOOL CGdiObject::CreateStockObject(int index) {
    return Attach(::GetStockObject(index));
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    return Temporary<CGdiObject>(object);
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour) {
    return Attach(::CreatePen(style, width, colour));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen) {
    return Attach(::CreatePenIndirect(pen));
}

CPen* CPen::FromHandle(HPEN pen) {
    return Temporary<CPen>(pen);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    return Attach(::CreateSolidBrush(colour));
}

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush) {
    return Attach(::CreateBrushIndirect(brush));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    return Attach(::GetSysColorBrush(index));
}

CBrush* CBrush::FromHandle(HBRUSH brush) {
    return Temporary<CBrush>(brush);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
    return Attach(::CreateFontIndirect(font));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                       BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName) {
    LOGFONT log{height,    width,   escapement,   orientation,   weight,  italic,         underline,
                strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, {}};
    if (faceName) {
        // Copies at most 31 characters. The list above zeroes the array, so the last element
        // remains the terminator even for a longer name.
        wcsncpy(log.lfFaceName, faceName, LF_FACESIZE - 1);
    }
    return CreateFontIndirect(&log);
}

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCTSTR faceName, CDC*) {
    constexpr int kDotsPerInch = 96, kPointsPerInch = 72;
    // Adding half the divisor rounds to the nearest pixel: 80 tenths give (7680 + 360) / 720 = 11,
    // where plain division would give 10.
    int pixels = (pointSizeTenths * kDotsPerInch + 5 * kPointsPerInch) / (10 * kPointsPerInch);
    // The minus sign asks for the character height, which is what a point size measures, and not
    // the cell height.
    return CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, faceName);
}

CFont* CFont::FromHandle(HFONT font) {
    return Temporary<CFont>(font);
}

BOOL CBitmap::LoadBitmap(UINT id) {
    // The cast chain in MAKEINTRESOURCE keeps 16 bits of the id, so ids must fit in a WORD.
    return Attach(::LoadBitmap(platform::gdi::BitmapResourceModule(), MAKEINTRESOURCE(id)));
}

BOOL CBitmap::LoadBitmap(LPCTSTR name) {
    return Attach(::LoadBitmap(platform::gdi::BitmapResourceModule(), name));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                           const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, width, height));
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return Temporary<CBitmap>(bitmap);
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    return Attach(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) {
    return Attach(::CreateRectRgnIndirect(rect));
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    // This object's region is the destination, so it must have been created before the call.
    return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr,
                        b ? static_cast<HRGN>(*b) : nullptr, mode);
}

void CRgn::SetRectRgn(int left, int top, int right, int bottom) {
    ::SetRectRgn(*this, left, top, right, bottom);
}

int CRgn::OffsetRgn(int dx, int dy) {
    return ::OffsetRgn(*this, dx, dy);
}

int CRgn::GetRgnBox(LPRECT rect) const {
    return ::GetRgnBox(*this, rect);
}

BOOL CRgn::PtInRegion(int x, int y) const {
    return ::PtInRegion(*this, x, y);
}

BOOL CRgn::RectInRegion(LPCRECT rect) const {
    return ::RectInRegion(*this, rect);
}

BOOL CRgn::EqualRgn(const CRgn* other) const {
    // A null argument counts as not equal and never reaches the dereference.
    return other && ::EqualRgn(*this, *other);
}

CRgn* CRgn::FromHandle(HRGN region) {
    return Temporary<CRgn>(region);
}
