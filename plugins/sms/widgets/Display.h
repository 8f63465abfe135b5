#pragma once

// The base of the detail views that show one box item in full (an SMS, a logged call): the
// operations a folder uses to open, fill, store and close a detail view, and the fonts and
// colours the detail views share. Subclassed in other libraries: keep the member order and
// the order of the virtual operations.

#include "plugins/boxes/BaseItem.h"

#include "platform/gdi/GdiObject.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Wnd.h"

class CFlatToolbar;
class CMessageInfo;

class CDisplay : public CWnd {
    DECLARE_DYNAMIC(CDisplay)
public:
    CDisplay();
    ~CDisplay() override;

    // The two flags are the subclass's.
    virtual int Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool first,
                       bool second);
    // Remembers the item and clears the changed flag.
    virtual void SetMessage(CBaseItem* item);
    virtual CBaseItem* GetMessageW();
    // True when something was stored.
    virtual bool StoreMessage();
    virtual void Reset();
    // True when the view stays open.
    virtual bool OnOK();
    virtual void OnServiceActivate();
    virtual void OnServiceDeactivate();
    virtual void OnShow();

    // The fonts become copies of the given ones.
    void SetFonts(CFont* large, CFont* small);
    void SetColors(COLORREF background, COLORREF text);
    // Whether the clipboard offers text; false while another holds it open.
    bool ClipboardHasText();
    // The text in double quotes.
    static CString Fnutt(CString text);

    bool IsChanged() const { return m_bChanged; }
    COLORREF GetBackgroundColor() const { return m_crBackground; }
    COLORREF GetTextColor() const { return m_crText; }
    CFont* GetLargeFont() { return &m_fontLarge; }
    CFont* GetSmallFont() { return &m_fontSmall; }

protected:
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()

    // Made and owned by the subclass.
    CMessageInfo* m_pMessageInfo = nullptr;
    CFlatToolbar* m_pToolbar = nullptr;
    bool m_bChanged = false;
    CFont m_fontLarge;
    CFont m_fontSmall;
    CBaseItem* m_pItem = nullptr;
    COLORREF m_crBackground;
    COLORREF m_crText;
    CImageList m_imageList;
};
