#include "plugins/keypad/KeypadService.h"

#include "plugins/keypad/KeypadDlg.h"
#include "plugins/keypad/KeypadTrace.h"

#include "framework/ServiceManager.h"
#include "framework/UserActions.h"

#include "outside/facadel/UIManager.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/base/Module.h"
#include "platform/win/Message.h"

#include <cwchar>

namespace {

constexpr PRIO kMiddlePass = 2;
constexpr UINT kSectionObject = 1;
constexpr int kBackspaceCode = 8;
constexpr int kEscapeCode = 27;

} // namespace

CPartTrace& KeypadTrace() {
    static CPartTrace part(L"Keypad");
    return part;
}

CServiceTranslator& KeypadTranslator() {
    static CServiceTranslator keypadTranslator;
    return keypadTranslator;
}

CKeypadService::CKeypadService() {
    m_pDlg = new CKeypadDlg(this);
    m_pView = m_pDlg;
    if (CServiceManager::ServiceManagerExists() &&
        !KeypadTranslator().Open(CServiceManager::GetServiceManager()->GetAppPath() +
                                 L"\\Keypad.lan"))
        KeypadTrace().Output(TRACE_INFO, L"No language file Keypad.lan\n");
    m_strBuildInfo.Format(L"%S %S %s", __DATE__, __TIME__, L"r");
    wchar_t path[kMaxFileNameLength + 1] = {};
    const HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&KeypadTrace));
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
    COnSkinReload reload;
    OnSkinReload(reload);
}

CKeypadService::~CKeypadService() {
    // The view deletes itself when its window goes; a view never created is deleted here.
    if (CKeypadDlg* view = m_pDlg) {
        m_pDlg = nullptr;
        m_pView = nullptr;
        if (view->m_hWnd != nullptr)
            view->DestroyWindow();
        else
            delete view;
    }
}

void CKeypadService::ViewGone(CKeypadDlg* view) {
    if (m_pDlg == view) {
        m_pDlg = nullptr;
        m_pView = nullptr;
    }
}

const wchar_t* CKeypadService::getnclassname() const {
    return L"CKeypadService";
}

const wchar_t* CKeypadService::getnclass() const {
    return L"CKeypadService";
}

bool CKeypadService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CKeypadService") == 0;
}

bool CKeypadService::isnclassderivedfrom(const wchar_t* name) const {
    return name &&
           (std::wcscmp(name, L"CKeypadService") == 0 || std::wcscmp(name, L"CBaseService") == 0);
}

CString CKeypadService::GetTooltip() {
    return KeypadTranslator().Translate(L"Dialpad");
}

PRIO CKeypadService::OnCallPrio(COnCall&) {
    return kMiddlePass;
}

void CKeypadService::OnCall(COnCall&) {
    // Only the buffer: the strip now shows the call ("Calling...", "Incoming Call").
    if (m_pDlg != nullptr)
        m_pDlg->ForgetNumber();
}

PRIO CKeypadService::OnAnswerPrio(COnAnswer&) {
    return kMiddlePass;
}

void CKeypadService::OnAnswer(COnAnswer&) {
    m_bInCall = true;
    if (m_pDlg != nullptr)
        m_pDlg->StartDtmf();
}

PRIO CKeypadService::OnHangupPrio(COnHangup&) {
    return kMiddlePass;
}

void CKeypadService::OnHangup(COnHangup&) {
    m_bInCall = false;
    if (m_pDlg != nullptr) {
        // The strip keeps the phone's texts of the call's end ("Length", "Busy").
        m_pDlg->ForgetNumber();
        m_pDlg->StopDtmf();
    }
}

PRIO CKeypadService::OnDeviceStatusPrio(COnDeviceStatus&) {
    return kMiddlePass;
}

void CKeypadService::OnDeviceStatus(COnDeviceStatus& event) {
    if (event.GetState() != kDeviceStatusCallEnded)
        return;
    m_bInCall = false;
    if (m_pDlg != nullptr)
        m_pDlg->ForgetNumber();
}

PRIO CKeypadService::OnDeviceDisconnectPrio(COnDeviceDisconnect&) {
    return kMiddlePass;
}

void CKeypadService::OnDeviceDisconnect(COnDeviceDisconnect&) {
    // Raised by every log-off, also the one before a profile change frees the session: no call
    // survives it, and the sender must not keep the session.
    m_bInCall = false;
    if (m_pDlg != nullptr)
        m_pDlg->SessionGone();
}

PRIO CKeypadService::OnSettingsOpenPrio(COnSettingsOpen&) {
    return kMiddlePass;
}

void CKeypadService::OnSettingsOpen(COnSettingsOpen&) {
    GetServiceManager()->GetUserActions()->SetAction(KeypadTranslator().Translate(L"Dialpad"),
                                                     kDialpadAction, this);
}

PRIO CKeypadService::OnSkinReloadPrio(COnSkinReload&) {
    return kMiddlePass;
}

void CKeypadService::OnSkinReload(COnSkinReload&) {
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CString name;
    if (!repository ||
        !repository->GetPropertyText(CKeypadDlg::kSection, kSectionObject, L"ToolButton", name))
        return;
    if (HBITMAP bitmap = repository->GetBitmap(CKeypadDlg::kSection, name, FALSE)) {
        m_bmpTool1.DeleteObject();
        m_bmpTool1.Attach(bitmap);
    }
}

PRIO CKeypadService::OnKeyboardEventPrio(COnKeyboardEvent&) {
    return kMiddlePass;
}

void CKeypadService::OnKeyboardEvent(COnKeyboardEvent& event) {
    // The frame hands on key-downs, key-ups and characters of every view: only a character
    // typed while the keypad is on screen is a key of the keypad, else each press would count
    // three times and text typed into another view would be dialled and sent as tones.
    if (event.GetMessage() != WM_CHAR || m_pDlg == nullptr || m_pDlg->m_hWnd == nullptr ||
        !m_pDlg->IsWindowVisible())
        return;
    const int code = event.GetCharcode();
    if (code == kBackspaceCode)
        m_pDlg->Backspace();
    else if (code == kEscapeCode)
        m_pDlg->Clear();
    else if (code != 0)
        m_pDlg->TypedKey(CString(static_cast<wchar_t>(code)));
}

void CKeypadService::OnUserAction(int actionId) {
    if (actionId == kDialpadAction && CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CKeypadService");
}

extern "C" CBaseService* CreateService() {
    return new CKeypadService;
}
