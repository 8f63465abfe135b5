/*
 * Gives every settings page a neutral starting point: the display, save, cancel and OK steps
 * change nothing and report success, so a page overrides just the steps it needs. The erase and
 * colour handlers work together so that form and labels share one background.
 */
#include "outside/facadel/SettingsView.h"

#include "platform/gdi/DC.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CSettingsView, CFormView)

BEGIN_MESSAGE_MAP(CSettingsView, CFormView)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {
constexpr const wchar_t* kClassName = L"CSettingsView";
}

CSettingsView::CSettingsView(UINT templateId) : CFormView(templateId) {}

CSettingsView::~CSettingsView() = default;

void CSettingsView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
}

const wchar_t* CSettingsView::getnclassname() const {
    return kClassName;
}

const wchar_t* CSettingsView::getnclass() const {
    return kClassName;
}

// The null test comes first because wcscmp would read through the pointer. The comparison is
// exact, including case.
bool CSettingsView::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, kClassName) == 0;
}

bool CSettingsView::isnclassderivedfrom(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, kClassName) == 0;
}

bool CSettingsView::DisplaySettings() {
    return true;
}

bool CSettingsView::SaveSettings() {
    return true;
}

bool CSettingsView::CancelSettings() {
    return true;
}

void CSettingsView::OnMessage(int message, UINT wParam, long lParam) {
    (void)message;
    (void)wParam;
    (void)lParam;
}

bool CSettingsView::OnOk() {
    return true;
}

// Returning TRUE tells Windows the background is done, so no default erase follows.
BOOL CSettingsView::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

// Other control types, such as edit fields and list boxes, keep the base class's colours.
HBRUSH CSettingsView::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_STATIC && nCtlColor != CTLCOLOR_BTN && nCtlColor != CTLCOLOR_DLG)
        return CFormView::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkColor(GetSysColor(COLOR_WINDOW));
    // This brush belongs to the system, so nobody here has to keep or delete it.
    return GetSysColorBrush(COLOR_WINDOW);
}
