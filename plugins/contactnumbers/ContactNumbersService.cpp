/*
 * Turns a request for a contact into a call, a filled message or the picker, depending on how many
 * numbers the contact has. Messages arrive in OnMessage and go to ShowNumbers, which parks a
 * request made before the framework has started; OnFramework replays it. The temporaryShown flag
 * records that the picker was put over another view, and OnAnswer relies on it to know whether
 * there is something to take down. The phone, session and message writer are looked up at each
 * use, and a missing one means its step is skipped.
 */
#include "plugins/contactnumbers/ContactNumbersService.h"

#include "plugins/contactnumbers/ContactNumbersDlg.h"
#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/PhoneService.h"

#include "framework/PIMContacts.h"
#include "framework/ServiceManager.h"
#include "framework/WMBindings.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "outside/facadel/KVMessageHandler.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Module.h"
#include "platform/ui/MessageBox.h"

#include <cwchar>

namespace {

constexpr PRIO kMiddlePass = 2;

// The contact by object id, and whether the store still has it: a contact deleted since the
// request was sent has no numbers, not nine "<error>" ones.
class ContactById : public TeleContact {
public:
    bool Exists(long oid) {
        IContact* contact = getcontact(oid);
        if (contact == nullptr)
            return false;
        // The object serves only to prove that the contact exists, so its reference is given back
        // at once.
        contact->Release();
        return true;
    }
};

CDisplayHelper* DisplayHelper() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
    // The class name is checked before the downcast because GetService returns the base type.
    // Callers must expect null.
    if (service == nullptr || !service->isnclass(L"CPhoneService"))
        return nullptr;
    return static_cast<CPhoneService*>(service)->GetDisplayHelper();
}

CGSMSession* GsmSession() {
    CSessionManager* manager = CSessionManager::GetManager();
    CSessionBase* session = manager != nullptr ? manager->GetSession(0) : nullptr;
    // Accepts classes derived from CGSMSession too, where DisplayHelper asks for an exact class.
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

} // namespace

CServiceTranslator& ContactNumbersTranslator() {
    // Built on first use and shared with the view, so the language file opened in the constructor
    // also serves the picker's texts.
    static CServiceTranslator numbersTranslator;
    return numbersTranslator;
}

CPartTrace& ContactNumbersTrace() {
    static CPartTrace part(L"ContactNumbers");
    return part;
}

CContactNumbersService::CContactNumbersService() {
    ContactNumbersTrace().Output(TRACE_CTORDTOR, L"CContactNumbersService()\n");
    // The view exists from here on but has no window yet, which is why the destructor has two ways
    // to remove it.
    m_pDlg = new CContactNumbersDlg(this);
    m_pView = m_pDlg;
    if (CServiceManager::ServiceManagerExists()) {
        CServiceManager* services = CServiceManager::GetServiceManager();
        // Both message numbers are bound to this service; OnMessage tells them apart.
        services->GetWMBindings()->Bind(WM_KVFIRSTMESSAGE, this);
        services->GetWMBindings()->Bind(kMessageContactMessage, this);
        if (!ContactNumbersTranslator().Open(services->GetAppPath() + L"\\ContactNumbers.lan"))
            ContactNumbersTrace().Output(TRACE_INFO, L"No language file ContactNumbers.lan\n");
    }
    // In a wide format string %S takes narrow text, which is what __DATE__ and __TIME__ are.
    m_strBuildInfo.Format(L"%S %S %s", __DATE__, __TIME__, L"r");
    wchar_t path[kMaxFileNameLength + 1] = {};
    const HMODULE module =
        platform::ModuleFromAddress(reinterpret_cast<const void*>(&ContactNumbersTrace));
    // The buffer is zeroed and one character longer than the size passed, so a path cut at 200
    // characters still ends in a zero.
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
}

