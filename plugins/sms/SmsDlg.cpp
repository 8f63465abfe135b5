/*
 * Connects the SMS store to the folder tree in the box dialogue and runs the threads that load,
 * synchronise and send messages. OnInitialUpdate builds the folders and detail views, registers
 * with the store and starts the init thread, which reads each folder and hands the contents to
 * TakeFolder on the user-interface thread. Store changes pass through HandOver to ApplyNotice on
 * that same thread, so the folders' items are changed there alone. Changes are numbered in
 * m_changes, which lets TakeFolder replay those that came after a folder's reading began. Worker
 * threads report back through window messages handled in WindowProc.
 */
#include "plugins/sms/SmsDlg.h"

#include "plugins/sms/SmsDisplay.h"
#include "plugins/sms/SmsModule.h"
#include "plugins/sms/SmsPreferences.h"
#include "plugins/sms/SmsService.h"
#include "plugins/sms/SmsSyncThread.h"
#include "plugins/sms/SmsTrace.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/boxes/BoxService.h"
#include "plugins/phone/PhoneService.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/SentMessageWait.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <algorithm>

namespace {

constexpr int kSystemColourFace = 15;
constexpr int kSystemColourText = 8;
constexpr UINT kSentClosed = 18068, kSentOpen = 18067;
constexpr UINT kReceivedClosed = 18070, kReceivedOpen = 18069;
// The Not Sent folder is given this pair of pictures too.
constexpr UINT kOutboxClosed = 18047, kOutboxOpen = 18048;
constexpr UINT kUserClosed = 18072, kUserOpen = 18071;
// Position in m_chooserImages, so it must match the order in which OnInitialUpdate adds the
// bitmaps: sent 0, received 1, user 2.
constexpr int kUserFolderImage = 2;
constexpr int kChooserIconSize = 16;
constexpr COLORREF kChooserMaskColour = RGB(255, 255, 255);
constexpr const wchar_t* kBlankCaption = L"    ";

// Carried as an int in StoreNotice::kind. ApplyNotice treats kDeleted and kRemoved alike: whatever
// is neither inserted nor updated leaves the folders.
enum NoticeKind { kDeleted, kRemoved, kUpdated, kInserted };

// Gives session 0, or null when there is no manager, no session or one of an unrelated class. The
// class is checked by name before the static_cast, which checks nothing itself.
CGSMSession* Session() {
    if (CSessionManager::m_mgr == nullptr)
        return nullptr;
    CSessionBase* session = CSessionManager::m_mgr->GetSession(0);
    return session && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

CSmsService* Service() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CSmsService");
    return service && service->isnclass(L"CSmsService") ? static_cast<CSmsService*>(service)
                                                        : nullptr;
}

} // namespace

// ---- CSmsInitThread --------------------------------------------------------------------------

CSmsInitThread::CSmsInitThread() {
    SmsTrace().Output(TRACE_CTORDTOR, L"CSmsInitThread::CSmsInitThread() (ctor)\n");
}

CSmsInitThread::~CSmsInitThread() {
    // Stopped here rather than left to the base class, because Work uses m_pView, a member of this
    // class that is gone once this destructor ends.
    Stop();
    SmsTrace().Output(TRACE_CTORDTOR, L"CSmsInitThread::~CSmsInitThread() (dtor)\n");
}

unsigned int CSmsInitThread::Work() {
    SmsTrace().Output(TRACE_INFO, L"CSmsInitThread thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    if (!IsAborted() && m_pView != nullptr) {
        volatile bool aborted = false;
        m_pView->LoadFolders(&aborted);
    }
    SmsTrace().Output(TRACE_INFO, L"CSmsInitThread, exit thread id: %X\n",
                      static_cast<unsigned>(GetCurrentThreadId()));
    return 0;
}

// ---- CSmsDlg ---------------------------------------------------------------------------------

CSmsDlg::CSmsDlg(CSmsMessageStore* store) : CFormView(IDD), m_pStore(store) {
    // A manual-reset event, initially unset: it stays signalled after a wait until something
    // resets it. StartSmsSend sets it and the outbox thread receives the handle.
    m_hSendEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_pDetail = std::make_unique<CSmsDisplay>(store);
    m_pOutboxDetail = std::make_unique<CSmsDisplay>(store);
    m_pNotSentDetail = std::make_unique<CSmsDisplay>(store);
    m_root.SetView(this);
    m_root.m_rows.SetView(this);
    for (CSmsSubItemFolder* folder :
         {static_cast<CSmsSubItemFolder*>(&m_sent), static_cast<CSmsSubItemFolder*>(&m_received),
          static_cast<CSmsSubItemFolder*>(&m_outbox), static_cast<CSmsSubItemFolder*>(&m_notSent)})
        folder->SetView(this);
    m_outboxThread.SetView(this);
    m_initThread.SetView(this);
    m_uiThread = GetCurrentThreadId();
}

