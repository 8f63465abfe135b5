/*
 * Connects the SMS plug-in to the application. Device, network and command events start or stop
 * the view's synchronisation and sending; message events become records in the store; notices go
 * to the phone plug-in's display. An outgoing message is split into parts and queued in the Outbox
 * before sending is started, while an incoming one is stored first and only then announced. The
 * view works on the store that this service owns, so it is detached when the service goes. Notice
 * ids are kept so that a notice can later be updated or removed.
 */
#include "plugins/sms/SmsService.h"

#include "plugins/sms/SmsModule.h"

#include "plugins/sms/SettingsSmsFolders.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsPreferences.h"
#include "plugins/sms/SmsSyncThread.h"
#include "plugins/sms/SmsTrace.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/boxes/BoxService.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneService.h"

#include "framework/ServiceManager.h"
#include "framework/WMBindings.h"
#include "framework/WavPlay.h"
#include "gsm/CharacterSet.h"
#include "gsm/EmsMessage.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/GsmDialect.h"
#include "gsm/SessionManager.h"
#include "gsm/Sms.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Module.h"

#include <cwchar>
#include <memory>

namespace {

constexpr int kMaxFileNameLength = 200;
constexpr int kDeviceDown = 1;
constexpr int kReasonDown = 1;
constexpr int kLogonFailed = 3;
constexpr int kReasonLogonFailed = 3;

// Null when there is no session manager, no session or one of another kind; the class name is
// checked before the cast.
CGSMSession* Session() {
    if (CSessionManager::m_mgr == nullptr)
        return nullptr;
    CSessionBase* session = CSessionManager::m_mgr->GetSession(0);
    return session && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

// Null while the service manager or the phone plug-in is absent; the notice methods then show
// nothing.
CPhoneService* PhoneService() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
    return service && service->isnclass(L"CPhoneService") ? static_cast<CPhoneService*>(service)
                                                          : nullptr;
}

} // namespace

CSmsService::CSmsService() {
    // Without a service manager the service still gets its view, but no translations, preferences
    // or command bindings.
    if (CServiceManager::ServiceManagerExists()) {
        CServiceManager* services = CServiceManager::GetServiceManager();
        if (!SmsTranslator().Open(services->GetAppPath() + L"\\Sms.lan"))
            SmsTrace().Output(TRACE_INFO, L"No language file Sms.lan\n");
        m_pPreferences = new SmsPreferences;
        // Loaded before it is registered, so nobody who looks the preferences up finds them
        // unfilled.
        m_pPreferences->load();
        services->RegisterPreference(m_pPreferences);
    }
    m_pView = new CSmsDlg(&m_store);
    if (CServiceManager::ServiceManagerExists()) {
        CWMBindings* bindings = CServiceManager::GetServiceManager()->GetWMBindings();
        // OnMessage handles these three commands.
        bindings->Bind(kSyncAndSend, this);
        bindings->Bind(kSendAfterSync, this);
        bindings->Bind(kSyncOnly, this);
    }
    m_strBuildInfo.Format(L"%s %s %s", L"Oct 20 2004", L"15:51:16", L"r");
    wchar_t path[kMaxFileNameLength + 1] = {};
    // The address of a function in this library finds the library's own file, not the host
    // program's. The buffer is zeroed and one character longer than the limit passed, so a path
    // that is cut short still ends properly.
    const HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&SmsTrace));
    if (module && GetModuleFileName(module, path, kMaxFileNameLength) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
}

CSmsService::~CSmsService() {
    // The view holds a pointer to m_store, which is destroyed right after this body, so it has to
    // let go of it here.
    if (CSmsDlg* view = GetDialogue())
        view->DetachStore();
}

const wchar_t* CSmsService::getnclassname() const {
    return L"CSmsService";
}

const wchar_t* CSmsService::getnclass() const {
    return L"CSmsService";
}

bool CSmsService::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CSmsService") == 0;
}

bool CSmsService::isnclassderivedfrom(const wchar_t* name) const {
    return (name && std::wcscmp(name, L"CSmsService") == 0) ||
           CGsmBaseService::isnclassderivedfrom(name);
}

CString CSmsService::GetTooltip() {
    return CString();
}

CSmsDlg* CSmsService::GetDialogue() const {
    return static_cast<CSmsDlg*>(m_pView);
}

// ---- events ----------------------------------------------------------------------------------

void CSmsService::OnNetworkStatus(COnNetworkStatus& event) {
    if (event.IsOnline())
        GetDialogue()->StartSmsSend();
}

