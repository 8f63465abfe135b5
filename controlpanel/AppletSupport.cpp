/*
 * Supplies what the applet's pages have in common: one translator and one trace object, each
 * created on first use, the library's module handle, and the drawing of headers and backgrounds.
 * Resource lookups are switched to this library for the lifetime of a guard object, so such guards
 * must end in reverse order.
 */
#include "controlpanel/AppletSupport.h"

#include "platform/base/Module.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/WindowDC.h"

namespace tandrel {

namespace {

constexpr int kHeaderFontHeight = 13;
constexpr int kHeaderFontWeight = 700;
constexpr RECT kHeaderRect = {8, 5, 240, 18};
constexpr int kRuleY = 24;
constexpr int kRuleRight = 240;

} // namespace

CTranslator& AppletTranslator() {
    static CTranslator translator;
    return translator;
}

CPartTrace& AppletTrace() {
    static CPartTrace trace(L"Portpanel");
    return trace;
}

HINSTANCE AppletModule() {
    // The address of a function in this library identifies the library itself, not the program
    // that loaded it.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&AppletModule));
}

CAppletResources::CAppletResources() : previous(AfxGetResourceHandle()) {
    AfxSetResourceHandle(AppletModule());
}

CAppletResources::~CAppletResources() {
    AfxSetResourceHandle(previous);
}

CPageHeader::CPageHeader(const wchar_t* title) : m_strTitle(Tr(title)), m_rect(kHeaderRect) {
    m_font.CreateFont(kHeaderFontHeight, 0, 0, 0, kHeaderFontWeight, 0, 0, 0, 0, 0, 0, 0, 0,
                      L"Tahoma");
}

void CPageHeader::Draw(CWnd& page) {
    CPaintDC dc(&page);
    dc.SetBkMode(TRANSPARENT);
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetTextColor(GetSysColor(COLOR_ACTIVECAPTION));
    CRect rect = m_rect;
    dc.DrawText(m_strTitle, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    dc.SelectObject(oldFont);
    // The pen is destroyed before the device context, being declared later, so the old pen must be
    // selected back first.
    CPen rule;
    rule.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    CPen* oldPen = dc.SelectObject(&rule);
    dc.MoveTo(0, kRuleY);
    dc.LineTo(kRuleRight, kRuleY);
    dc.SelectObject(oldPen);
}

HBRUSH PageColour(CDC* dc, UINT ctlColorKind) {
    if (ctlColorKind != CTLCOLOR_STATIC && ctlColorKind != CTLCOLOR_BTN &&
        ctlColorKind != CTLCOLOR_DLG)
        return nullptr;
    if (dc != nullptr)
        dc->SetBkColor(GetSysColor(COLOR_WINDOW));
    // A system brush, owned by the system; callers must not delete it.
    return GetSysColorBrush(COLOR_WINDOW);
}

void AppletMessage(CWnd* owner, const CString& text) {
    MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, Tr(L"Tandrel"), MB_OK);
}

} // namespace tandrel
