/*
 * Holds the neutral defaults that a service gets when it overrides nothing: no tooltip, no menu,
 * enabled, and empty handlers. The class-name queries here answer for the base class alone. Menu
 * display is split in two: ShowServiceMenu hands the menu to a presenter function kept in one
 * process-wide atomic pointer, and PlaceServiceMenu does the placement arithmetic without touching
 * any window. The presenter has to be set before a menu can appear.
 */
#include "framework/BaseService.h"

#include "framework/ServiceManager.h"

#include <atomic>
#include <cwchar>

namespace {

constexpr const wchar_t* kBaseServiceName = L"CBaseService";
// The row every service menu pops up on.
constexpr int kServiceMenuTop = 300;

std::atomic<corlith::ServiceMenuPresenter> menuPresenter{nullptr};

} // namespace

namespace corlith {

// An anchor from 100 to 141 in a view from 0 to 240 gives centres 120 and 120 after integer
// division; equal centres take the else branch, so x is 100 and the menu is right-aligned. An
// anchor from 10 to 30 has centre 20, so x is 30 and the menu is left-aligned.
ServiceMenuPlacement PlaceServiceMenu(const RECT& anchor, const RECT& view) {
    const long anchorCentre = (static_cast<long>(anchor.left) + anchor.right) / 2;
    const long viewCentre = (static_cast<long>(view.left) + view.right) / 2;
    ServiceMenuPlacement placement;
    placement.y = kServiceMenuTop;
    if (anchorCentre < viewCentre) {
        placement.x = anchor.right;
        placement.rightAligned = false;
    } else {
        placement.x = anchor.left;
        placement.rightAligned = true;
    }
    return placement;
}

void SetServiceMenuPresenter(ServiceMenuPresenter presenter) {
    menuPresenter.store(presenter);
}

} // namespace corlith

CBaseService::CBaseService() = default;

// Runs after the derived destructor, so a derived service can still use both bitmaps while it
// tears down.
CBaseService::~CBaseService() {
    m_bmpTool1.DeleteObject();
    m_bmpTool2.DeleteObject();
}

const wchar_t* CBaseService::getnclassname() const {
    return kBaseServiceName;
}

const wchar_t* CBaseService::getnclass() const {
    return kBaseServiceName;
}

bool CBaseService::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, kBaseServiceName) == 0;
}

bool CBaseService::isnclassderivedfrom(const wchar_t* name) const {
    // Not through the virtual isnclass: a derived class answers only its own name there.
    return name != nullptr && std::wcscmp(name, kBaseServiceName) == 0;
}

void CBaseService::GetToolBitmap(CBitmap*& first, CBitmap*& second) {
    // The pointers refer to members of this object, so they must not be deleted by the caller or
    // used after the service is gone.
    first = m_bmpTool1.GetSafeHandle() != nullptr ? &m_bmpTool1 : nullptr;
    second = m_bmpTool2.GetSafeHandle() != nullptr ? &m_bmpTool2 : nullptr;
}

CString CBaseService::GetTooltip() {
    return CString();
}

bool CBaseService::IsEnabled() {
    return true;
}

CMenu* CBaseService::ActivateServiceMenu() {
    return nullptr;
}

void CBaseService::ShowServiceMenu(CMenu* menu, const CRect& anchor) {
    if (menu == nullptr)
        return;
    // The pointer is loaded once into a local, so the value tested is the value called even if
    // another thread replaces the presenter in between.
    if (corlith::ServiceMenuPresenter presenter = menuPresenter.load())
        presenter(this, menu, anchor);
}

CView* CBaseService::GetView() {
    return m_pView;
}

void CBaseService::Activate() {}

void CBaseService::Deactivate() {}

CString CBaseService::GetBuildInfo() {
    return m_strBuildInfo;
}

CString CBaseService::GetFilename() {
    return m_strFilename;
}

void CBaseService::OnUserAction(int /*actionId*/) {}

void CBaseService::OnMessage(int /*message*/, UINT /*wParam*/, LPARAM /*lParam*/) {}

CServiceManager* CBaseService::GetServiceManager() {
    return CServiceManager::GetServiceManager();
}
