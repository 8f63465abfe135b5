/*
 * Keeps a call record in the store in step with the call events and shows missed calls on the
 * phone display. OnCall adds the record and files its key under the line number; OnNumber and
 * OnHangup find the record again through that key, and OnHangup drops the key before it writes how
 * the call ended. A missed call goes on to ShowMissedCallNotice, whose icon comes back through
 * OnUiIconClick when clicked. The service owns the store and lends it to the view, so the
 * destructor detaches the view before the store goes.
 */
#include "plugins/calllog/VoiceBoxService.h"

#include "plugins/calllog/CallMessageStore.h"
#include "plugins/calllog/VoiceBoxDlg.h"
#include "plugins/calllog/VoiceBoxSupport.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Module.h"

#include <cwchar>

namespace {

constexpr PRIO kMiddlePass = 2;

CPhoneService* PhoneService() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
    // The class name is checked before the cast, so a service of another class counts as no phone
    // service.
    return service && service->isnclass(L"CPhoneService") ? static_cast<CPhoneService*>(service)
                                                          : nullptr;
}

bool SessionExists(int line) {
    CSessionManager* sessions = CSessionManager::GetManager();
    return sessions && sessions->GetSession(line) != nullptr;
}

// Both exist from the library's load on.
const struct LibraryObjects {
    LibraryObjects() {
        VoiceBoxTrace();
        VoiceBoxTranslator();
    }
} libraryObjects;

} // namespace

CVoiceBoxService::CVoiceBoxService() {
    CString language;
    if (CServiceManager::ServiceManagerExists())
        language = CServiceManager::GetServiceManager()->GetAppPath();
    // Without a service manager the string is still empty here, which leaves
    // "\VoiceBoxService.lan", a path from the root.
    language += L"\\VoiceBoxService.lan";
    if (!VoiceBoxTranslator().Open(language))
        VoiceBoxTrace().Output(TRACE_INFO, L"No language file %s\n", language);
    auto* view = new CVoiceBoxDlg;
    m_pView = view;
    // In a wide format "%S" takes a narrow string, which __DATE__ and __TIME__ are, and "%s" a
    // wide one.
    m_strBuildInfo.Format(L"%S %S %s", __DATE__, __TIME__, L"r");
    // One element more than the length passed to GetModuleFileName, and zeroed: a path cut at 200
    // characters still ends in a null.
    wchar_t path[kMaxFileNameLength + 1] = {};
    const HMODULE module = voxwell::Module();
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
    m_pStore = std::make_unique<CCallMessageStore>();
    view->SetStore(m_pStore.get());
}

CVoiceBoxService::~CVoiceBoxService() {
    // The views outlive the services: the folders let go of the store and the box view now.
    if (CVoiceBoxDlg* view = GetDialogue())
        view->Detach();
    // Only a view that never got a window is deleted here; one with a window is left alive for its
    // frame.
    if (!m_pView || !m_pView->m_hWnd)
        delete m_pView;
    m_pView = nullptr;
}

const wchar_t* CVoiceBoxService::getnclassname() const {
    return L"CVoiceBoxService";
}

const wchar_t* CVoiceBoxService::getnclass() const {
    return L"CVoiceBoxService";
}

// A null name answers false before wcscmp, which must not be given one.
bool CVoiceBoxService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CVoiceBoxService") == 0;
}

bool CVoiceBoxService::isnclassderivedfrom(const wchar_t* name) const {
    return name &&
           (std::wcscmp(name, L"CVoiceBoxService") == 0 || std::wcscmp(name, L"CBaseService") == 0);
}

CString CVoiceBoxService::GetTooltip() {
    return CString();
}

// The cast rests on m_pView holding the view that the constructor put there.
CVoiceBoxDlg* CVoiceBoxService::GetDialogue() const {
    return static_cast<CVoiceBoxDlg*>(m_pView);
}

CString CVoiceBoxService::OpenCall(int line) const {
    const auto found = m_openCalls.find(line);
    return found != m_openCalls.end() ? found->second : CString();
}

PRIO CVoiceBoxService::OnCallPrio(COnCall&) {
    return kMiddlePass;
}

PRIO CVoiceBoxService::OnNumberPrio(COnNumber&) {
    return kMiddlePass;
}

PRIO CVoiceBoxService::OnHangupPrio(COnHangup&) {
    return kMiddlePass;
}

PRIO CVoiceBoxService::OnUiIconClickPrio(COnUiIconClick&) {
    return kMiddlePass;
}

