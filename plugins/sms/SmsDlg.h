#pragma once
// The SMS plug-in's view: it shows no window of its own but builds the SMS folders on the
// box view, creates the detail displays and the destination chooser, owns the outbox,
// synchronisation and folder-loading threads and receives their finish messages.

#include "plugins/sms/SmsFolders.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/SmsOutboxThread.h"

#include "framework/WorkerThread.h"
#include "gsm/GSMDevice.h"
#include "platform/controls/ListCtrl.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/FrameWnd.h"

#include <atomic>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class CBoxDlg;
class CSmsDisplay;
class CSmsDlg;
class SmsSyncThread;

class CSmsInitThread : public CWorkerThread {
public:
    CSmsInitThread();
    ~CSmsInitThread() override;
    unsigned int Work() override;
    void SetView(CSmsDlg* view) { m_pView = view; }
    using CWorkerThread::Stop;

private:
    CSmsDlg* m_pView = nullptr;
};

class CSmsDlg : public CFormView, public CSmsStoreObserver {
public:
    static constexpr UINT IDD = 180;
    static constexpr UINT kChooserId = 18064;
    static constexpr UINT kDetailId = 18050;
    static constexpr UINT kOutboxDetailId = 18051;
    static constexpr UINT kNotSentDetailId = 18073;
    // Messages of the threads.
    static constexpr UINT kFailedToSendAll = 0x658;
    static constexpr UINT kSyncFinished = 0x659;
    static constexpr UINT kSendFinished = 0x65A;
    // Our own hand-overs to this (user-interface) thread.
    static constexpr UINT kStoreNotice = 0x65B;   // sent: a store change
    static constexpr UINT kMoveToNotSent = 0x65C; // posted by the outbox thread
    static constexpr UINT kFlashOutbox = 0x65D;   // posted: wParam on/off
    static constexpr UINT kMemoryFull = 0x65F;    // posted by the sync thread: wParam 1 full
    static constexpr UINT kFolderLoaded = 0x65E;  // sent by the init thread; wParam 1: the last
    // The first rows of each folder are read before the rest, so that a folder shows at once.
    static constexpr size_t kFirstRows = 16;
    static constexpr size_t kFirstRecords = 400;
    static constexpr UINT_PTR kSendTimer = 2;
    static constexpr UINT_PTR kNotSentTimer = 3;
    static constexpr UINT kNotSentDelay = 1000;
    static constexpr UINT kRetryDelay = 30000;

    explicit CSmsDlg(CSmsMessageStore* store);
    ~CSmsDlg() override;

    void OnInitialUpdate() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void StartSmsSend();
    void StopSmsSend();
    void StartSmsSendTimer(UINT milliseconds);
    void MoveToNotSent();
    void StartSync(bool sync, bool send);
    void StopSync();
    void StartSmsInit();
    void StopSmsInit();
    void UpdateFolders();
    void CreateSubItemFolder(const CString& name, WORD id);
    void DeleteSubItemFolder(CSmsSubItemFolder* folder, int index);
    void RenameSubItemFolder(CSmsSubItemFolder* folder, const CString& name);
    void GetParentFolders(std::vector<CBaseItemFolder*>& folders);
    // The whole stop: threads ended, nothing left running (service stop and exit).
    void Shutdown();
    // The service and its store go before this window does.
    void DetachStore();

    bool IsBusy() const;
    bool HasSyncThread() const { return m_pSyncThread != nullptr; }
    bool m_bSendAfterSync = false;

    CSmsMessageStore* GetStore() const { return m_pStore; }
    CBoxDlg* GetBox() const;
    CSmsRootItemFolder* GetRoot() { return &m_root; }
    COutSmsItemFolder* GetOutbox() { return &m_outbox; }
    CSmsNotSentItemFolder* GetNotSent() { return &m_notSent; }
    CSmsSubItemFolder* GetFolder(WORD id);
    std::vector<CSmsSubItemFolder*> AllFolders();
    CListCtrl* GetChooser() { return &m_chooser; }
    CSmsOutboxThread& OutboxThread() { return m_outboxThread; }
    SmsSyncThread* SyncThread() { return m_pSyncThread.get(); }

    // The folders' contents from the store, read off the user-interface thread and handed
    // over (the init thread); the folders take them on this thread: first each folder's
    // newest rows, then all of it.
    void LoadFolders(const volatile bool* abort);
    struct FolderContents {
        WORD folder;
        std::vector<std::unique_ptr<CSmsItem>> items; // newest first
        unsigned long long since = 0;                 // the store changes taken before reading
    };
    // A folder's contents read on the init thread (`rows` 0: all of them).
    std::unique_ptr<FolderContents> ReadFolder(WORD folder, size_t rows, size_t records);
    // The folder takes contents read earlier; a message that changed since keeps its change.
    void TakeFolder(FolderContents& contents, bool last);

    // Store observer: changes reach the folders on this thread only.
    void ItemDeleted(const CString& id, WORD folder) override;
    void ItemRemoved(const CString& id, WORD folder) override;
    void ItemUpdated(const CString& id) override;
    void ItemInserted(const CString& id) override;

private:
    struct StoreNotice {
        int kind;
        CString id;
        WORD folder;
    };
    void HandOver(int kind, const CString& id, WORD folder);
    void ApplyNotice(const StoreNotice& notice);
    void OnTimer(UINT_PTR id);
    void OnSmsSyncFinished();
    void OnSmsSendFinished();
    CSmsSubItemFolder* NewUserFolder(const CString& name, WORD id);

    CSmsMessageStore* m_pStore;
    CFont m_fontSmall;
    CFont m_fontLarge;
    std::unique_ptr<SmsSyncThread> m_pSyncThread;
    CSmsOutboxThread m_outboxThread;
    CListCtrl m_chooser;
    CImageList m_chooserImages;
    CFont m_chooserFont;
    std::unique_ptr<CSmsDisplay> m_pDetail;
    std::unique_ptr<CSmsDisplay> m_pOutboxDetail;
    std::unique_ptr<CSmsDisplay> m_pNotSentDetail;
    CSmsRootItemFolder m_root;
    CSmsSentItemFolder m_sent;
    CSmsReceivedItemFolder m_received;
    COutSmsItemFolder m_outbox;
    CSmsNotSentItemFolder m_notSent;
    std::vector<std::unique_ptr<CSmsSubItemFolder>> m_userFolders;
    HANDLE m_hSendEvent = nullptr;
    CSmsInitThread m_initThread;
    Ptr<CGSMDevice> m_device;
    DWORD m_uiThread = 0;
    bool m_bBuilt = false;
    // The store's changes as they reached the folders, numbered: contents read on the init
    // thread miss those after their number (the list is this thread's).
    std::atomic<unsigned long long> m_nChanges{0};
    std::deque<std::pair<unsigned long long, CString>> m_changes;
};