CSmsDlg::~CSmsDlg() {
    Shutdown();
    if (m_pStore)
        m_pStore->RemoveObserver(this);
    if (m_hSendEvent)
        CloseHandle(m_hSendEvent);
}

// Ends the threads while the window, store and event they use still exist. It can run twice, from
// DetachStore and then from the destructor; the checks for null pointers and running threads allow
// that.
void CSmsDlg::Shutdown() {
    StopSmsInit();
    m_initThread.Stop();
    if (m_pSyncThread) {
        m_pSyncThread->Quit();
        m_pSyncThread.reset();
    }
    StopSmsSend();
    m_outboxThread.Stop();
    // The sync thread is gone by now, so the store must not keep its thread id.
    if (m_pStore)
        m_pStore->SetDeleteThread(0);
}

// For a store that goes away before this view. Threads stop first because they read through
// m_pStore; afterwards the null pointer and the cleared m_bBuilt make late notices and folder
// updates return early.
void CSmsDlg::DetachStore() {
    Shutdown();
    if (m_pStore)
        m_pStore->RemoveObserver(this);
    m_pStore = nullptr;
    m_bBuilt = false;
}

CBoxDlg* CSmsDlg::GetBox() const {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CBoxService");
    if (service == nullptr || !service->isnclass(L"CBoxService"))
        return nullptr;
    return static_cast<CBoxService*>(service)->GetDialogue();
}

void CSmsDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // Taken again because the thread that runs the window is the one that counts: HandOver
    // compares against it to decide between a direct call and a sent message.
    m_uiThread = GetCurrentThreadId();
    m_fontSmall.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    m_fontLarge.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    CBoxDlg* box = GetBox();
    // Without a box window nothing below is built. m_bBuilt stays false, so ApplyNotice and
    // UpdateFolders do nothing, and no init thread starts.
    if (box == nullptr || box->m_hWnd == nullptr)
        return;
    CRect client;
    box->GetClientRect(&client);

    m_chooser.Create(WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, client, box,
                     kChooserId);
    m_chooser.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_chooser.InsertColumn(0, SmsTranslate(L"Select the destination folder"), LVCFMT_LEFT,
                           client.Width() - 6);
    m_chooserFont.CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    m_chooser.SetFont(&m_chooserFont);
    m_chooserImages.Create(kChooserIconSize, kChooserIconSize, ILC_MASK, 3, 0);
    // The order fixes the image indexes used by the chooser rows. The image list copies each
    // bitmap, so the CBitmap may delete its own at the end of each round.
    for (UINT id : {kSentClosed, kReceivedClosed, kUserClosed}) {
        CBitmap picture;
        picture.Attach(textwell::LoadModuleBitmap(id));
        m_chooserImages.Add(&picture, kChooserMaskColour);
    }
    m_chooser.SetImageList(&m_chooserImages, LVSIL_SMALL);

    // The two flags are Create's withPriority and withDelete: the outbox view gets neither, the
    // Not Sent view only delete. Sent, received and user folders and the root's own rows share
    // m_pDetail.
    const struct {
        CSmsDisplay* display;
        UINT id;
        bool first, second;
    } displays[] = {{m_pDetail.get(), kDetailId, true, true},
                    {m_pOutboxDetail.get(), kOutboxDetailId, false, false},
                    {m_pNotSentDetail.get(), kNotSentDetailId, false, true}};
    for (const auto& d : displays) {
        d.display->Create(WS_CHILD, client, box, d.id, d.first, d.second);
        d.display->SetColors(GetSysColor(kSystemColourFace), GetSysColor(kSystemColourText));
    }

    // The folder id is stored as the row's item data, and renaming or deleting a folder later
    // finds its row by that id. Outbox and Not Sent get no row, so they cannot be picked as a
    // destination.
    auto addChooserRow = [this](const CString& name, int image, WORD id) {
        const int row = m_chooser.InsertItem(m_chooser.GetItemCount(), name, image);
        m_chooser.SetItemData(row, id);
    };
    addChooserRow(SmsTranslate(L"Sent SMS"), 0, kSmsFolderSent);
    addChooserRow(SmsTranslate(L"Received SMS"), 1, kSmsFolderReceived);

    m_sent.Init(kSmsFolderSent, SmsTranslate(L"Sent SMS"), m_pDetail.get(), kSentClosed, kSentOpen,
                &m_chooser);
    m_received.Init(kSmsFolderReceived, SmsTranslate(L"Received SMS"), m_pDetail.get(),
                    kReceivedClosed, kReceivedOpen, &m_chooser);
    m_outbox.Init(kSmsFolderOutbox, SmsTranslate(L"Outbox"), m_pOutboxDetail.get(), kOutboxClosed,
                  kOutboxOpen, nullptr);
    m_notSent.Init(kSmsFolderNotSent, SmsTranslate(L"Not Sent"), m_pNotSentDetail.get(),
                   kOutboxClosed, kOutboxOpen, nullptr);
    m_root.m_rows.Init(0, m_root.m_strName, m_pDetail.get(), 0, 0, &m_chooser);
    m_pStore->AddObserver(this);
    for (CSmsSubItemFolder* folder :
         {static_cast<CSmsSubItemFolder*>(&m_sent), static_cast<CSmsSubItemFolder*>(&m_received),
          static_cast<CSmsSubItemFolder*>(&m_outbox), static_cast<CSmsSubItemFolder*>(&m_notSent)})
        m_root.AddSubItemFolder(folder);
    if (CSmsService* service = Service())
        if (SmsPreferences* preferences = service->GetPreferences())
            for (const SmsPreferences::Folder& folder : preferences->m_folders) {
                addChooserRow(folder.name, kUserFolderImage, folder.id);
                m_root.AddSubItemFolder(NewUserFolder(folder.name, folder.id));
            }
    // The root is handed over once its subfolders are in it. Folders created later must be
    // announced to the box one by one, as CreateSubItemFolder does.
    box->AddItemFolder(&m_root);

    m_pSyncThread = std::make_unique<SmsSyncThread>(m_hWnd);
    m_pStore->SetDeleteThread(m_pSyncThread->m_nThreadID);
    // Must be set before the init thread starts: ApplyNotice drops notices while it is false, and
    // a change dropped during a reading would be missing from the replay in TakeFolder.
    m_bBuilt = true;
    StartSmsInit();
}

// The view owns user folders through unique_ptr, so the raw pointers held by the root and the box
// stay valid when the vector grows. They end when DeleteSubItemFolder erases the entry.
CSmsSubItemFolder* CSmsDlg::NewUserFolder(const CString& name, WORD id) {
    auto folder = std::make_unique<CSmsSubItemFolder>();
    folder->SetView(this);
    folder->Init(id, name, m_pDetail.get(), kUserClosed, kUserOpen, &m_chooser);
    m_userFolders.push_back(std::move(folder));
    return m_userFolders.back().get();
}

CSmsSubItemFolder* CSmsDlg::GetFolder(WORD id) {
    for (CSmsSubItemFolder* folder : AllFolders())
        if (folder->m_nFolderId == id)
            return folder;
    return nullptr;
}

std::vector<CSmsSubItemFolder*> CSmsDlg::AllFolders() {
    std::vector<CSmsSubItemFolder*> folders = {&m_sent, &m_received, &m_outbox, &m_notSent};
    for (auto& folder : m_userFolders)
        folders.push_back(folder.get());
    return folders;
}

void CSmsDlg::GetParentFolders(std::vector<CBaseItemFolder*>& folders) {
    folders.push_back(&m_root);
}

// ---- loading ---------------------------------------------------------------------------------