void CVoiceBoxService::OnCall(COnCall& event) {
    if (!SessionExists(event.m_nLine))
        return;
    CCallItem call;
    // Without a number the record starts with empty fields, and a later OnNumber fills them in.
    if (event.IsNumberIncluded()) {
        call.m_strNumber = event.m_strNumber;
        call.m_strName = event.m_strName;
    }
    call.m_time = CTime::GetCurrentTime();
    call.m_wFlags = event.IsRemote() ? kCallIncomingFlags : kCallOutgoingFlags;
    // The key replaces one still filed for the same line; from then on the line's events reach the
    // new record only.
    const CString key = m_pStore->AddCall(&call);
    // Without a record (no database) the line stays without an open call.
    if (!key.IsEmpty())
        m_openCalls[event.m_nLine] = key;
}

void CVoiceBoxService::OnNumber(COnNumber& event) {
    const CString key = OpenCall(event.m_nLine);
    if (key.IsEmpty())
        return;
    // A record the user deleted while the call went on stays deleted.
    std::unique_ptr<CCallItem> call(m_pStore->GetCall(key));
    if (!call)
        return;
    call->m_strNumber = event.m_strNumber;
    call->m_strName = event.m_strName;
    m_pStore->UpdateCall(call.get());
}

void CVoiceBoxService::OnHangup(COnHangup& event) {
    if (!SessionExists(event.m_nLine))
        return;
    const auto open = m_openCalls.find(event.m_nLine);
    if (open == m_openCalls.end())
        return;
    // Copied first, since erasing the entry destroys the string it holds. The line is free again
    // from here on, even if the record turns out to be deleted.
    const CString key = open->second;
    m_openCalls.erase(open);
    std::unique_ptr<CCallItem> call(m_pStore->GetCall(key));
    if (!call)
        return;
    // Missed is tested first, so an event that is both counts as missed and gets no duration. An
    // event that is neither closes the line and leaves the record as it was.
    if (event.IsMissed()) {
        call->m_wFlags = kCallMissedFlags;
        m_pStore->UpdateCallFlags(call.get());
        ShowMissedCallNotice(call->m_strName);
    } else if (event.IsHangedUp()) {
        CSessionManager* sessions = CSessionManager::GetManager();
        CSessionBase* session = sessions ? sessions->GetSession(event.m_nLine) : nullptr;
        const std::int64_t seconds = session ? session->GetSessionTime().GetTotalSeconds() : 0;
        // A missing session or a negative time is stored as 0; cast directly, -1 second would
        // become 4294967295.
        call->m_dwDuration = seconds > 0 ? static_cast<DWORD>(seconds) : 0;
        m_pStore->UpdateCall(call.get());
    }
}

void CVoiceBoxService::ShowMissedCallNotice(const CString& name) {
    CPhoneService* phone = PhoneService();
    if (!phone)
        return;
    phone->ShowIcon(this, kMissedCallIcon, kIconSection, -1, false);
    PhoneDisplay* display = phone->GetDisplay();
    if (!display)
        return;
    // While the message is still on the display it is rewritten in place: the second missed call
    // turns "Missed call" into "2 missed calls". Once the message is gone, the next missed call
    // starts a new one and the count is 1 again.
    if (m_nMissedMessage != 0 && display->MessageExists(m_nMissedMessage)) {
        ++m_nMissedCount;
        CString text;
        text.Format(voxwell::Tr(L"%d missed calls"), m_nMissedCount);
        display->UpdateMessage(m_nMissedMessage, text, CString(), 0, false);
        return;
    }
    m_nMissedMessage = display->AddMessage(voxwell::Tr(L"Missed call"), name, 0);
    m_nMissedCount = 1;
}

void CVoiceBoxService::HideMissedCallNotice() {
    if (m_nMissedMessage == 0)
        return;
    if (CPhoneService* phone = PhoneService()) {
        phone->HideIcon(this, kMissedCallIcon);
        if (PhoneDisplay* display = phone->GetDisplay())
            display->RemoveMessage(m_nMissedMessage);
    }
    m_nMissedMessage = 0;
    m_nMissedCount = 0;
}

void CVoiceBoxService::OnUiIconClick(COnUiIconClick& event) {
    if (event.GetResourceID() != kMissedCallIcon)
        return;
    HideMissedCallNotice();
    // A click not made by the user takes the notice down and switches the view, but leaves the
    // selected folder alone.
    if (event.IsTriggeredByUser())
        if (CBoxDlg* box = voxwell::BoxDialog())
            if (CVoiceBoxDlg* view = GetDialogue())
                box->SwitchToFolder(&view->GetMissedFolder());
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CBoxService");
}

// C linkage keeps the function's name unmangled, so a loader can look it up in the library by
// name.
extern "C" CBaseService* CreateService() {
    return new CVoiceBoxService;
}
