/*
 * Ties a window to one object of a skin section, which supplies its place, visibility, colours and
 * images. Bind records the section, id and repository; CreateSkinWindow then makes the window and
 * registers it with the repository, and destruction takes it off again. Property reads go through
 * GetRepository to the stored text, which is parsed on each call, while bitmap handles are cached
 * per object. Painting runs background first, then the virtual Draw, and a child without its own
 * colour asks a CSkinWindow parent to paint what lies behind it.
 */
#include "outside/wkf/SkinObject.h"

#include "outside/wkf/SkinFormat.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

using namespace wkf::detail;

namespace wkf::detail {

void DrawBitmap(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, int sourceX,
                int sourceY, COLORREF transparent) {
    if (!dc || !bitmap || width <= 0 || height <= 0)
        return;
    HDC memory = CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Both calls copy at the original size; the second skips pixels of the key colour.
    if (transparent == CLR_NONE)
        BitBlt(dc->GetSafeHdc(), x, y, width, height, memory, sourceX, sourceY, SRCCOPY);
    else
        TransparentBlt(dc->GetSafeHdc(), x, y, width, height, memory, sourceX, sourceY, width,
                       height, transparent);
    // The bitmap must leave the memory DC before that DC is deleted, as a bitmap can be selected
    // into only one DC at a time. It still belongs to the caller.
    SelectObject(memory, old);
    DeleteDC(memory);
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    // A null or invalid handle gives 0 by 0, which callers can treat as an image covering nothing.
    if (!bitmap || !GetObject(bitmap, sizeof(info), &info))
        return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

} // namespace wkf::detail

IMPLEMENT_DYNAMIC(CSkinObject, CWnd)

BEGIN_MESSAGE_MAP(CSkinObject, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_DESTROY()
ON_MESSAGE(WM_SETFONT, &CSkinObject::OnSetFont)
ON_MESSAGE(WM_GETFONT, &CSkinObject::OnGetFont)
END_MESSAGE_MAP()

LRESULT CSkinObject::OnSetFont(WPARAM wParam, LPARAM lParam) {
    // Only the handle is kept; whoever sent the font still owns it. A nonzero lParam is the
    // message's request to redraw at once.
    m_hTextFont = reinterpret_cast<HFONT>(wParam);
    if (lParam && m_hWnd)
        Invalidate();
    return 0;
}

LRESULT CSkinObject::OnGetFont(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(m_hTextFont);
}

CSkinObject::CSkinObject() = default;

CSkinObject::~CSkinObject() {
    // The repository may be gone before its components, so the pointer is tested with IsLive
    // before it is used.
    if (m_bRegistered && CSkinRepository::IsLive(m_pRepository))
        m_pRepository->RemoveComponent(this);
    if (m_hWnd)
        DestroyWindow();
}

CSkinRepository* CSkinObject::GetRepository() const {
    // A repository that has been destroyed is replaced by the program's one, so property reads
    // don't follow a dead pointer.
    return CSkinRepository::IsLive(m_pRepository) ? m_pRepository
                                                  : CSkinRepository::GetSkinRepository();
}

BOOL CSkinObject::Bind(LPCTSTR section, UINT id, CSkinRepository* repository) {
    // The binding is stored even when the object turns out to be missing and the result is false.
    m_strSection = section ? section : L"";
    m_nID = id;
    m_pRepository = repository ? repository : CSkinRepository::GetSkinRepository();
    return GetRepository()->HasObject(m_strSection, m_nID);
}

BOOL CSkinObject::Create(CWnd* pParent, LPCTSTR section, UINT id, CSkinRepository* repository) {
    if (!Bind(section, id, repository))
        return FALSE;
    return CreateSkinWindow(pParent);
}

BOOL CSkinObject::CreateSkinWindow(CWnd* pParent, DWORD extraStyle) {
    // An object that already has a window is refused, so one object never holds two.
    if (!pParent || !pParent->GetSafeHwnd() || m_hWnd)
        return FALSE;
    // These are the defaults when the skin is silent: an empty rectangle at the origin, and
    // visible.
    RECT position{};
    GetProperty(L"Position", position);
    bool visible = true;
    GetProperty(L"Visible", visible);
    const DWORD style = WS_CHILD | extraStyle | (visible ? WS_VISIBLE : 0);
    if (!CWnd::Create(nullptr, L"", style, position, pParent, m_nID))
        return FALSE;
    // The window comes first, so the repository registers a component that can already be moved
    // and repainted. The result is remembered so that removal is attempted only after a successful
    // add.
    m_bRegistered = GetRepository()->AddComponent(this) != FALSE;
    return TRUE;
}

BOOL CSkinObject::GetProperty(LPCTSTR name, CString& value) const {
    return GetRepository()->GetPropertyText(m_strSection, m_nID, name, value);
}

BOOL CSkinObject::GetProperty(LPCTSTR name, int& value) const {
    CString text;
    if (!GetProperty(name, text))
        return FALSE;
    long number = 0;
    bool flag = false;
    // Numbers are tried before words, so "12" gives 12 and "yes" gives 1. Text that is neither
    // leaves the caller's default in place.
    if (ParseNumber(text.View(), number)) {
        value = static_cast<int>(number);
        return TRUE;
    }
    if (ParseBool(text.View(), flag)) {
        value = flag ? 1 : 0;
        return TRUE;
    }
    return FALSE;
}

BOOL CSkinObject::GetProperty(LPCTSTR name, bool& value) const {
    CString text;
    return GetProperty(name, text) && ParseBool(text.View(), value);
}

BOOL CSkinObject::GetProperty(LPCTSTR name, RECT& value) const {
    CString text;
    return GetProperty(name, text) && ParseRect(text.View(), value);
}

BOOL CSkinObject::GetProperty(LPCTSTR name, COLORREF& value) const {
    CString text;
    return GetProperty(name, text) && ParseColour(text.View(), value);
}

HBITMAP CSkinObject::SkinBitmap(LPCTSTR property) {
    auto cached = m_bitmaps.find(property);
    if (cached != m_bitmaps.end())
        return cached->second;
    CString file;
    HBITMAP bitmap = nullptr;
    if (GetProperty(property, file) && !file.IsEmpty())
        bitmap = GetRepository()->GetBitmap(m_strSection, file, TRUE);
    // A null result is cached too, so a missing image is not looked up again at each paint.
    m_bitmaps[property] = bitmap;
    return bitmap;
}

void CSkinObject::ReloadSkin() {
    // Handles from the old skin must not outlive the change, so the cache is emptied even for an
    // object without a window.
    m_bitmaps.clear();
    if (!m_hWnd)
        return;
    RECT position{};
    // Without a "Position" the window stays where it is. Moving doesn't repaint; OnUpdate
    // invalidates the window.
    if (GetProperty(L"Position", position))
        MoveWindow(&position, FALSE);
    bool visible = true;
    GetProperty(L"Visible", visible);
    ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

void CSkinObject::Unload() {
    m_bitmaps.clear();
}

void CSkinObject::Update() {
    // ReloadSkin is virtual, so a derived control's own reloading runs on a skin change as well.
    ReloadSkin();
}

void CSkinObject::OnUpdate() {
    if (m_hWnd)
        Invalidate();
}

void CSkinObject::PaintBackground(CDC* dc, const RECT& rect) {
    COLORREF colour = 0;
    if (GetProperty(L"WindowColor", colour)) {
        dc->FillSolidRect(&rect, colour);
        return;
    }
    // GetParent may be an ordinary window; the cast then gives null and the white fill below
    // applies.
    auto* skinParent = DYNAMIC_DOWNCAST(CSkinWindow, GetParent());
    if (skinParent) {
        skinParent->PaintWindowArea(this, dc, rect);
        return;
    }
    dc->FillSolidRect(&rect, RGB(255, 255, 255));
}

void CSkinObject::Draw(CDC*, const RECT&) {}

void CSkinObject::DrawDropBox(CDC* dc, const RECT& client, const CString& text) {
    constexpr int textInset = 3;
    constexpr int arrowWidth = 11;
    COLORREF colour = RGB(0, 0, 0);
    GetProperty(L"TextColor", colour);
    if (HBITMAP image = SkinBitmap(L"Filename")) {
        const SIZE size = BitmapSize(image);
        COLORREF key = transparentKey;
        GetProperty(L"TransparentColor", key);
        // The smaller of image and client size is used, so a large image is cropped and a small
        // one is not stretched.
        DrawBitmap(dc, image, 0, 0, std::min<int>(size.cx, client.right),
                   std::min<int>(size.cy, client.bottom), 0, 0, key);
    } else {
        CBrush frame(colour);
        dc->FrameRect(&client, &frame);
        // The arrow that says the box opens.
        const int middle = client.right - arrowWidth / 2 - 2;
        const int top = (client.bottom - arrowWidth / 2) / 2;
        // Each row is two pixels narrower than the one above: with arrowWidth 11 the widths run
        // 11, 9, 7, 5, 3, 1. In a box 100 wide the middle is 100 - 5 - 2 = 93, so the top row
        // covers columns 88 to 98.
        for (int row = 0; row <= arrowWidth / 2; ++row)
            dc->FillSolidRect(middle - (arrowWidth / 2 - row), top + row,
                              2 * (arrowWidth / 2 - row) + 1, 1, colour);
    }
    // The dialog font, as the handheld's own drop lists: the longest entry of a narrow box (a
    // profile's name beside the volume) still shows whole.
    RECT box{client.left + textInset, client.top, client.right - arrowWidth - 2, client.bottom};
    CGdiObject* oldFont = dc->SelectStockObject(DEFAULT_GUI_FONT);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(colour);
    dc->DrawText(text, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The DC gets its earlier font back, so later drawing on it is unaffected.
    dc->SelectObject(oldFont);
}

void CSkinObject::OnTap(CPoint) {
    NotifyParentCommand(m_nID, BN_CLICKED);
}

void CSkinObject::NotifyParentCommand(UINT id, UINT code) {
    CWnd* parent = GetParent();
    // SendMessage returns only after the parent has handled the command, so its handler runs
    // inside the tap.
    if (parent)
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CSkinObject::OnPaint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    PaintBackground(&dc, client);
    Draw(&dc, client);
}

BOOL CSkinObject::OnEraseBkgnd(CDC*) {
    // Skipping the erase avoids a flash of another colour before OnPaint.
    return TRUE; // painting covers the whole client area
}

void CSkinObject::OnLButtonDown(UINT, CPoint) {
    m_bPressed = true;
    // With the capture held, the button-up arrives here even if the pen has left the window;
    // otherwise m_bPressed would stay set.
    SetCapture();
    Invalidate(FALSE);
}

void CSkinObject::OnLButtonUp(UINT, CPoint point) {
    if (GetCapture() == this)
        ReleaseCapture();
    // A button-up whose press began elsewhere is not a tap.
    if (!m_bPressed)
        return;
    m_bPressed = false;
    Invalidate(FALSE);
    RECT client{};
    GetClientRect(&client);
    // Sliding off before lifting cancels the tap. OnTap comes last because the parent's handler
    // may destroy this window, and nothing after it touches the object.
    if (PtInRect(&client, point))
        OnTap(point);
}

void CSkinObject::OnDestroy() {
    if (m_bRegistered && CSkinRepository::IsLive(m_pRepository))
        m_pRepository->RemoveComponent(this);
    // Cleared so that the destructor doesn't remove the component a second time.
    m_bRegistered = false;
    CWnd::OnDestroy();
}

IMPLEMENT_DYNAMIC(CSkinCustom, CSkinObject)

BOOL CSkinCustom::Create(CWnd*, LPCTSTR section, UINT id, CSkinRepository* repository) {
    // The parent is ignored, and as CreateSkinWindow is not called, the object is not registered
    // with the repository either.
    return Bind(section, id, repository);
}

IMPLEMENT_DYNAMIC(CSkinWindow, CSkinObject)

LRESULT CSkinWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The parent's answer is returned as the result, so notification replies reach the child.
        // Nested skin windows hand a message upwards one by one; without a parent the normal
        // handling below applies.
        if (CWnd* parent = GetParent())
            return parent->SendMessage(message, wParam, lParam);
        break;
    default:
        break;
    }
    return CSkinObject::WindowProc(message, wParam, lParam);
}

// `target` is in the DC's coordinates, while `source` is the matching point in this window; they
// differ when painting for a child.
void CSkinWindow::PaintArea(CDC* dc, const RECT& target, POINT source) {
    const int width = target.right - target.left;
    const int height = target.bottom - target.top;
    if (width <= 0 || height <= 0)
        return;
    COLORREF colour = RGB(255, 255, 255);
    GetProperty(L"WindowColor", colour);
    HBITMAP background = SkinBitmap(L"Filename");
    const SIZE size = BitmapSize(background);
    // The part of the area the image covers; the rest is the window colour.
    const int coveredWidth = std::clamp<int>(size.cx - source.x, 0, width);
    // An image of 240 by 320 with source (200, 300) and a target of 60 by 40 covers 40 by 20.
    // Beyond the image, or with no image, the difference is negative and clamps to 0.
    const int coveredHeight = std::clamp<int>(size.cy - source.y, 0, height);
    // The fill is left out when the image covers the whole target, so those pixels are painted
    // once.
    if (source.x < 0 || source.y < 0 || coveredWidth < width || coveredHeight < height)
        dc->FillSolidRect(&target, colour);
    if (source.x >= 0 && source.y >= 0 && coveredWidth > 0 && coveredHeight > 0)
        DrawBitmap(dc, background, target.left, target.top, coveredWidth, coveredHeight, source.x,
                   source.y);
}

void CSkinWindow::PaintWindowArea(CWnd* child, CDC* dc, const RECT& rect) {
    if (!dc || !m_hWnd)
        return;
    POINT origin{rect.left, rect.top};
    // Only the origin is converted to this window's coordinates, to find the right part of the
    // image; `rect` itself stays in the child's, where the DC draws. With no child, `rect` is
    // taken as being in this window's coordinates already.
    if (child && child->GetSafeHwnd())
        ::MapWindowPoints(child->GetSafeHwnd(), m_hWnd, &origin, 1);
    PaintArea(dc, rect, origin);
}

void CSkinWindow::Draw(CDC* dc, const RECT& client) {
    // Painting itself, the window uses the same point as target and source, which puts the image
    // at its top left.
    PaintArea(dc, client, {client.left, client.top});
}