void CSmsDlg::LoadFolders(const volatile bool*) {
    if (m_pStore == nullptr)
        return;
    // Read here, on the init thread; the folders take their items on the user-interface
    // thread, which paints them. Rows carry only their place; a folder reads the rest of a
    // message when it shows it.
    std::vector<WORD> ids;
    // Only the ids are kept for the passes. If a user folder is deleted meanwhile, TakeFolder
    // finds no folder for its id and drops the contents.
    for (CSmsSubItemFolder* folder : AllFolders())
        ids.push_back(folder->m_nFolderId);
    // The first pass asks for a limited number of rows from every folder so that each has
    // something to show early; the second reads again with zero limits and its result replaces the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (m_initThread.IsAborted())
                return;
            std::unique_ptr<FolderContents> contents =
                pass == 0 ? ReadFolder(ids[i], kFirstRows, kFirstRecords)
                          : ReadFolder(ids[i], 0, 0);
            // Set for the final folder of the second pass only: with four folders, at pass 1 and i
            // = 3. The contents stay owned by this thread; SendMessage waits until TakeFolder has
            // moved the items out, so the pointer holds for the whole call.
            const WPARAM last = pass == 1 && i + 1 == ids.size() ? 1 : 0;
            ::SendMessage(m_hWnd, kFolderLoaded, last, reinterpret_cast<LPARAM>(contents.get()));
        }
    }
}

std::unique_ptr<CSmsDlg::FolderContents> CSmsDlg::ReadFolder(WORD folder, size_t rows,
                                                             size_t records) {
    auto contents = std::make_unique<FolderContents>();
    contents->folder = folder;
    // The counter must be read before the store. A change that lands during the listing then has a
    // higher number and is replayed; read afterwards, the counter could cover a change that the
    // listing missed.
    contents->since = m_nChanges.load();
    if (m_pStore != nullptr)
        contents->items = m_pStore->ListNewest(folder, rows, records);
    return contents;
}

void CSmsDlg::TakeFolder(FolderContents& contents, bool last) {
    CSmsSubItemFolder* folder = GetFolder(contents.folder);
    if (folder != nullptr) {
        if (folder == &m_outbox)
            m_outbox.SetItems(std::move(contents.items), true);
        else if (folder == &m_notSent)
            m_notSent.SetItems(std::move(contents.items), true);
        else
            folder->SetItems(std::move(contents.items), true);
        // The contents were read before the changes the store reported since: those are
        // taken as the store holds them now (a message that arrived meanwhile stays listed,
        // one deleted meanwhile stays gone).
        for (const auto& [number, id] : m_changes) {
            // With since = 5, changes 1 to 5 were already in the store when the reading began, and
            // change 6 is replayed. An id listed twice does no harm, as each round applies the
            // store's present state.
            if (number <= contents.since)
                continue;
            std::unique_ptr<CSmsItem> item(m_pStore ? m_pStore->GetItem(id) : nullptr);
            // m_changes covers all folders, so a message may belong elsewhere. It is then removed
            // if this folder lists it and otherwise ignored. A message that is gone from the
            // store, not on the phone or without parts counts as not belonging.
            const bool belongs = item && item->m_nFolderId == folder->m_nFolderId &&
                                 item->m_nOnPhone != 0 && !item->m_parts.empty();
            if (belongs && folder->FindItem(id) != nullptr)
                folder->ReplaceItem(item.release());
            else if (belongs)
                folder->AddItem(item.release());
            else if (folder->FindItem(id) != nullptr)
                folder->RemoveItem(id);
        }
        m_root.Merge();
        if (CBoxDlg* box = GetBox()) {
            box->Refresh(folder);
            box->Refresh(&m_root);
        }
        folder->UpdateCounts();
    }
    // Contents are taken in the order they were read: no later ones need the older changes.
    while (!m_changes.empty() && m_changes.front().first <= contents.since)
        m_changes.pop_front();
    if (last)
        m_changes.clear();
}

// ---- store changes ---------------------------------------------------------------------------

void CSmsDlg::HandOver(int kind, const CString& id, WORD folder) {
    // The notice lives on the stack. From another thread SendMessage blocks until ApplyNotice
    // returns, which keeps it valid; posting it would leave a dangling pointer. The notifying
    // thread therefore waits for the user-interface thread. Without a window the notice is
    // dropped.
    StoreNotice notice{kind, id, folder};
    if (GetCurrentThreadId() == m_uiThread || m_hWnd == nullptr) {
        if (m_hWnd != nullptr)
            ApplyNotice(notice);
        return;
    }
    ::SendMessage(m_hWnd, kStoreNotice, 0, reinterpret_cast<LPARAM>(&notice));
}

void CSmsDlg::ItemDeleted(const CString& id, WORD folder) {
    HandOver(kDeleted, id, folder);
}

void CSmsDlg::ItemRemoved(const CString& id, WORD folder) {
    HandOver(kRemoved, id, folder);
}

