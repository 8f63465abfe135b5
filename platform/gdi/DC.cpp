/*
 * Ties device context handles to CDC objects and turns object arguments into the handles GDI
 * takes. Attach enters a handle in one table shared by all threads and Detach takes it out, so
 * FromHandle can find the owning object; for an unlisted handle it keeps a non-owning wrapper per
 * thread instead. The drawing members leave that table alone and pass m_hDC on. Selecting a pen,
 * brush, font or bitmap returns the previous object, wrapped through the matching FromHandle.
 */
#include "platform/gdi/DC.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Permanent {
    std::mutex lock; // guards dcs
    // Plain pointers, not ownership: an entry lasts from Attach to Detach, and the CDC itself
    // belongs to whoever made it.
    std::unordered_map<HDC, CDC*> dcs;
};

// The table is allocated once and not freed, so a CDC with static storage can still reach the map
// and its mutex when it is destroyed at exit.
Permanent& Owners() {
    static auto* owners = new Permanent;
    return *owners;
}

// Lets callers pass a null object: the result is then a null handle, which each caller casts to
// the kind it needs.
HGDIOBJ HandleOf(const CGdiObject* object) {
    return object ? object->m_hObject : nullptr;
}

} // namespace

CDC::~CDC() {
    DeleteDC();
}

// Takes ownership only when it returns TRUE. A null handle, or a CDC that already holds one, is
// refused and nothing changes.
BOOL CDC::Attach(HDC hdc) {
    if (!hdc || m_hDC) {
        return FALSE;
    }
    m_hDC = m_hAttribDC = hdc;
    auto& owners = Owners();
    std::scoped_lock guard(owners.lock);
    // If another CDC had registered the same handle, the later one replaces it here.
    owners.dcs[hdc] = this;
    return TRUE;
}

HDC CDC::Detach() {
    HDC hdc = m_hDC;
    if (hdc) {
        auto& owners = Owners();
        std::scoped_lock guard(owners.lock);
        auto it = owners.dcs.find(hdc);
        // The entry may belong to another CDC that attached the same handle later, or to the real
        // owner when this object is a temporary, so only an entry naming this object is erased.
        if (it != owners.dcs.end() && it->second == this) {
            owners.dcs.erase(it);
        }
    }
    m_hDC = m_hAttribDC = nullptr;
    return hdc;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) {
        return FALSE;
    }
    // Detach runs first, so the table entry is gone before the system can hand the same handle
    // value out again. It also clears the members, so a second call returns FALSE.
    return ::DeleteDC(Detach());
}

// A null dc passes a null handle. This object must be empty beforehand, because Attach refuses a
// CDC that already holds a DC.
BOOL CDC::CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}

CDC* CDC::FromHandle(HDC hdc) {
    if (!hdc) {
        return nullptr;
    }
    {
        // The lock covers the lookup alone and is released before the temporaries are touched. The
        // returned owner must outlive the caller's use of it.
        auto& owners = Owners();
        std::scoped_lock guard(owners.lock);
        auto it = owners.dcs.find(hdc);
        if (it != owners.dcs.end()) {
            return it->second;
        }
    }
    struct Wrapper {
        std::unique_ptr<CDC> dc;
        // This body runs before the unique_ptr member is destroyed, so ~CDC finds a null handle
        // and its DeleteDC does nothing.
        ~Wrapper() {
            if (dc) {
                dc->m_hDC = dc->m_hAttribDC = nullptr; // a temporary never deletes the DC
            }
        }
    };
    // Being per thread, this map needs no lock. Its entries stay until the thread ends, so
    // repeated calls for one handle return the same object.
    thread_local std::unordered_map<HDC, Wrapper> temporaries;
    Wrapper& wrapper = temporaries[hdc];
    if (!wrapper.dc) {
        wrapper.dc = std::make_unique<CDC>();
        // The members are set directly because Attach would register the temporary as the owner.
        wrapper.dc->m_hDC = wrapper.dc->m_hAttribDC = hdc;
    }
    return wrapper.dc.get();
}

CPen* CDC::SelectObject(CPen* pen) {
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, HandleOf(pen))));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, HandleOf(brush))));
}

CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, HandleOf(font))));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, HandleOf(bitmap))));
}

// A region becomes the clip, so the result is a region code and not the previously selected
// object.
int CDC::SelectObject(CRgn* region) {
    return SelectClipRgn(region);
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, HandleOf(object)));
}

CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CFont* CDC::GetCurrentFont() const {
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CPen* CDC::GetCurrentPen() const {
    return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
}

CBrush* CDC::GetCurrentBrush() const {
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}

CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

// The zeroed point is what the caller gets if the call fails without writing the previous origin.
CPoint CDC::SetBrushOrg(int x, int y) {
    POINT previous{0, 0};
    ::SetBrushOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::SetViewportOrg(int x, int y) {
    POINT previous{0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::GetViewportOrg() const {
    POINT origin{0, 0};
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
    ::FillRect(m_hDC, rect, static_cast<HBRUSH>(HandleOf(brush)));
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    // The framework fills through the background colour, which it leaves changed.
    ::SetBkColor(m_hDC, colour);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour) {
    // Right and bottom are exclusive: x 10 with width 5 gives the edges 10 and 15, which covers
    // columns 10 to 14.
    RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, colour);
}

void CDC::FrameRect(LPCRECT rect, CBrush* brush) {
    ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(HandleOf(brush)));
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    if (rect) {
        Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                   topLeft, bottomRight);
    }
}

void CDC::Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    // With x 0, y 0, width 10 and height 5, the top strip covers columns 0 to 8 and the left strip
    // rows 0 to 3, leaving the far corners to the other colour.
    FillSolidRect(x, y, width - 1, 1, topLeft);
    FillSolidRect(x, y, 1, height - 1, topLeft);
    // A negative size puts the strip inside the box: width 10 gives left 10 and right 9, meaning
    // column 9. This relies on the opaque fill taking edges in either order.
    FillSolidRect(x + width, y, -1, height, bottomRight);
    FillSolidRect(x, y + height, width, -1, bottomRight);
}

BOOL CDC::Rectangle(LPCRECT rect) {
    // A null rectangle gives FALSE without reaching GDI.
    return rect && Rectangle(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CDC::RoundRect(LPCRECT rect, POINT corner) {
    return rect && RoundRect(rect->left, rect->top, rect->right, rect->bottom, corner.x, corner.y);
}

BOOL CDC::Ellipse(LPCRECT rect) {
    return rect && Ellipse(rect->left, rect->top, rect->right, rect->bottom);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT previous{0, 0};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

BOOL CDC::FillRgn(CRgn* region, CBrush* brush) {
    return ::FillRgn(m_hDC, static_cast<HRGN>(HandleOf(region)),
                     static_cast<HBRUSH>(HandleOf(brush)));
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
    return ::TextOut(m_hDC, x, y, text, text.GetLength());
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, const CString& text, LPINT dx) {
    return ::ExtTextOut(m_hDC, x, y, options, rect, text, static_cast<UINT>(text.GetLength()), dx);
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
    return ::DrawText(m_hDC, text, text.GetLength(), rect, format);
}

CSize CDC::GetTextExtent(LPCTSTR text, int count) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32(m_hDC, text, count, &size);
    return size;
}

CSize CDC::GetTextExtent(const CString& text) const {
    return GetTextExtent(text, text.GetLength());
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                 DWORD rop) {
    // A null source becomes a null handle, which suits raster operations that read no source.
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY,
                    rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                     int sourceWidth, int sourceHeight, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX,
                        sourceY, sourceWidth, sourceHeight, rop);
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                         int sourceWidth, int sourceHeight, UINT transparentColour) {
    return ::TransparentBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX,
                            sourceY, sourceWidth, sourceHeight, transparentColour);
}

int CDC::SelectClipRgn(CRgn* region) {
    // A null region passes a null handle, which in GDI removes the clip.
    return ::SelectClipRgn(m_hDC, static_cast<HRGN>(HandleOf(region)));
}

int CDC::IntersectClipRect(LPCRECT rect) {
    return rect ? IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom) : RGN_ERROR;
}

int CDC::ExcludeClipRect(LPCRECT rect) {
    return rect ? ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom) : RGN_ERROR;
}
