#pragma once

// Skinned elements: an object of a skin section, found by its id, whose properties place and
// draw it. CSkinObject is the window every skinned control derives from; CSkinCustom reads
// properties without a window; CSkinWindow is the skinned background its children paint on.

#include "outside/wkf/SkinRepository.h"
#include "platform/ui/Wnd.h"

#include <map>

class CSkinObject : public CWnd, public CSkinInterface {
    DECLARE_DYNAMIC(CSkinObject)
public:
    CSkinObject();
    ~CSkinObject() override;

    // Creates the window of the section's object `id` inside `pParent`, placed and shown as the
    // object's "Position" and "Visible" say; a tap on it sends WM_COMMAND with the id to the
    // parent. False, with no window, when the skin lacks the object or the parent is no window.
    // A null repository means the program's one.
    virtual BOOL Create(CWnd* pParent, LPCTSTR section, UINT id,
                        CSkinRepository* repository = nullptr);

    // False when the skin has no such object or property, or the text does not fit the kind.
    BOOL GetProperty(LPCTSTR name, CString& value) const;
    BOOL GetProperty(LPCTSTR name, int& value) const;
    BOOL GetProperty(LPCTSTR name, bool& value) const;
    BOOL GetProperty(LPCTSTR name, RECT& value) const;
    BOOL GetProperty(LPCTSTR name, COLORREF& value) const;

    CString GetSection() const { return m_strSection; }
    UINT GetID() const { return m_nID; }
    CSkinRepository* GetRepository() const;

    // Re-reads place and visibility from the skin and repaints; called on a skin change.
    virtual void ReloadSkin();

    // CSkinInterface
    void Unload() override;
    void Update() override;
    void OnUpdate() override;

protected:
    // Binds the object to its skin entry without making a window; false when it is missing.
    BOOL Bind(LPCTSTR section, UINT id, CSkinRepository* repository);
    BOOL CreateSkinWindow(CWnd* pParent, DWORD extraStyle = 0);

    // The skin's bitmap a property names, kept by the repository; cached until Unload.
    HBITMAP SkinBitmap(LPCTSTR property);
    // Fills `rect` with what lies behind the object: its "WindowColor", else the skinned
    // parent's background, else white.
    void PaintBackground(CDC* dc, const RECT& rect);
    // The object's drawing after the background; the base draws nothing.
    virtual void Draw(CDC* dc, const RECT& client);
    // A closed drop-down: the "Filename" image, else a frame with an opening arrow; `text` left
    // of the arrow in "TextColor".
    void DrawDropBox(CDC* dc, const RECT& client, const CString& text);
    // A completed tap (pen down and up inside); the base tells the parent.
    virtual void OnTap(CPoint point);
    void NotifyParentCommand(UINT id, UINT code = 0);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    // The window class asks for double taps; a quick second tap is a tap all the same.
    void OnLButtonDblClk(UINT nFlags, CPoint point) { OnLButtonDown(nFlags, point); }
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnDestroy();

    CString m_strSection;
    UINT m_nID = 0;
    CSkinRepository* m_pRepository = nullptr;
    bool m_bPressed = false;
    // The font its text is drawn in (WM_SETFONT), null for the DC's own.
    HFONT m_hTextFont = nullptr;
    LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetFont(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    std::map<CString, HBITMAP> m_bitmaps;
    bool m_bRegistered = false;
};

// Reads an object's properties; never a window.
class CSkinCustom : public CSkinObject {
    DECLARE_DYNAMIC(CSkinCustom)
public:
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id,
                CSkinRepository* repository = nullptr) override;
};

// The skinned background: its "Filename" image at the top left, "WindowColor" (white when
// missing) elsewhere. Commands, notifications and scroll messages of its children go on to its
// own parent, so a view holding one skin window hears its buttons directly.
class CSkinWindow : public CSkinObject {
    DECLARE_DYNAMIC(CSkinWindow)
public:
    // Paints the background behind `child`'s area `rect` (in the child's client coordinates).
    void PaintWindowArea(CWnd* child, CDC* dc, const RECT& rect);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Draw(CDC* dc, const RECT& client) override;
    void PaintArea(CDC* dc, const RECT& target, POINT source);
};

#ifndef MAKEWPARAM
#define MAKEWPARAM(low, high)                                                                      \
    static_cast<WPARAM>((static_cast<DWORD>(low) & 0xFFFF) | (static_cast<DWORD>(high) << 16))
#endif

namespace wkf::detail {
// Copies part of a bitmap; colour `transparent` (CLR_NONE for none) is left out.
void DrawBitmap(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, int sourceX,
                int sourceY, COLORREF transparent = CLR_NONE);
SIZE BitmapSize(HBITMAP bitmap);
// The key colour skin images use for "nothing here".
constexpr COLORREF transparentKey = 0x00FF00FF;
} // namespace wkf::detail