void CSmsService::OnDeviceStatus(COnDeviceStatus& event) {
    // Only this pair of state and reason stops the work. A failed logon cancels just the sending
    // that was to follow a synchronisation.
    if (event.GetState() == kDeviceDown && event.GetReason() == kReasonDown)
        Stop();
    else if (event.GetState() == kLogonFailed && event.GetReason() == kReasonLogonFailed)
        GetDialogue()->m_bSendAfterSync = false;
}

void CSmsService::OnDeviceInit(COnDeviceInit&) {
    // The same call as for the kSyncAndSend command.
    GetDialogue()->StartSync(true, true);
}

void CSmsService::OnDeviceDisconnect(COnDeviceDisconnect&) {
    Stop();
}

void CSmsService::OnFramework(COnFramework& event) {
    if (event.GetAction() == COnFramework::EXITING)
        Stop();
}

void CSmsService::OnSettingsOpen(COnSettingsOpen&) {
    if (CUIManager::m_uimanager == nullptr)
        return;
    // The page is made from this library's template: the settings take the module current
    // at registration.
    textwell::ResourceScope resources;
    CUIManager::m_uimanager->RegisterSettingsForm(SmsTranslate(L"SMS folders"),
                                                  new CSettingsSmsFolders);
}

void CSmsService::OnSettingsChange(COnSettingsChange&) {
    GetDialogue()->UpdateFolders();
}

void CSmsService::OnUiIconClick(COnUiIconClick& event) {
    if (event.GetResourceID() != kNewSmsIcon)
        return;
    // The notice goes on any click event for this icon, but the view changes only when the user
    // caused it.
    ClearNotice();
    if (event.IsTriggeredByUser()) {
        // The Received folder is chosen before the box view is brought up. Without the box plug-in
        // that step is skipped.
        CBaseService* box = GetServiceManager()->GetService(L"CBoxService");
        if (box != nullptr && box->isnclass(L"CBoxService")) {
            auto* boxView = static_cast<CBoxDlg*>(box->GetView());
            if (boxView != nullptr)
                boxView->SwitchToFolder(GetDialogue()->GetFolder(kSmsFolderReceived));
        }
        if (CUIManager::m_uimanager)
            CUIManager::m_uimanager->SwitchView(L"CBoxService");
    }
}

void CSmsService::OnMessage(int message, UINT wParam, LPARAM lParam) {
    SmsTrace().Output(TRACE_INFO, L"CSmsService::OnMessage(%d,%d,%d)\n", message,
                      static_cast<int>(wParam), static_cast<int>(lParam));
    switch (message) {
    case kSyncAndSend:
        GetDialogue()->StartSync(true, true);
        break;
    case kSendAfterSync:
        GetDialogue()->StartSync(false, true);
        break;
    case kSyncOnly:
        GetDialogue()->StartSync(true, false);
        break;
    default:
        break;
    }
}

void CSmsService::Stop() {
    CSmsDlg* view = GetDialogue();
    // Cleared first, so that a synchronisation ending because of StopSync finds no send waiting to
    // follow it.
    view->m_bSendAfterSync = false;
    view->StopSync();
    view->StopSmsSend();
}

bool CSmsService::IsBusy() const {
    CSmsDlg* view = GetDialogue();
    // The outbox thread keeps running while it waits for work, so it is asked whether it is busy,
    // not whether it runs. The synchronisation thread may not exist yet.
    return (view->SyncThread() != nullptr && view->SyncThread()->IsRunning()) ||
           view->OutboxThread().IsBusy();
}

// ---- the store -------------------------------------------------------------------------------

