/*
 * Connects the composer dialog and its preferences to the framework. The constructor makes both
 * objects, loads the stored settings and the language file and fetches the skin's tool bitmap;
 * after that the service reacts to events. Opening the settings adds the module's pages, a
 * settings change is compared with the previous values and passed to the dialog, and a user action
 * brings the composer to the front. CreateService is the entry point through which a host obtains
 * the service.
 */
#include "plugins/messagewriter/MessageWriterService.h"

#include "plugins/messagewriter/SettingsPages.h"

#include "framework/ServiceManager.h"
#include "framework/Trace.h"

#include "outside/facadel/UIManager.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/base/Module.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Shell.h"

#include <cwchar>

namespace {

constexpr PRIO kMiddlePass = 2;
constexpr UINT kSectionObject = 1;
constexpr int kFilterMobileOnly = 2;
constexpr int kFilterAllNumbers = 511;

// Besides giving the trace part, this function's address is used below to find the module this
// code lives in.
CPartTrace& WriterTrace() {
    static CPartTrace part(L"MessageWriter");
    return part;
}

} // namespace

CServiceTranslator& MessageWriterTranslator() {
    static CServiceTranslator writerTranslator;
    return writerTranslator;
}

CMessageWriterService::CMessageWriterService() {
    m_pView = new CMessageWriterDlg;
    m_pPref = new MessageWriterPref;
    // Without a service manager nothing is registered or loaded, and the preferences keep their
    // defaults.
    if (CServiceManager::ServiceManagerExists()) {
        CServiceManager* services = CServiceManager::GetServiceManager();
        services->RegisterPreference(m_pPref);
        m_pPref->load();
        // A language file that cannot be opened is only traced; construction goes on.
        if (!MessageWriterTranslator().Open(services->GetAppPath() + L"\\MessageWriter.lan"))
            WriterTrace().Output(TRACE_INFO, L"No language file MessageWriter.lan\n");
    }
    // In a wide format string %S takes a narrow string, which is what __DATE__ and __TIME__ are.
    // They give the moment this source file was compiled, not the whole library.
    m_strBuildInfo.Format(L"%S %S %s", __DATE__, __TIME__, L"r");
    // The array is zeroed and one element longer than the size passed to GetModuleFileName, so
    // even a path cut off at 200 characters stays terminated.
    wchar_t path[kMaxFileNameLength + 1] = {};
    const HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&WriterTrace));
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
    // Runs the skin handler once by hand, so the tool bitmap need not wait for the first reload
    // event.
    COnSkinReload reload;
    OnSkinReload(reload);
}

CMessageWriterService::~CMessageWriterService() = default;

const wchar_t* CMessageWriterService::getnclassname() const {
    return L"CMessageWriterService";
}

const wchar_t* CMessageWriterService::getnclass() const {
    return L"CMessageWriterService";
}

bool CMessageWriterService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CMessageWriterService") == 0;
}

bool CMessageWriterService::isnclassderivedfrom(const wchar_t* name) const {
    return name && (std::wcscmp(name, L"CMessageWriterService") == 0 ||
                    std::wcscmp(name, L"CBaseService") == 0);
}

CMessageWriterDlg* CMessageWriterService::GetDialogue() {
    // The cast is unchecked. It holds because the constructor stores a CMessageWriterDlg in
    // m_pView; putting another kind of view there would break every caller.
    return static_cast<CMessageWriterDlg*>(m_pView);
}

CString CMessageWriterService::GetTooltip() {
    return MessageWriterTranslator().Translate(L"Message Writer");
}

CMenu* CMessageWriterService::ActivateServiceMenu() {
    return GetDialogue()->ActivateServiceMenu();
}

// Does nothing if the dialog does not want an OK button or has no window yet. The button belongs
// to the top-level parent, not to the dialog itself.
void CMessageWriterService::ShowDoneButton(bool show) {
    CMessageWriterDlg* view = GetDialogue();
    if (!view->OkBtnVisible() || !view->m_hWnd)
        return;
    if (CWnd* top = view->GetTopLevelParent())
        SHDoneButton(top->m_hWnd, show ? SHDB_SHOW : SHDB_HIDE);
}

