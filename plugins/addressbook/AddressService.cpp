/*
 * Links the framework's events to the address view. The constructor creates the view and the
 * settings, and the handlers then pass device, settings, skin and number events on to the view.
 * One flag records that the SIM reader was started: device initialisation sets it, and a
 * disconnect or a suspended port clears it, so repeated initialisations start the reader once per
 * connection. The view's window can come later than the view object, which is why several methods
 * test a window handle as well as the pointer.
 */
#include "plugins/addressbook/AddressService.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/AddressDlg.h"
#include "plugins/addressbook/AddressPreferences.h"

#include "plugins/phone/SettingsAccess.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"
#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinRepository.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/Module.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kServiceClassName = L"CAddressService";
constexpr const wchar_t* kSkinSection = L"AddressBook";
constexpr UINT kToolObject = 1;
constexpr int kDeviceLost = 1;
constexpr int kPortSuspended = 1;
constexpr PRIO kSecondPass = 2;
constexpr PRIO kThirdPass = 3;

bool SameClassName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

// "Oct 20 2004 13:05:09 r": the compiler's date and time.
CString BuildInformation() {
    return CString(platform::Format(L"%S %S %S", __DATE__, __TIME__, "r").c_str());
}

} // namespace

CAddressService::CAddressService() {
    m_pView = new CAddressDlg;
    preferences = new AddressPreferences;
    if (CServiceManager* manager = CServiceManager::GetServiceManager())
        manager->RegisterPreference(preferences);
    // The phone's GSM settings page shows and sets "ReadSim"; it cannot know this class.
    dialmere::SetReadSimAccess({[](ModulePreferences* preference) {
                                    // The cast gives null for a null pointer or for another
                                    // module's settings, so both of those read as false.
                                    auto* address = dynamic_cast<AddressPreferences*>(preference);
                                    return address != nullptr && address->readSim;
                                },
                                [](ModulePreferences* preference, bool read) {
                                    // Settings of any other class are left untouched.
                                    if (auto* address =
                                            dynamic_cast<AddressPreferences*>(preference))
                                        address->readSim = read;
                                }});
    // load runs on the object that was just registered, and only after the constructor of
    // AddressPreferences has set the defaults it may leave in place.
    preferences->load();
    if (CServiceManager* manager = CServiceManager::GetServiceManager())
        namestow::Translator().Open(manager->GetAppPath() + L"\\AddressBook.lan");
    m_strBuildInfo = BuildInformation();
    // The library's full path, as the other services keep theirs.
    wchar_t path[MAX_PATH + 1] = {};
    // The address of a function in this library finds the library's own module; a null module
    // handle would name the host program instead.
    const HMODULE module =
        platform::ModuleFromAddress(reinterpret_cast<const void*>(&BuildInformation));
    // The buffer is zeroed and one character longer than the size passed, so the path ends in a 0
    // even when it is cut.
    if (module && GetModuleFileName(module, path, MAX_PATH) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
    LoadToolBitmap();
}

CAddressService::~CAddressService() {
    // Takes back the two functions set in the constructor, so the settings page does not go on
    // calling into this service's code after it is gone.
    dialmere::SetReadSimAccess({});
}

const wchar_t* CAddressService::getnclassname() const {
    return kServiceClassName;
}

const wchar_t* CAddressService::getnclass() const {
    return kServiceClassName;
}

bool CAddressService::isnclass(const wchar_t* name) const {
    return SameClassName(name, kServiceClassName);
}

bool CAddressService::isnclassderivedfrom(const wchar_t* name) const {
    // The base class is matched by its literal name; the base's own method is not asked.
    return SameClassName(name, kServiceClassName) || SameClassName(name, L"CBaseService");
}

CAddressDlg* CAddressService::View() const {
    // The cast holds because the constructor stores a CAddressDlg in m_pView; anything else put
    // there would break every caller.
    return static_cast<CAddressDlg*>(m_pView);
}

void CAddressService::LoadToolBitmap() {
    // The old bitmap goes first because Attach needs an empty wrapper. When the skin has no tool
    // button, the service is therefore left without a bitmap and does not keep the previous
    // skin's.
    m_bmpTool1.DeleteObject();
    CSkinCustom tool;
    CString name;
    if (!tool.Create(nullptr, kSkinSection, kToolObject) || !tool.GetProperty(L"ToolButton", name))
        return;
    if (HBITMAP bitmap = CSkinRepository::GetSkinRepository()->GetBitmap(kSkinSection, name, FALSE))
        m_bmpTool1.Attach(bitmap);
}

CString CAddressService::GetTooltip() {
    return namestow::Tr(L"Address Book");
}

CMenu* CAddressService::ActivateServiceMenu() {
    // Null when the view has no window yet; otherwise the menu is a new one that the caller owns.
    return View() != nullptr && View()->m_hWnd ? View()->ActivateServiceMenu() : nullptr;
}

void CAddressService::Activate() {
    if (View() != nullptr && View()->GetContactList().m_hWnd)
        View()->GetContactList().SetFocus();
}

void CAddressService::Deactivate() {
    if (View() != nullptr && View()->GetContactList().m_hWnd)
        View()->GetContactList().HidePhoneBox();
}

PRIO CAddressService::OnDeviceStatusPrio(COnDeviceStatus&) {
    return kThirdPass;
}

void CAddressService::OnDeviceStatus(COnDeviceStatus& event) {
    // Both the state and the reason must match; every other status change is ignored here.
    if (event.GetState() != kDeviceLost || event.GetReason() != kPortSuspended)
        return;
    if (View() != nullptr)
        View()->DeviceDisconnect();
    // Lets the next OnDeviceInit start the reader again.
    simReaderStarted = false;
}

PRIO CAddressService::OnSettingsOpenPrio(COnSettingsOpen&) {
    return kSecondPass;
}

void CAddressService::OnSettingsOpen(COnSettingsOpen&) {
    // The id given here comes back in OnUserAction when the action is triggered.
    if (CServiceManager* manager = CServiceManager::GetServiceManager())
        manager->GetUserActions()->SetAction(namestow::Tr(L"Address Book"), kUserActionAddressBook,
                                             this);
}

PRIO CAddressService::OnSettingsChangePrio(COnSettingsChange&) {
    return kSecondPass;
}

void CAddressService::OnSettingsChange(COnSettingsChange& event) {
    ModulePreferences* before = event.m_prevSettings.GetPreference(L"AddressPreferences");
    // The class name check has to come before the static_cast below, since the settings are looked
    // up by name and arrive as the base type.
    if (before == nullptr || !before->isnclassderivedfrom(L"AddressPreferences") ||
        preferences == nullptr || View() == nullptr)
        return;
    // The event carries the old values while the member already has the new ones. Changes to the
    // other address settings end here, as only readSim affects the reader.
    const bool changed = static_cast<AddressPreferences*>(before)->readSim != preferences->readSim;
    if (!changed)
        return;
    CSessionManager* sessions = CSessionManager::GetManager();
    CSessionBase* session = sessions != nullptr ? sessions->GetSession(0) : nullptr;
    if (session == nullptr || session->getstatus() == SESSIONSTATUS_LOST) {
        // Logged off: keep the user's choice for the next logon; only the start or stop waits.
        View()->SetReadSim(preferences->readSim);
        return;
    }
    // With a live session the view acts on the new value at once.
    View()->SimSettingsChanged(preferences->readSim);
}

PRIO CAddressService::OnResolveNumberPrio(COnResolveNumber&) {
    return kSecondPass;
}

void CAddressService::OnResolveNumber(COnResolveNumber& event) {
    // An empty number has nothing to look up, so it gets a fixed, translated name and the view is
    // not asked.
    if (event.m_strNumber.IsEmpty()) {
        event.m_strName = namestow::Tr(L"Anonymous");
        return;
    }
    if (View() != nullptr)
        View()->GetNameFromNumber(event.m_strNumber, event.m_strName);
}

PRIO CAddressService::OnDeviceInitPrio(COnDeviceInit&) {
    return kSecondPass;
}

void CAddressService::OnDeviceInit(COnDeviceInit&) {
    OutputDebugStringW(L"CAddressService::OnDeviceInit\r\n");
    // A second initialisation without a disconnect in between must not start the reader twice.
    if (simReaderStarted)
        return;
    OutputDebugStringW(L"CAddressService::OnDeviceInit SIM thread not running, starting it\r\n");
    simReaderStarted = true;
    if (View() != nullptr)
        View()->DeviceReady();
}

PRIO CAddressService::OnDeviceDisconnectPrio(COnDeviceDisconnect&) {
    return kSecondPass;
}

void CAddressService::OnDeviceDisconnect(COnDeviceDisconnect&) {
    OutputDebugStringW(L"CAddressService::OnDeviceDisconnect\r\n");
    if (View() != nullptr)
        View()->DeviceDisconnect();
    simReaderStarted = false;
}

PRIO CAddressService::OnSkinReloadPrio(COnSkinReload&) {
    return kSecondPass;
}

void CAddressService::OnSkinReload(COnSkinReload&) {
    LoadToolBitmap();
    // An open search is shown again after the new skin is loaded; a closed one stays closed.
    if (View() != nullptr && View()->IsSearchShown())
        View()->GetContactList().ShowSearch();
}

void CAddressService::OnUserAction(int actionId) {
    if (actionId == kUserActionAddressBook && CUIManager::m_uimanager != nullptr)
        CUIManager::m_uimanager->SwitchView(L"CAddressService");
}

extern "C" CBaseService* CreateService() {
    return new CAddressService;
}