void CSmsDlg::ItemUpdated(const CString& id) {
    // No folder is passed for updates and inserts: ApplyNotice takes it from the item as the store
    // now holds it.
    HandOver(kUpdated, id, 0);
}

void CSmsDlg::ItemInserted(const CString& id) {
    HandOver(kInserted, id, 0);
}

void CSmsDlg::ApplyNotice(const StoreNotice& notice) {
    CBoxDlg* box = GetBox();
    if (!m_bBuilt)
        return;
    // Recorded before any early return below, so a reading under way also learns of changes that
    // the current folders have no use for.
    m_changes.emplace_back(++m_nChanges, notice.id);
    // Kept for contents being read; with no reading under way a short tail does.
    constexpr size_t kKeptChanges = 256;
    // While the init thread runs nothing is trimmed, since contents it has yet to deliver may need
    // any of these entries. TakeFolder shortens the list then.
    while (m_changes.size() > kKeptChanges && !m_initThread.IsRunning())
        m_changes.pop_front();
    // Tells the box about a single item in a single folder. With no box the folders are still kept
    // up to date.
    auto report = [&](CBaseItemFolder* folder, CBaseItem* item, int kind) {
        if (box == nullptr)
            return;
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        items.Add(item);
        if (kind == kInserted)
            box->ItemsInserted(items, folder);
        else if (kind == kUpdated)
            box->ItemsUpdated(items, folder);
        else
            box->ItemsDeleted(items, folder);
    };
    if (m_pStore == nullptr)
        return;
    if (notice.kind == kInserted || notice.kind == kUpdated) {
        std::unique_ptr<CSmsItem> item(m_pStore->GetItem(notice.id));
        if (!item)
            return;
        CSmsSubItemFolder* folder = GetFolder(item->m_nFolderId);
        if (folder == nullptr || item->m_nOnPhone == 0)
            return;
        CSmsItem* shown = folder->FindItem(notice.id);
        // What the folder lists decides, not the kind of notice: an insert for a listed message
        // becomes an update, and an update for an unlisted one becomes an insert. This avoids
        // duplicate rows when a reading has already brought the message in.
        if (shown != nullptr) {
            // The folder takes ownership of the new item. The reports below still use the earlier
            // pointer, so they rely on ReplaceItem keeping that object alive.
            folder->ReplaceItem(item.release());
            report(folder, shown, kUpdated);
            if (folder->m_bListedInRoot)
                report(&m_root, shown, kUpdated);
        } else {
            // Fetched before release(), which empties the unique_ptr; the root and the box need
            // the pointer afterwards.
            CSmsItem* added = item.get();
            folder->AddItem(item.release());
            report(folder, added, kInserted);
            if (folder->m_bListedInRoot) {
                m_root.Merged(added);
                report(&m_root, added, kInserted);
            }
        }
        folder->UpdateCounts();
        return;
    }
    // Removed or deleted: a detail view showing it closes (the root's or the folder's,
    // whichever folder the box shows: the view must not outlive the item), then it leaves
    // the root and every folder holding it.
    for (CSmsSubItemFolder* folder : AllFolders()) {
        CSmsItem* shown = folder->FindItem(notice.id);
        if (shown == nullptr)
            continue;
        if (m_root.IsInDetailView(shown))
            m_root.CloseDetailView();
        if (folder->IsInDetailView(shown))
            folder->CloseDetailView();
        // Closing may have changed the folders: look again.
        shown = folder->FindItem(notice.id);
        if (shown == nullptr)
            continue;
        // The root lists the same item object as the folder, so it lets go first. Both reports
        // come before RemoveItem because they still pass the item's pointer.
        if (folder->m_bListedInRoot) {
            m_root.Unmerged(shown);
            report(&m_root, shown, kDeleted);
        }
        report(folder, shown, kDeleted);
        folder->RemoveItem(notice.id);
        folder->UpdateCounts();
    }
}

// ---- messages --------------------------------------------------------------------------------

