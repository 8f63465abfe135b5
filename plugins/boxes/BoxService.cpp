/*
 * Builds the view, its texts and its tool bitmap, and turns framework events into calls on that
 * view. The constructor creates the view first, then opens the language file, fills in the build
 * and file names and loads the bitmap; a skin reload repeats only the last step. Opening the
 * settings registers an action, and its id comes back through OnUserAction, which switches to the
 * view by class name. The translator and the trace part are shared by the whole library.
 */
#include "plugins/boxes/BoxService.h"

#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

#include "outside/facadel/UIManager.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/base/Module.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"

#include <cwchar>

namespace {

constexpr PRIO kMiddlePass = 2;
constexpr UINT kBoxSectionObject = 1;

CPartTrace& BoxTrace() {
    static CPartTrace part(L"Box");
    return part;
}

// Both exist from the library's load on, as the plug-ins expect of it.
const struct LibraryObjects {
    LibraryObjects() {
        BoxTrace();
        BoxTranslator();
    }
} libraryObjects;

} // namespace

CServiceTranslator& BoxTranslator() {
    static CServiceTranslator boxTranslator;
    return boxTranslator;
}

CBoxService::CBoxService() {
    m_pView = new CBoxDlg;
    CString language;
    if (CServiceManager::ServiceManagerExists())
        language = CServiceManager::GetServiceManager()->GetAppPath();
    language += L"\\Box.lan";
    if (!BoxTranslator().Open(language))
        BoxTrace().Output(TRACE_INFO, L"No language file %s\n", static_cast<LPCTSTR>(language));
    // The date and time macros are narrow strings, hence %S in this wide format, while the last
    // argument is wide and takes %s.
    m_strBuildInfo.Format(L"%S %S %s", __DATE__, __TIME__, L"r");
    // One element more than the size passed below, and zeroed, so a path cut at 200 characters
    // still ends in a null.
    wchar_t path[kMaxFileNameLength + 1] = {};
    // The address of a function in this library finds the library's own module, not the program
    // that loaded it.
    const HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&BoxTrace));
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
    ReloadSkin();
}

CBoxService::~CBoxService() = default;

const wchar_t* CBoxService::getnclassname() const {
    return L"CBoxService";
}

const wchar_t* CBoxService::getnclass() const {
    return L"CBoxService";
}

bool CBoxService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CBoxService") == 0;
}

bool CBoxService::isnclassderivedfrom(const wchar_t* name) const {
    return name &&
           (std::wcscmp(name, L"CBoxService") == 0 || std::wcscmp(name, L"CBaseService") == 0);
}

// The cast holds because the constructor stores a CBoxDlg in m_pView; keep the two in step.
CBoxDlg* CBoxService::GetDialogue() {
    return static_cast<CBoxDlg*>(m_pView);
}

CString CBoxService::GetTooltip() {
    return BoxTranslator().Translate(L"Box Manager");
}

CMenu* CBoxService::ActivateServiceMenu() {
    return GetDialogue()->ActivateServiceMenu();
}

void CBoxService::ShowDoneButton(bool show) {
    CBoxDlg* view = GetDialogue();
    if (view->m_bOkBtnVisible)
        view->ShowDoneButton(show);
}

void CBoxService::Activate() {
    ShowDoneButton(true);
}

void CBoxService::Deactivate() {
    ShowDoneButton(false);
    GetDialogue()->Deactivate();
}

PRIO CBoxService::OnSettingsOpenPrio(COnSettingsOpen&) {
    return kMiddlePass;
}

void CBoxService::OnSettingsOpen(COnSettingsOpen&) {
    GetServiceManager()->GetUserActions()->SetAction(BoxTranslator().Translate(L"Box Manager"),
                                                     kBoxManagerAction, this);
}

PRIO CBoxService::OnSkinReloadPrio(COnSkinReload&) {
    return kMiddlePass;
}

void CBoxService::OnSkinReload(COnSkinReload&) {
    ReloadSkin();
}

void CBoxService::OnUserAction(int actionId) {
    if (actionId == kBoxManagerAction && CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CBoxService");
}

// Without a repository, a property or a bitmap, the tool keeps the picture it had.
void CBoxService::ReloadSkin() {
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CString name;
    if (!repository || !repository->GetPropertyText(L"Box", kBoxSectionObject, L"ToolButton", name))
        return;
    if (HBITMAP bitmap = repository->GetBitmap(L"Box", name, FALSE)) {
        // The old bitmap goes only once a new one is in hand, and before Attach, which would
        // otherwise overwrite its handle and leak it.
        m_bmpTool1.DeleteObject();
        m_bmpTool1.Attach(bitmap);
    }
}

extern "C" CBaseService* CreateService() {
    return new CBoxService;
}