void CMessageWriterService::Activate() {
    ShowDoneButton(true);
}

void CMessageWriterService::Deactivate() {
    ShowDoneButton(false);
}

PRIO CMessageWriterService::OnSettingsOpenPrio(COnSettingsOpen&) {
    return kMiddlePass;
}

void CMessageWriterService::OnSettingsOpen(COnSettingsOpen&) {
    CServiceTranslator& tr = MessageWriterTranslator();
    // Registers the id that OnUserAction later compares with. This comes before the test for the
    // UI manager, so the action is set even when no pages can be added.
    GetServiceManager()->GetUserActions()->SetAction(tr.Translate(L"Message Writer"),
                                                     kMessageWriterAction, this);
    CUIManager* ui = CUIManager::m_uimanager;
    if (!ui)
        return;
    // The pages take their templates from this library.
    const HINSTANCE previous = AfxGetResourceHandle();
    // The resource handle is shared state, so the old one is put back at the end. A return added
    // in between would have to restore it too.
    AfxSetResourceHandle(platform::ModuleFromAddress(reinterpret_cast<const void*>(&WriterTrace)));
    ui->RegisterSettingsForm(tr.Translate(L"My Text"), new CSettingsMyText);
    auto* writerPage = new CSettingsMessageWriter;
    // The page gets the service's own preference object, not a clone, and gets it before it is
    // registered.
    writerPage->SetPreference(m_pPref);
    ui->RegisterSettingsForm(tr.Translate(L"Message Writer"), writerPage);
    ui->RegisterSettingsForm(tr.Translate(L"SMS groups"), new CSettingsSmsGroups);
    AfxSetResourceHandle(previous);
}

PRIO CMessageWriterService::OnSettingsChangePrio(COnSettingsChange&) {
    return kMiddlePass;
}

void CMessageWriterService::OnSettingsChange(COnSettingsChange& event) {
    // The event carries the settings from before the change, while m_pPref already holds the new
    // ones. If the old set has no object of this type, before is null and both comparisons are
    // skipped.
    const auto* before =
        dynamic_cast<MessageWriterPref*>(event.m_prevSettings.GetPreference(L"MessageWriterPref"));
    CMessageWriterDlg* view = GetDialogue();
    if (before && before->OnlyMobileNbr != m_pPref->OnlyMobileNbr)
        view->ChangeContactListFilter(m_pPref->OnlyMobileNbr ? kFilterMobileOnly
                                                             : kFilterAllNumbers);
    if (before && (before->StatusReport != m_pPref->StatusReport ||
                   before->UnicodeSms != m_pPref->UnicodeSms))
        view->ResetSettingMenu();
    // Not tied to any preference, so the group list is refilled on every settings change.
    view->FillGroupList();
}

PRIO CMessageWriterService::OnSkinReloadPrio(COnSkinReload&) {
    return kMiddlePass;
}

void CMessageWriterService::OnSkinReload(COnSkinReload&) {
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CString name;
    if (!repository ||
        !repository->GetPropertyText(L"MessageWriter", kSectionObject, L"ToolButton", name))
        return;
    // The old bitmap is freed only once the new one is in hand, so a skin without this picture
    // leaves the present one in place. Attach needs an empty object, hence DeleteObject first.
    if (HBITMAP bitmap = repository->GetBitmap(L"MessageWriter", name, FALSE)) {
        m_bmpTool1.DeleteObject();
        m_bmpTool1.Attach(bitmap);
    }
}

void CMessageWriterService::OnUserAction(int actionId) {
    // Other action ids are ignored. The view is named by the same string that getnclassname
    // returns.
    if (actionId == kMessageWriterAction && CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
}

// C linkage keeps the function's name undecorated, so it can be looked up by name. Each call makes
// a new service.
extern "C" CBaseService* CreateService() {
    return new CMessageWriterService;
}
