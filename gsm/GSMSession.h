#pragma once

// The session bound to the AT device: it receives the device's notifications through the
// thread switcher and drives the call state machine from them, logs the device on, and offers
// the call, volume, DTMF and SMS operations to the plug-ins. The order of the virtual operations
// continues that of CSessionBase and is part of the same contract.

#include "gsm/EmsItemManager.h"
#include "gsm/GSMDevice.h"
#include "gsm/SessionBase.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <atomic>
#include <memory>
#include <mutex>

class CBaseEvent;
class COnSecurity;
class CEmsMessage;
class CGSMMonitor;
class CSms;

// The listing filter of "+CMGL=%d": 0 received unread, 1 received read, 4 all.
enum SMS_MESSAGE_STATUS : int {
    SMS_REC_UNREAD = 0,
    SMS_REC_READ = 1,
    SMS_ALL = 4,
};

// -1 device lost or no answer, 0 error answer or nothing listed, 1 not a readable received
// message, 2 message returned.
using GET_SMS_RESULT = int;

// -1 no PIN given, 0 failed, 1 done.
using SESSION_RESULT = int;

// One stored message; the caller frees the record and its message.
struct SMSININFO {
    int index = 0;
    int status = 0;          // 0 received unread, 1 received read
    CSms* message = nullptr; // a CSmsIn or a CSmsStatusReport
};

class CGSMSession : public CSessionBase {
public:
    // Session event codes of message 0x401.
    static constexpr int kCodeCallState = 1;
    static constexpr int kCodeSignalQuality = 2;
    static constexpr int kCodeNewSms = 3;
    static constexpr int kCodeNetworkState = 4;
    static constexpr int kCodeNumber = 5;
    static constexpr int kCodeSendEvent = 6;
    static constexpr int kCodeStatusReport = 7;
    static constexpr int kCodeDataState = 8;
    static constexpr int kCodeGPRSNetworkState = 9;
    static constexpr int kCodePostEvent = 10;
    static constexpr int kCodeCallProgress = 11;
    // The logon's security question (PIN, PUK) waiting for the user-interface thread.
    static constexpr int kCodeSecurityQuestion = 12;
    // The switcher timer of the hang-up after a busy signal.
    static constexpr int kHangupTimerId = 10;

    CGSMSession();

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~CGSMSession() override;

    using CSessionBase::Call;
    using CSessionBase::Logon;
    using CSessionBase::OnCalling;

    void Logoff() override;
    bool Call(const CString& name, const CString& number) override;
    bool Hangup() override;
    bool Answer() override;
    CString TranslateNumber(const CString& number) override;
    void EventHandler(int code, DWORD_PTR value) override;
    void TimerEventHandler(int id) override;
    void OnCalling() override;
    void OnCalling(const CString& number) override;
    void OnConnectionLost() override;
    void OnNetworkStatus(bool online) override;
    bool MakeCall(CString number) override;

    virtual bool Logon(void* ignored);
    virtual void AbortLogon();
    virtual bool SendSMS(const CString& number, const CString& text);
    virtual bool SendSMS(const CString& pdu, int length);
    virtual bool SendEms(CEmsMessage& message);
    virtual bool ListReceivedSMSMessages(SMS_MESSAGE_STATUS status, const CString& store,
                                         CArray<SMSININFO*, SMSININFO*>& result);
    virtual GET_SMS_RESULT GetReceivedSMS(int index, SMSININFO** out);
    virtual Ptr<CGSMDevice> GetDevicePtr();
    virtual bool IsDevice();
    virtual bool SetDeviceBehaviour();
    // The handlers of posted payloads borrow them: EventHandler owns and frees each one.
    virtual void OnCallStateChange(CALLSTATE* callState);
    virtual void OnStateChangeEvent(int state);
    virtual void OnDataStateChangeEvent(int connected);
    virtual void OnNewNumberEvent();
    virtual void OnNotifyServiceEvent(CBaseEvent* event);
    virtual void OnSignalQualityChangeEvent(int quality);
    virtual void OnNewSMS(CString* text);
    virtual void OnSMSStatusReport(CString* text);
    virtual void OnNetworkStateChangeEvent(int state);
    virtual void OnGPRSNetworkStateChangeEvent(int state);
    virtual void OnHangupTimer();

    // Delivers the event on the user-interface thread: posted (heap event, the receiver
    // deletes it) or sent (the caller waits, then frees it).
    void NotifyEvent(CBaseEvent* event, bool post);
    void StartHangupTimer(int seconds);
    void DeviceInitDone();
    HANDLE GetDeviceInitSyncHandle() const { return m_hDeviceInitEvent; }
    CString GetPrefix();
    CString GetNetworkName() const { return m_strNetworkName; }
    int GetNetworkMode() const { return m_nNetworkMode; }
    CEmsItemManager& GetEmsItemManager() { return m_emsItemManager; }
    int GetCurrentCallId() const { return m_nCurrentCallId; }