CContactNumbersService::~CContactNumbersService() {
    ContactNumbersTrace().Output(TRACE_CTORDTOR, L"~CContactNumbersService()\n");
    if (CContactNumbersDlg* view = m_pDlg) {
        // Cleared before the view is destroyed, so the ViewGone call from its destructor finds no
        // match. A view with a window goes through DestroyWindow and deletes itself; one without
        // has to be deleted directly.
        m_pDlg = nullptr;
        m_pView = nullptr;
        if (view->m_hWnd != nullptr)
            view->DestroyWindow();
        else
            delete view;
    }
}

void CContactNumbersService::ViewGone(CContactNumbersDlg* view) {
    // Compared first, so a view that is no longer the current one cannot clear the pointers.
    if (m_pDlg == view) {
        m_pDlg = nullptr;
        m_pView = nullptr;
    }
}

const wchar_t* CContactNumbersService::getnclassname() const {
    return L"CContactNumbersService";
}

const wchar_t* CContactNumbersService::getnclass() const {
    return L"CContactNumbersService";
}

bool CContactNumbersService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CContactNumbersService") == 0;
}

bool CContactNumbersService::isnclassderivedfrom(const wchar_t* name) const {
    return name && (std::wcscmp(name, L"CContactNumbersService") == 0 ||
                    std::wcscmp(name, L"CBaseService") == 0);
}

PRIO CContactNumbersService::OnAnswerPrio(COnAnswer&) {
    return kMiddlePass;
}

void CContactNumbersService::OnAnswer(COnAnswer&) {
    // Without this test an answered call would switch away from a view that this service did not
    // put up.
    if (!temporaryShown)
        return;
    temporaryShown = false;
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchCurrentView();
}

PRIO CContactNumbersService::OnHangupPrio(COnHangup&) {
    return kMiddlePass;
}

void CContactNumbersService::OnHangup(COnHangup&) {
    // Only the flag is dropped. The screen stays as it is, and a later answer will not switch
    // views on this service's behalf.
    temporaryShown = false;
}

PRIO CContactNumbersService::OnFrameworkPrio(COnFramework&) {
    return kMiddlePass;
}

void CContactNumbersService::OnFramework(COnFramework& event) {
    if (event.GetAction() != COnFramework::STARTED)
        return;
    ContactNumbersTrace().Output(TRACE_INFO, L"COnFramework::INIT \n");
    // Has to be set before the replay below, or ShowNumbers would park the same request again.
    initialized = true;
    if (m_nPendingContact != kNoPendingContact) {
        const long contact = m_nPendingContact;
        // Cleared before the replay, so another STARTED event does not repeat the request.
        m_nPendingContact = kNoPendingContact;
        ShowNumbers(m_nPendingMode, contact);
    }
}

void CContactNumbersService::OnMessage(int message, UINT wParam, LPARAM lParam) {
    ContactNumbersTrace().Output(TRACE_INFO, L"CContactNumbersService::OnMessage(%d,%d,%d)\n",
                                 message, static_cast<int>(wParam), static_cast<int>(lParam));
    if (message == WM_KVFIRSTMESSAGE) {
        ContactNumbersTrace().Output(TRACE_INFO, L"OnMessage(WM_KVFIRSTMESSAGE)\n");
        ShowNumbers(CContactNumbersDlg::MODE_CALL, static_cast<long>(wParam));
    } else if (message == kMessageContactMessage) {
        ShowNumbers(CContactNumbersDlg::MODE_MESSAGE, static_cast<long>(wParam));
    }
}

