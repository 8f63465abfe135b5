/*
 * Keeps lists of equally sized images, each with an optional mask, and draws them onto device
 * contexts. A list is registered in the same handle table as the GDI objects, so lookup and
 * deletion reuse that code. Adding an image copies its pixels out of the bitmap and cuts them into
 * pieces of the list's size; drawing copies one entry under the list lock and blits it after the
 * lock is released. CImageList owns one such handle and forwards to the ImageList functions.
 */
#include "platform/gdi/ImageList.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiInternal.h"

using namespace platform::gdi::detail;

namespace {

struct ImageList : GdiObject {
    // Zero matches no GDI type, so GetObjectType gives the same answer for a list as for an
    // unknown handle.
    DWORD Type() const override { return 0; }
    std::mutex lock; // guards everything below
    // The size and the masked flag are set before the list gets its handle and stay fixed, which
    // is why some functions read them without the lock.
    int width = 0, height = 0;
    bool masked = false;
    COLORREF background = CLR_NONE;
    struct Entry {
        QImage image;
        // Null for an entry without a mask, which is then drawn as a full rectangle.
        QImage mask; // white where the background shows through
    };
    std::vector<Entry> entries;
};

std::shared_ptr<ImageList> ListOf(HIMAGELIST handle) {
    return LookupAs<ImageList>(reinterpret_cast<HGDIOBJ>(handle));
}

// Returns a deep copy, so the list does not change when the bitmap is later drawn on or deleted.
// An invalid handle gives a null image, which callers test for.
QImage PixelsOf(HBITMAP handle) {
    auto bitmap = LookupAs<Bitmap>(handle);
    if (!bitmap) {
        return {};
    }
    bitmap->Pull();
    return bitmap->image.copy();
}

// A wide bitmap adds one image per `width` pixels, as the handheld does.
int AddPieces(ImageList& list, const QImage& image, const QImage& mask) {
    if (image.isNull() || image.width() < list.width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::scoped_lock guard(list.lock);
    int first = static_cast<int>(list.entries.size());
    // Only full pieces are taken: a 50-pixel strip in a list of width 16 gives pieces at 0, 16 and
    // 32, and the last 2 columns are dropped. The result is the index of the first piece.
    for (int x = 0; x + list.width <= image.width(); x += list.width) {
        ImageList::Entry entry;
        entry.image = image.copy(x, 0, list.width, list.height);
        if (!mask.isNull()) {
            entry.mask = mask.copy(x, 0, list.width, list.height);
        }
        list.entries.push_back(std::move(entry));
    }
    return first;
}

QImage MaskFromColour(const QImage& image, COLORREF key) {
    QImage mask(image.size(), QImage::Format_RGB32);
    // The key is converted from COLORREF to Qt's channel order, and alpha is ignored on both
    // sides. The match is exact, so a pixel one step away from the key stays visible.
    QRgb wanted = ToQRgb(key) & 0x00FFFFFFu;
    for (int y = 0; y < image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            dst[x] = (src[x] & 0x00FFFFFFu) == wanted ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    return mask;
}

// The image with its masked pixels black, ready for the AND-then-XOR drawing.
QImage Blackened(const QImage& image, const QImage& mask) {
    QImage result = image.copy();
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if (m[x] & 0x00FFFFFFu) {
                row[x] = 0xFF000000u;
            }
        }
    }
    return result;
}

} // namespace

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int, int) {
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_shared<ImageList>();
    list->width = width;
    list->height = height;
    // Without this flag, masks given later are ignored and entries are stored without one.
    list->masked = flags & ILC_MASK;
    return reinterpret_cast<HIMAGELIST>(Register(list));
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    // Makes sure that the handle is a list, since DeleteObject would also accept a pen or a
    // bitmap.
    if (!ListOf(handle)) {
        return FALSE;
    }
    return DeleteObject(reinterpret_cast<HGDIOBJ>(handle));
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
    auto list = ListOf(handle);
    if (!list) {
        return -1;
    }
    QImage pixels = PixelsOf(image);
    QImage maskPixels = list->masked && mask ? PixelsOf(mask) : QImage();
    // Both strips are cut at the same positions, so they must have the same size.
    if (!maskPixels.isNull() && maskPixels.size() != pixels.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return AddPieces(*list, pixels, maskPixels);
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF maskColour) {
    auto list = ListOf(handle);
    if (!list) {
        return -1;
    }
    QImage pixels = PixelsOf(image);
    if (pixels.isNull()) {
        return -1;
    }
    return AddPieces(*list, pixels, list->masked ? MaskFromColour(pixels, maskColour) : QImage());
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    auto list = ListOf(handle);
    ICONINFO info{};
    if (!list || !GetIconInfo(icon, &info)) {
        return -1;
    }
    QImage image = PixelsOf(info.hbmColor).scaled(list->width, list->height);
    QImage mask = PixelsOf(info.hbmMask).scaled(list->width, list->height);
    // GetIconInfo creates both bitmaps for its caller, which must delete them. Doing so before the
    // index check keeps the failure path from leaking them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    std::scoped_lock guard(list->lock);
    ImageList::Entry entry{image, list->masked ? mask : QImage()};
    // A negative index appends the icon and returns its new position.
    if (index < 0) {
        list->entries.push_back(std::move(entry));
        return static_cast<int>(list->entries.size()) - 1;
    }
    if (index >= static_cast<int>(list->entries.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    list->entries[index] = std::move(entry);
    return index;
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
    auto list = ListOf(handle);
    if (!list) {
        return FALSE;
    }
    QImage pixels = PixelsOf(image);
    QImage maskPixels = list->masked && mask ? PixelsOf(mask) : QImage();
    std::scoped_lock guard(list->lock);
    if (index < 0 || index >= static_cast<int>(list->entries.size()) || pixels.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The copy cuts both images to the list's size from the top left corner; wider bitmaps are not
    // split as they are when adding.
    list->entries[index] = {pixels.copy(0, 0, list->width, list->height),
                            maskPixels.isNull() ? QImage()
                                                : maskPixels.copy(0, 0, list->width, list->height)};
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    auto list = ListOf(handle);
    if (!list) {
        return FALSE;
    }
    std::scoped_lock guard(list->lock);
    // The index -1 empties the whole list.
    if (index == -1) {
        list->entries.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->entries.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Later entries move down by one, so after removing index 2 the former index 3 is drawn as 2.
    list->entries.erase(list->entries.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    auto list = ListOf(handle);
    if (!list) {
        return 0;
    }
    std::scoped_lock guard(list->lock);
    return static_cast<int>(list->entries.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) {
    auto list = ListOf(handle);
    if (!list || !width || !height) {
        return FALSE;
    }
    *width = list->width;
    *height = list->height;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF colour) {
    auto list = ListOf(handle);
    if (!list) {
        return CLR_NONE;
    }
    std::scoped_lock guard(list->lock);
    return std::exchange(list->background, colour);
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
    auto list = ListOf(handle);
    if (!list) {
        return CLR_NONE;
    }
    std::scoped_lock guard(list->lock);
    return list->background;
}

// Draws one entry in one of four ways: plain if it has no mask, the mask alone for ILD_MASK, over
// a background colour, or transparently. CLR_DEFAULT stands for the list's own background, and
// since that starts as CLR_NONE, a new list draws transparently.
BOOL ImageList_DrawEx(HIMAGELIST handle, int index, HDC hdc, int x, int y, int width, int height,
                      COLORREF background, COLORREF, UINT style) {
    auto list = ListOf(handle);
    if (!list) {
        return FALSE;
    }
    ImageList::Entry entry;
    {
        std::scoped_lock guard(list->lock);
        if (index < 0 || index >= static_cast<int>(list->entries.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Copying is cheap because QImage shares its pixels until one side writes, and the copy
        // stays valid if the entry is replaced during drawing.
        entry = list->entries[index];
        if (background == CLR_DEFAULT) {
            background = list->background;
        }
    }
    int w = width > 0 ? width : list->width, h = height > 0 ? height : list->height;
    if (entry.mask.isNull()) {
        return BlitImage(hdc, x, y, w, h, entry.image, 0, 0, w, h, SRCCOPY, std::nullopt);
    }
    if (style & ILD_MASK) {
        return BlitImage(hdc, x, y, w, h, entry.mask, 0, 0, w, h, SRCCOPY, std::nullopt);
    }
    if (!(style & ILD_TRANSPARENT) && background != CLR_NONE) {
        // Drawn on the list's background colour instead of over the destination.
        QImage filled = entry.image.copy();
        for (int row = 0; row < filled.height(); ++row) {
            for (int col = 0; col < filled.width(); ++col) {
                if (entry.mask.pixel(col, row) & 0x00FFFFFFu) {
                    filled.setPixel(col, row, ToQRgb(background));
                }
            }
        }
        return BlitImage(hdc, x, y, w, h, filled, 0, 0, w, h, SRCCOPY, std::nullopt);
    }
    // Where the mask is white, AND keeps the destination and OR with black leaves it so. Where it
    // is black, AND clears the destination and OR puts the image there. Without the blackening,
    // the key colour would be mixed into the background.
    QImage image = Blackened(entry.image, entry.mask);
    return BlitImage(hdc, x, y, w, h, entry.mask, 0, 0, w, h, SRCAND, std::nullopt) &&
           BlitImage(hdc, x, y, w, h, image, 0, 0, w, h, SRCPAINT, std::nullopt);
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
    // Zero sizes make ImageList_DrawEx use the list's own size.
    return ImageList_DrawEx(list, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int grow) {
    return Attach(ImageList_Create(width, height, flags, initial, grow));
}

// Cuts a bitmap resource into a masked list whose height is that of the bitmap: a 64x16 strip with
// width 16 gives four images. The local bitmap can be deleted on return because the list has
// copied its pixels.
BOOL CImageList::Create(UINT bitmapId, int width, int grow, COLORREF maskColour) {
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(bitmapId)) {
        return FALSE;
    }
    BITMAP info{};
    bitmap.GetBitmap(&info);
    if (!Create(width, info.bmHeight, ILC_COLOR | ILC_MASK, 1, grow)) {
        return FALSE;
    }
    return ImageList_AddMasked(m_hImageList, bitmap, maskColour) >= 0;
}

BOOL CImageList::Attach(HIMAGELIST list) {
    // Refuses a second list, because overwriting the handle would lose the one already owned.
    if (!list || m_hImageList) {
        return FALSE;
    }
    m_hImageList = list;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    return std::exchange(m_hImageList, nullptr);
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) {
        return FALSE;
    }
    // Detach clears the member before the list is destroyed, so the object does not keep a dead
    // handle and a second call just returns FALSE.
    return ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* image, CBitmap* mask) {
    // A null image is passed on as a null handle, so the call fails with -1, while a null mask
    // simply means an unmasked entry.
    return ImageList_Add(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr,
                         mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

int CImageList::Add(CBitmap* image, COLORREF maskColour) {
    return ImageList_AddMasked(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr,
                               maskColour);
}

BOOL CImageList::Replace(int index, CBitmap* image, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, index, image ? static_cast<HBITMAP>(*image) : nullptr,
                             mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

BOOL CImageList::Draw(CDC* dc, int index, POINT point, UINT style) {
    return ImageList_Draw(m_hImageList, index, dc ? dc->GetSafeHdc() : nullptr, point.x, point.y,
                          style);
}