void CSmsService::OnSmsSend(COnSmsSend& event) {
    if (event.IsConsumed() || event.m_pMessage == nullptr)
        return;
    // The session prepares the number and supplies what the PDUs are built with, so without one
    // nothing is queued.
    CGSMSession* session = Session();
    if (session == nullptr)
        return;
    CEmsMessage& message = *event.m_pMessage;
    // The name is looked up with the number as the user gave it, before the next step rewrites it.
    // The answer is in resolve when NotifyEvent returns and is stored with each part.
    COnResolveNumber resolve(message.m_address);
    session->NotifyEvent(&resolve, false);
    // The address must be final before the message is split, since the PDUs of the parts carry it.
    message.m_address = session->StripNumber(session->TranslateNumber(message.m_address));

    CSmsOutArray parts;
    if (gsmpref != nullptr && gsmpref->m_dwSMSMode != 0)
        message.GetTextSmsArray(parts);
    else
        message.GetSmsArray(parts);
    // Taken once, so that all parts of the message carry the same time.
    const CTime now = CTime::GetCurrentTime();
    // The parts of one message reach the store together or not at all: a kill between two
    // of them used to leave an Outbox item without its last part.
    const bool batch = m_store.BeginBatch();
    bool stored = true;
    for (int i = 0; i < parts.GetSize(); ++i) {
        CSmsOut* part = parts[i];
        // The character set has to be replaced before Create, which encodes the text.
        if (gsmpref != nullptr && gsmpref->m_dwDeviceType == DEVICETYPE_FALCOM)
            part->SetCharacterSet(new CCharacterSetDefaultModified);
        part->m_pdu = part->Create(&session->GetEmsItemManager());
        SmsStoreRequest request;
        request.message = part;
        request.tpduLength = static_cast<WORD>(part->m_tpduLength);
        request.name = resolve.m_strName;
        request.number = message.m_address;
        request.folder = kSmsFolderOutbox;
        request.flags = kSmsInOutbox;
        request.time = now;
        // After one failure the remaining parts are still built but no longer added. If the second
        // of three fails, the third is skipped and abandoning the batch takes the first back as
        // well.
        stored = stored && m_store.AddMessage(request) != CSmsMessageStore::kNotStored;
    }
    // When no batch could be begun, the parts were added one by one and there is nothing to commit
    // or abandon.
    if (batch) {
        if (stored)
            stored = m_store.CommitBatch();
        else
            m_store.AbandonBatch();
    }
    if (!stored)
        SmsTrace().Output(TRACE_ERROR, L"Message to %s not queued\n",
                          message.m_address.GetString());
    // The parts were needed only while their records were made; the array holds plain pointers, so
    // they are deleted here whether or not storing worked.
    for (int i = 0; i < parts.GetSize(); ++i)
        delete parts[i];
    // Sending starts even when this message was not queued, as the Outbox may hold earlier ones.
    GetDialogue()->StartSmsSend();
}

void CSmsService::OnSmsSent(COnSmsSent& event) {
    // A failed send leaves no Sent record. The queued record is a separate one, which the outbox
    // thread deletes once all its parts are out.
    if (event.IsConsumed() || event.m_bFailed || event.m_pMessage == nullptr)
        return;
    SmsStoreRequest request;
    request.message = event.m_pMessage;
    request.tpduLength = static_cast<WORD>(event.m_pMessage->m_tpduLength);
    request.name = event.m_strName;
    request.number = event.m_strNumber;
    request.folder = kSmsFolderSent;
    request.flags = kSmsSent;
    request.time = CTime::GetCurrentTime();
    request.phoneIndex = 0;
    m_store.AddMessage(request);
}

void CSmsService::OnSmsReceive(COnSmsReceive& event) {
    if (event.IsConsumed() || event.m_pMessage == nullptr)
        return;
    CSms* message = event.m_pMessage;
    // A message that arrives live turns on the synchronisation's full scan; one the
    // synchronisation itself delivers does not.
    if (!event.m_bSynchronising) {
        if (SmsSyncThread* sync = GetDialogue()->SyncThread())
            sync->Sync().m_bFullScan = true;
    }
    SmsStoreRequest request;
    request.message = message;
    request.name = event.m_strName;
    request.number = message->m_address;
    request.folder = kSmsFolderReceived;
    request.flags = kSmsReceived | kSmsUnread;
    auto* received = dynamic_cast<CSmsIn*>(message);
    // A synchronisation may read old messages, so yesterday's message read today keeps yesterday's
    // time. A live message, or one that is no CSmsIn, gets the current time.
    request.time = event.m_bSynchronising && received != nullptr ? received->m_timeStamp
                                                                 : CTime::GetCurrentTime();
    // A negative index becomes 0; cast directly, -1 would turn into 65535.
    request.phoneIndex = static_cast<WORD>(event.m_nIndex < 0 ? 0 : event.m_nIndex);
    request.storage = event.m_strStore;
    // A synchronisation and a live notice can read the same message at once: the second
    // finds it stored and adds no copy.
    bool alreadyStored = false;
    const int result = m_store.AddMessageIfNew(request, alreadyStored);
    // Counts as stored, but returns before the notice and the tone, so the same message is not
    // announced twice.
    if (alreadyStored) {
        event.m_bStored = true;
        return;
    }
    // The engine removes the phone's copy only from a message that is safely in the store.
    if (result == CSmsMessageStore::kStoredNew || result == CSmsMessageStore::kStoredJoined)
        event.m_bStored = true;
    // A message the store refused stays on the phone for a later synchronisation (delivered
    // directly, it goes unacknowledged and comes again); the user learns that it came.
    if (!event.m_bStored) {
        SmsTrace().Output(TRACE_ERROR, L"Message from %s not stored (%d), left to the phone\n",
                          message->m_address.GetString(), result);
        // During a synchronisation the failure is only traced; the user is told about live
        // messages.
        if (!event.m_bSynchronising)
            ShowNotStored(event.m_strName.IsEmpty() ? message->m_address : event.m_strName);
        return;
    }
    if (event.m_bSynchronising)
        return;
    // Only the part with sequence number 1 is announced, so a message of three parts gives one
    // notice and one tone, in whatever order they arrive. A message without this element is a
    // single one and is announced at once.
    CEmsConcatenatedShortMessage* element = message->GetConcatinatedItem();
    if (element != nullptr && element->m_sequence != 1)
        return;
    ShowNotice(event.m_strName.IsEmpty() ? message->m_address : event.m_strName);
    PlayMessageTone();
}

