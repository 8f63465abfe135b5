#pragma once

// What every part of the applet shares: its translator, its trace part "Portpanel", the page
// header drawing, and the switch to the applet's own resources.

#include "framework/Trace.h"
#include "framework/Translator.h"
#include "platform/base/String.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Wnd.h"

namespace tandrel {

CTranslator& AppletTranslator();
inline CString Tr(const wchar_t* text) {
    return AppletTranslator().Translate(text);
}
CPartTrace& AppletTrace();

// The applet library's own module.
HINSTANCE AppletModule();

// While alive, dialogs and strings come from the applet's module; the caller's come back after.
class CAppletResources {
public:
    CAppletResources();
    ~CAppletResources();
    CAppletResources(const CAppletResources&) = delete;
    CAppletResources& operator=(const CAppletResources&) = delete;

private:
    HINSTANCE previous;
};

// The title in bold Tahoma 13 in (8, 5)-(240, 18) and the rule at y 24, on every page.
class CPageHeader {
public:
    explicit CPageHeader(const wchar_t* title);
    void Draw(CWnd& page);
    const CString& Title() const { return m_strTitle; }

private:
    CFont m_font;
    CString m_strTitle;
    CRect m_rect;
};

// Labels, check boxes, radio buttons and group boxes on the page's own white background: the
// platform's static colour is grey, which would put every label on a grey patch. Null for the
// other kinds, which keep the default colours.
HBRUSH PageColour(CDC* dc, UINT ctlColorKind);

// A message box owned by `owner` with the applet's name as caption.
void AppletMessage(CWnd* owner, const CString& text);

} // namespace tandrel