void CContactNumbersService::ShowNumbers(int mode, long contactId) {
    // One request is remembered, so a later one replaces an earlier one. If a call for contact 5
    // is followed by a message for contact 9, only the message for 9 is replayed.
    if (!initialized) {
        ContactNumbersTrace().Output(TRACE_INFO, L"The view is not initialized \n");
        m_nPendingContact = contactId;
        m_nPendingMode = mode;
        return;
    }
    if (m_pDlg == nullptr)
        return;
    m_nMode = mode;
    m_pDlg->Begin(this, mode);

    ContactById contacts;
    CString name;
    CString onlyNumber;
    int count = 0;
    if (contacts.Exists(contactId)) {
        // Types without a number are skipped. A contact with types 1, 2 and 7 filled gives three
        // rows and a count of 3.
        for (int type = 0; type < kNumberTypes; ++type) {
            contacts.setnumbertype(type);
            const CString number = contacts.getemail(static_cast<int>(contactId));
            if (number.IsEmpty())
                continue;
            m_pDlg->AddNumber(number, contacts.formatnumbertype_short(type));
            // Overwritten for each number found, so it is meaningful only when the count ends at
            // 1.
            onlyNumber = number;
            ++count;
        }
        name = contacts.getfileas(static_cast<int>(contactId));
    }
    // Runs for a vanished contact as well: the empty name replaces the one left by the previous
    // request.
    m_pDlg->Finish(name);

    if (count == 0) {
        m_pDlg->ShowNoNumber();
        if (CDisplayHelper* helper = DisplayHelper())
            helper->resetdisplay();
        // Flagged like any temporary view, so an answered call takes it off the screen.
        SwitchInTemporary();
        return;
    }
    // With a single number there is nothing to choose, so the picker has been filled but is not
    // switched in.
    if (count == 1) {
        if (mode == CContactNumbersDlg::MODE_MESSAGE) {
            HandToComposer(onlyNumber);
            return;
        }
        CGSMSession* session = GsmSession();
        // Without a session that has a device nothing is dialled, and the method still ends here.
        if (session != nullptr && session->IsDevice())
            session->Call(name, onlyNumber);
        return;
    }
    m_pDlg->ShowChoice();
    SwitchInTemporary();
}

void CContactNumbersService::SwitchInTemporary() {
    // Set before the switch, and also when there is no UI manager to do it.
    temporaryShown = true;
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchTemporaryView(L"CContactNumbersService");
}

void CContactNumbersService::PutOnStrip(const CString& name, const CString& number) {
    if (CDisplayHelper* helper = DisplayHelper())
        helper->setaddress(name, number);
}

// Reached from OK in the picker and from ShowNumbers for a single number. Each early return leaves
// temporaryShown and the current view as they were.
void CContactNumbersService::HandToComposer(const CString& number) {
    if (!CServiceManager::ServiceManagerExists())
        return;
    CBaseService* service =
        CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService");
    if (service == nullptr || !service->isnclass(L"CMessageWriterService"))
        return;
    CMessageWriterDlg* composer = static_cast<CMessageWriterService*>(service)->GetDialogue();
    // Busy sending: no message of our own, the composer shows its state.
    if (composer == nullptr || !composer->IsReady())
        return;
    bool fill = true;
    // The question is asked only when there is a draft to lose. Answering No skips the filling but
    // still opens the composer, with the draft intact.
    if (!composer->IsEmpty())
        fill = NMessageBox(
                   ContactNumbersTranslator().Translate(L"Composing message. Discard changes?"),
                   MB_YESNO | MB_ICONEXCLAMATION,
                   ContactNumbersTranslator().Translate(L"Confirm")) == IDYES;
    if (fill) {
        CString error;
        // SetMessage runs only after Clear has succeeded; if either fails, the composer is not
        // brought up.
        if (!composer->Clear(error) ||
            !composer->SetMessage(number, CString(), CString(), false, false))
            return;
    }
    // The picker has been replaced rather than laid over something, so a later answer must not
    // switch the composer away.
    temporaryShown = false;
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
}

void CContactNumbersService::ReturnFromView() {
    temporaryShown = false;
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchCurrentView();
    CGSMSession* session = GsmSession();
    // The strip is reset only without a session or with an idle one, so the details of a call in
    // progress stay on it.
    if (session == nullptr || session->getstatus() == SESSIONSTATUS_IDLE) {
        if (CDisplayHelper* helper = DisplayHelper())
            helper->resetdisplay();
    }
}

// C linkage keeps the exported name undecorated, so it can be looked up by name. The caller
// receives the new object.
extern "C" CBaseService* CreateService() {
    return new CContactNumbersService;
}