    // Posting helpers of the monitor (codes 2, 4 and 9).
    void NotifySignalQualityChange(int quality);
    void NotifyNetworkStateChange(NETWORKSTATE state);
    void NotifyGPRSNetworkStateChange(GPRSNETWORKSTATE state);
    CString UpdateNetworkName(const CString& suffix);
    bool UpdateGPRSState();

    // PIN lock management and device information.
    bool IsPINCodeRequired();
    SESSION_RESULT RequirePINCode(bool enable);
    SESSION_RESULT ChangePINCode(const CString& newPin);
    CString GetManufacturer();
    CString GetModel();
    CString GetRevision();
    CString GetImei();

    // Calls, volume and DTMF.
    CString StripNumber(const CString& number);
    void Multiparty(int n);
    // The phone rang while the port was given to a data call (the port switch told the phone
    // window): at the next logon a caller who gave up meanwhile is reported as missed.
    void NoteRingWhileAway() { m_bRangWhileAway = true; }

    // Tones asked for while the far end's answer is not known yet are kept and sent, in order,
    // once the call is connected; a call that ends unanswered drops them.
    void SendDtmf(const CString& digits);
    void GetVolumeRange(int& minimum, int& maximum);
    int GetVolume();
    bool SetVolume(int percent);

    // Message stores and deletion.
    bool DeleteSMS(const CString& store, int index);
    bool DeleteSMSInPrefMesStore(int index);
    CString GetPrefMessageStorage();
    CString GetSupportedMessageStorage();
    CString SetPrefMessageStorage(const CString& store);
    // Held from choosing a message store until the read, listing or deletion in it is done:
    // the event thread and the SMS synchronisation both switch stores, and an index used
    // after the other switched would read or delete a message of another store.
    std::unique_lock<std::recursive_mutex> LockMessageStore() {
        return std::unique_lock<std::recursive_mutex>(m_messageStoreLock);
    }

    // The text in double quotes for an AT argument, with '"' and '\\' written as the hex
    // escapes "\\22" and "\\5C", so a name or PIN cannot end the argument.
    static CString QuoteArgument(const CString& text);

protected:
    bool InitDevice(Ptr<CGSMDevice> device);
    bool PinRequest();
    bool InitStep2();
    bool InitDeviceSMS(Ptr<CGSMDevice> device);
    bool RouteMessagesDirect(Ptr<CGSMDevice> device);
    bool ShowErrorMsg(const CString& command, const CString& text);
    // The answer of an identification question: its one line, or its lines joined.
    CString DeviceAnswer(const wchar_t* command, bool joined);

    // Sets the status to 5 and raises "logon failed" (COnDeviceStatus 3, 0), posted or sent.
    void FailLogon(bool post);
    // The abort exits of Logon: trace, clear the flag, false.
    bool AbortExit(int line);
    // Asks the services the logon's security question on the user-interface thread and waits
    // for the answer; false when the logon is aborted first: the question then counts as
    // cancelled, whatever its prompt gives later.
    bool AskSecurity(COnSecurity& question);
    // The user-interface side of kCodeSecurityQuestion.
    void AnswerSecurityQuestion();
    // Calls `use` on the monitor, if there is one, under m_monitorLock: the logon thread and
    // the user-interface thread both reach the monitor, and either may stop it meanwhile.
    // `use` only flags, wakes or posts; it never waits.
    template <typename Use> void UseMonitor(Use&& use) {
        std::scoped_lock guard(m_monitorLock);
        if (m_monitor != nullptr)
            use(*m_monitor);
    }
    std::mutex m_monitorLock;
    CGSMMonitor* m_monitor = nullptr; // the on-line session's, null otherwise; m_monitorLock
    HANDLE m_hDeviceInitEvent = nullptr;
    CEmsItemManager m_emsItemManager;
    CString m_strNetworkName;
    std::atomic<bool> m_bAbort{false}; // set from the user-interface thread while Logon runs
    HANDLE m_hAbortEvent = nullptr;    // set with m_bAbort, so a waiting question ends
    struct SecurityQuestion;
    std::mutex m_questionLock;
    std::recursive_mutex m_messageStoreLock;
    // Shared with the user-interface thread's answer, which may outlive the logon's wait.
    std::shared_ptr<SecurityQuestion> m_pQuestion;
    int m_nNetworkMode = -1;
    int m_nCurrentCallId = 1;

    void ReportRingWhileAway();

private:
    void SendTones(const CString& tones);
    void SendPendingDtmf();
    void DropPendingDtmf();
    // Held while tones are kept or sent, so kept tones always go out before later ones.
    std::mutex m_dtmfLock;
    CString m_pendingDtmf; // guarded by m_dtmfLock
    std::atomic<bool> m_bRangWhileAway{false};
};