LRESULT CSmsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // kStoreNotice and kFolderLoaded carry pointers to data owned by the sending thread, so they
    // must be sent and not posted.
    switch (message) {
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case kFailedToSendAll:
        // A failed send is tried again after kRetryDelay: the timer reaches OnTimer, which calls
        // StartSmsSend.
        StartSmsSendTimer(kRetryDelay);
        return 0;
    case kSyncFinished:
        OnSmsSyncFinished();
        return 0;
    case kSendFinished:
        OnSmsSendFinished();
        return 0;
    case kStoreNotice:
        ApplyNotice(*reinterpret_cast<const StoreNotice*>(lParam));
        return 0;
    case kMoveToNotSent:
        MoveToNotSent();
        return 0;
    case kFlashOutbox:
        if (CSmsService* service = Service()) {
            CBaseService* phone =
                CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
            if (phone != nullptr && phone->isnclass(L"CPhoneService"))
                static_cast<CPhoneService*>(phone)->FlashingIcon(service, CSmsService::kOutboxIcon,
                                                                 wParam != 0);
        }
        return 0;
    case kMemoryFull:
        if (CSmsService* service = Service())
            service->ShowMemoryFull(wParam != 0);
        return 0;
    case kFolderLoaded:
        TakeFolder(*reinterpret_cast<FolderContents*>(lParam), wParam != 0);
        return 0;
    default:
        return CFormView::WindowProc(message, wParam, lParam);
    }
}

void CSmsDlg::OnTimer(UINT_PTR id) {
    if (id == kSendTimer) {
        // Windows timers repeat, so each is killed to make it fire once. For the notice below this
        // must come before the message box, whose own message loop would otherwise deliver the
        // timer again.
        KillTimer(kSendTimer);
        StartSmsSend();
    } else if (id == kNotSentTimer) {
        KillTimer(kNotSentTimer);
        if (CAppManager* context = CAppManager::GetAppManager())
            context->MessageBoxW(
                SmsTranslate(L"Message could not be sent and is placed in the Not Sent folder."),
                MB_OK, kBlankCaption);
    }
}

void CSmsDlg::OnSmsSyncFinished() {
    // The device reference taken by StartSync is kept while a send follows and released in
    // OnSmsSendFinished; with no send to follow it is released here.
    if (m_bSendAfterSync) {
        m_bSendAfterSync = false;
        StartSmsSend();
    } else {
        m_device = Ptr<CGSMDevice>();
    }
}

void CSmsDlg::OnSmsSendFinished() {
    m_device = Ptr<CGSMDevice>();
}

// ---- sending and synchronising ---------------------------------------------------------------

void CSmsDlg::StartSmsSend() {
    SmsTrace().Output(TRACE_INFO, L"Start sending sms from out box\n");
    // The session is fetched when the thread starts, and a running thread keeps the one it has.
    // The event is set in both cases, to wake a waiting thread or to give a new one its first
    // round.
    if (!m_outboxThread.IsRunning()) {
        m_outboxThread.SetSession(Session());
        m_outboxThread.SetSendEvent(m_hSendEvent);
        m_outboxThread.Begin(m_hWnd, 0, THREAD_PRIORITY_NORMAL);
    }
    SmsTrace().Output(TRACE_INFO, L"SetEvent m_SmsSendEvent\n");
    SetEvent(m_hSendEvent);
}

void CSmsDlg::StopSmsSend() {
    m_device = Ptr<CGSMDevice>();
    // Kills a pending retry, which would otherwise start the outbox thread again.
    if (m_hWnd)
        KillTimer(kSendTimer);
    if (m_outboxThread.IsRunning())
        m_outboxThread.Kill();
}

void CSmsDlg::StartSmsSendTimer(UINT milliseconds) {
    SmsTrace().Output(TRACE_INFO, L"StartSmsSendTimer()\n");
    if (m_hWnd)
        SetTimer(kSendTimer, milliseconds);
}

void CSmsDlg::MoveToNotSent() {
    // Setting a timer that is already pending restarts it, so several messages moved within
    // kNotSentDelay lead to one message box.
    if (m_hWnd)
        SetTimer(kNotSentTimer, kNotSentDelay);
}

bool CSmsDlg::IsBusy() const {
    return (m_pSyncThread && m_pSyncThread->IsRunning()) || m_outboxThread.IsBusy();
}

void CSmsDlg::StartSync(bool sync, bool send) {
    // The flag is set before the sync starts, and OnSmsSyncFinished reads it to start the send. If
    // a sync is already running no second one starts, and the flag makes the send follow that one.
    // A busy outbox thread needs no further request.
    if (send && !m_outboxThread.IsBusy())
        m_bSendAfterSync = true;
    if (sync && send)
        if (CGSMSession* session = Session())
            m_device = session->GetDevicePtr();
    if (sync && m_pSyncThread && !m_pSyncThread->IsRunning())
        m_pSyncThread->Start();
}

