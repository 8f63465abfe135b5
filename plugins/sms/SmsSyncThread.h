#pragma once
// Brings the store in line with the received messages the phone holds: every storage is read,
// new messages are handed to the SMS service, messages the user deleted are removed from the
// phone, and records of deleted messages the phone no longer holds are erased, the latter
// only after a complete read.

#include "plugins/sms/SmsMessageStore.h"

#include "gsm/GSMSession.h"
#include "platform/base/String.h"
#include "platform/win/WinThread.h"

#include <atomic>
#include <vector>

#include <set>
#include <string>

class CGSMSession;

// The storage replies of "+CPMS": each read through one reader that fails instead of
// answering 0 for a reply that is not one.
struct SmsStorageStatus {
    CString name;
    int used = 0;
    int total = 0;
};
bool ParseCurrentStorage(const CString& reply, SmsStorageStatus& status);
bool ParseSelectedStorage(const CString& reply, SmsStorageStatus& status);
bool ParseSupportedStorages(const CString& reply, std::vector<CString>& names);

class CSmsSync {
public:
    static constexpr int kMaxLostReads = 5;
    static constexpr DWORD kConnectingPoll = 2000;
    static constexpr DWORD kReadRetryPause = 1000;

    explicit CSmsSync(HANDLE abortEvent);
    ~CSmsSync();

    bool StorageStatus(CGSMSession& session, SmsStorageStatus& status);
    bool SelectStorage(CGSMSession& session, const CString& name, SmsStorageStatus& status);
    bool SupportedStorages(CGSMSession& session, std::vector<CString>& names);
    bool ListStorage(CGSMSession& session, const SmsStorageStatus& storage,
                     std::vector<SMSININFO*>& list);
    bool MergeStorage(CGSMSession& session, const CString& name,
                      const std::vector<SMSININFO*>& list);
    void CleanUpDB(const std::vector<SMSININFO*>& all);
    // Waits while a call is being set up; false when aborted.
    bool WaitWhileConnecting(CGSMSession& session, DWORD poll);

    // A storage the phone called full in its last answer: the phone drops every new message
    // until one is deleted there.
    bool AnyStorageFull() const { return !m_fullStorages.empty(); }

    std::atomic<bool> m_bAbort{false};
    CSmsMessageStore m_store;
    std::atomic<bool> m_bFullScan{false};

private:
    void NoteFullness(const SmsStorageStatus& status);

    HANDLE m_hAbort;
    std::set<std::wstring> m_fullStorages; // the sync thread's
};

class SmsSyncThread : public CWinThread {
public:
    static constexpr UINT kLogOn = 0x465;
    static constexpr DWORD kType16Wait = 8000;
    static constexpr DWORD kType15Wait = 70000;

    // Starts the thread at once.
    explicit SmsSyncThread(HWND view);
    ~SmsSyncThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void Start();
    // Aborts a run and waits for its end, handling sent messages meanwhile.
    void Stop();
    // Ends the thread (after Stop).
    void Quit();
    bool IsRunning() const { return m_bRunning; }
    CSmsSync& Sync() { return m_sync; }
    bool AllOk() const { return m_bAllOk; }

    void OnLogOn();
    void OnDeleteMessage(CString* id);

private:
    // Tells the view whether a storage is full (CSmsDlg::kMemoryFull).
    void ReportMemoryFull();
    void WaitForDevice(CGSMSession& session);
    CGSMSession* Session();

    std::atomic<bool> m_bAllOk{true};
    std::atomic<bool> m_bRunning{false};
    HANDLE m_hAbort; // made before CSmsSync, which waits on it
    CSmsSync m_sync;
    HANDLE m_hDoneEvent = nullptr;
    HANDLE m_hExitEvent = nullptr;
    HANDLE m_hWakeEvent = nullptr;
    HWND m_hView = nullptr;
};
