#include "outside/facadel/SettingsView.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CSettingsView, CFormView)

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