void CSmsDlg::StopSync() {
    if (m_pSyncThread && m_pSyncThread->IsRunning())
        m_pSyncThread->Stop();
}

void CSmsDlg::StartSmsInit() {
    SmsTrace().Output(TRACE_INFO, L"StartSmsInit\n");
    if (!m_initThread.IsRunning())
        m_initThread.Begin(m_hWnd, 0, THREAD_PRIORITY_NORMAL);
}

void CSmsDlg::StopSmsInit() {
    if (m_initThread.IsRunning())
        m_initThread.Kill();
}

// ---- user folders ----------------------------------------------------------------------------

void CSmsDlg::UpdateFolders() {
    CSmsService* service = Service();
    SmsPreferences* preferences = service ? service->GetPreferences() : nullptr;
    if (preferences == nullptr || !m_bBuilt)
        return;
    // Folders are matched by id, so a changed name is a rename that keeps the folder and its
    // messages. Missing folders are created first, then those no longer in the preferences are
    // deleted.
    for (const SmsPreferences::Folder& wanted : preferences->m_folders) {
        CSmsSubItemFolder* existing = nullptr;
        for (auto& folder : m_userFolders)
            if (folder->m_nFolderId == wanted.id)
                existing = folder.get();
        if (existing == nullptr)
            CreateSubItemFolder(wanted.name, wanted.id);
        else if (existing->m_strName != wanted.name)
            RenameSubItemFolder(existing, wanted.name);
    }
    // Runs backwards because deleting shifts later entries down: after removing index 1 of three,
    // the old index 2 becomes 1, but it has been checked already. The index is signed so that the
    // loop can end at -1.
    for (int index = static_cast<int>(m_userFolders.size()) - 1; index >= 0; --index) {
        CSmsSubItemFolder* folder = m_userFolders[static_cast<size_t>(index)].get();
        const bool kept = std::any_of(preferences->m_folders.begin(), preferences->m_folders.end(),
                                      [&](const auto& f) { return f.id == folder->m_nFolderId; });
        if (!kept)
            DeleteSubItemFolder(folder, index);
    }
}

void CSmsDlg::CreateSubItemFolder(const CString& name, WORD id) {
    CSmsSubItemFolder* folder = NewUserFolder(name, id);
    m_root.AddSubItemFolder(folder);
    if (CBoxDlg* box = GetBox())
        box->AddSubItemFolder(folder, &m_root);
    const int row = m_chooser.InsertItem(m_chooser.GetItemCount(), name, kUserFolderImage);
    m_chooser.SetItemData(row, id);
}

// The box, the chooser and the root each drop the folder while it still exists; erasing it from
// m_userFolders then destroys it, and the pointer must not be used after that.
void CSmsDlg::DeleteSubItemFolder(CSmsSubItemFolder* folder, int index) {
    if (CBoxDlg* box = GetBox())
        box->DeleteSubItemFolder(folder);
    for (int row = 0; row < m_chooser.GetItemCount(); ++row) {
        if (m_chooser.GetItemData(row) == folder->m_nFolderId) {
            m_chooser.DeleteItem(row);
            break;
        }
    }
    folder->DeleteAllItems();
    for (int i = 0; i < m_root.m_subFolders.GetSize(); ++i) {
        if (m_root.m_subFolders[i] == folder) {
            m_root.m_subFolders.RemoveAt(i);
            break;
        }
    }
    // Erases only if the index still points to this folder, so a mismatched index cannot destroy
    // another one.
    if (index >= 0 && index < static_cast<int>(m_userFolders.size()) &&
        m_userFolders[static_cast<size_t>(index)].get() == folder)
        m_userFolders.erase(m_userFolders.begin() + index);
    // Comes last, so that the root's merged rows are made from the remaining folders.
    m_root.Merge();
}

void CSmsDlg::RenameSubItemFolder(CSmsSubItemFolder* folder, const CString& name) {
    folder->m_strName = name;
    if (CBoxDlg* box = GetBox())
        box->RenameSubItemFolder(folder, name);
    // The row is found by id, as names need not be unique and the stored name has already changed.
    for (int row = 0; row < m_chooser.GetItemCount(); ++row)
        if (m_chooser.GetItemData(row) == folder->m_nFolderId)
            m_chooser.SetItemText(row, 0, name);
}