// ---- the notice ------------------------------------------------------------------------------

void CSmsService::ShowNotice(const CString& sender) {
    CPhoneService* phone = PhoneService();
    if (phone == nullptr)
        return;
    phone->ShowIcon(this, kNewSmsIcon, L"SMS", -1, false);
    PhoneDisplay* display = phone->GetDisplay();
    if (display == nullptr)
        return;
    // The first message shows its sender; while that notice stands, the next ones turn it into "2
    // new SMS messages", then 3. Once the notice is gone from the display, the next message starts
    // a new one and the count returns to 1.
    if (m_nNoticeId != 0 && display->MessageExists(m_nNoticeId)) {
        ++m_nNoticeCount;
        CString text;
        text.Format(SmsTranslate(L"%d new SMS messages"), m_nNoticeCount);
        display->UpdateMessage(m_nNoticeId, text, CString(), 0, true);
    } else {
        m_nNoticeId = display->AddMessage(SmsTranslate(L"SMS received from"), sender, 0);
        m_nNoticeCount = 1;
    }
}

void CSmsService::ShowMemoryFull(bool full) {
    CPhoneService* phone = PhoneService();
    PhoneDisplay* display = phone != nullptr ? phone->GetDisplay() : nullptr;
    if (display == nullptr)
        return;
    // The display is asked as well as the id, because a notice may have gone since it was added.
    // Repeated calls with the same state then change nothing, while a vanished notice comes back
    // if the memory is still full.
    const bool shown = m_nMemoryFullId != 0 && display->MessageExists(m_nMemoryFullId);
    if (full && !shown) {
        SmsTrace().Output(TRACE_WARNING, L"Phone message memory full\n");
        m_nMemoryFullId = display->AddMessage(SmsTranslate(L"Message memory full"),
                                              SmsTranslate(L"Delete messages on the phone"), 0);
    } else if (!full && shown) {
        display->RemoveMessage(m_nMemoryFullId);
        m_nMemoryFullId = 0;
    }
}

void CSmsService::ShowNotStored(const CString& sender) {
    CPhoneService* phone = PhoneService();
    PhoneDisplay* display = phone != nullptr ? phone->GetDisplay() : nullptr;
    if (display == nullptr)
        return;
    // The previous notice is removed first, so only the latest sender is shown and notices do not
    // pile up.
    if (m_nNotStoredId != 0 && display->MessageExists(m_nNotStoredId))
        display->RemoveMessage(m_nNotStoredId);
    m_nNotStoredId = display->AddMessage(SmsTranslate(L"SMS not stored"), sender, 0);
}

bool CSmsService::NotStoredShown() const {
    CPhoneService* phone = PhoneService();
    PhoneDisplay* display = phone != nullptr ? phone->GetDisplay() : nullptr;
    // The id stays set after the notice has left the display, so the id alone does not prove that
    // it is still there.
    return display != nullptr && m_nNotStoredId != 0 && display->MessageExists(m_nNotStoredId);
}

void CSmsService::ClearNotice() {
    if (m_nNoticeId == 0)
        return;
    if (CPhoneService* phone = PhoneService()) {
        phone->HideIcon(this, kNewSmsIcon);
        if (PhoneDisplay* display = phone->GetDisplay())
            display->RemoveMessage(m_nNoticeId);
    }
    // Reset even when the phone plug-in is gone, so the next message begins a new notice with a
    // count of 1.
    m_nNoticeId = 0;
    m_nNoticeCount = 0;
}

void CSmsService::PlayMessageTone() {
    auto* preferences = static_cast<PhonePreferences*>(
        GetServiceManager()->GetApplicationPreferences()->GetPreference(L"PhonePreferences"));
    if (preferences == nullptr)
        return;
    // The tone follows the ring volume of the current profile: level 0 plays nothing, and other
    // levels are scaled by kToneVolumeStep.
    const int level = preferences->GetRingVolume(preferences->GetCurrentProfile());
    if (level == 0)
        return;
    WavFilePlay tone(preferences->GetMessageTone());
    tone.setvolume(level * kToneVolumeStep);
    tone.play();
}

// C linkage keeps the exported name plain, so a host can find it by name. Each call makes a new
// service, which belongs to the caller.
extern "C" CBaseService* CreateService() {
    return new CSmsService;
}
