#pragma once
// The SMS plug-in's service: turns the GSM events into store records (a message to send is
// queued in the Outbox part by part, a part sent becomes a Sent SMS record, a received message
// or status report a Received SMS record), keeps the new-message notice on the phone display,
// and starts and stops the view's sending and synchronisation.

#include "plugins/sms/SmsMessageStore.h"

#include "gsm/GsmBaseService.h"

#include <atomic>
#include <mutex>

class CSmsDlg;
class SmsPreferences;

class CSmsService : public CGsmBaseService {
public:
    static constexpr UINT kNewSmsIcon = 18028;
    static constexpr UINT kOutboxIcon = 18046;
    static constexpr int kToneVolumeStep = 13107;
    static constexpr int kSyncAndSend = 3026;
    static constexpr int kSendAfterSync = 3028;
    static constexpr int kSyncOnly = 3029;

    CSmsService();
    ~CSmsService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;
    CString GetTooltip() override;

    PRIO OnDeviceStatusPrio(COnDeviceStatus&) override { return 3; }
    PRIO OnNetworkStatusPrio(COnNetworkStatus&) override { return 2; }
    PRIO OnSettingsOpenPrio(COnSettingsOpen&) override { return 2; }
    PRIO OnSettingsChangePrio(COnSettingsChange&) override { return 2; }
    PRIO OnDeviceInitPrio(COnDeviceInit&) override { return 2; }
    PRIO OnDeviceDisconnectPrio(COnDeviceDisconnect&) override { return 2; }
    PRIO OnFrameworkPrio(COnFramework&) override { return 2; }
    PRIO OnUiIconClickPrio(COnUiIconClick&) override { return 2; }
    PRIO OnSmsSendPrio(COnSmsSend&) override { return 2; }
    PRIO OnSmsSentPrio(COnSmsSent&) override { return 2; }
    PRIO OnSmsReceivePrio(COnSmsReceive&) override { return 2; }

    void OnNetworkStatus(COnNetworkStatus& event) override;
    void OnDeviceStatus(COnDeviceStatus& event) override;
    void OnDeviceInit(COnDeviceInit& event) override;
    void OnDeviceDisconnect(COnDeviceDisconnect& event) override;
    void OnFramework(COnFramework& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    void OnSettingsChange(COnSettingsChange& event) override;
    void OnUiIconClick(COnUiIconClick& event) override;
    void OnSmsSend(COnSmsSend& event) override;
    void OnSmsSent(COnSmsSent& event) override;
    void OnSmsReceive(COnSmsReceive& event) override;
    void OnMessage(int message, UINT wParam, LPARAM lParam) override;

    void Stop();
    bool IsBusy() const;
    void ShowNotice(const CString& sender);
    void ClearNotice();
    // On the phone strip until a deletion frees a slot: the phone drops new messages.
    void ShowMemoryFull(bool full);
    // A received message the store refused: it stays on the phone (or, delivered directly,
    // unacknowledged) and comes again.
    void ShowNotStored(const CString& sender);
    // That notice is queued on the phone strip (another message may stand in front of it).
    bool NotStoredShown() const;

    CSmsDlg* GetDialogue() const;
    CSmsMessageStore& GetStore() { return m_store; }
    SmsPreferences* GetPreferences() const { return m_pPreferences; }
    int GetNoticeCount() const { return m_nNoticeCount; }

private:
    void PlayMessageTone();

    CSmsMessageStore m_store;
    SmsPreferences* m_pPreferences = nullptr; // the service manager's
    int m_nNoticeId = 0;
    int m_nNoticeCount = 0;
    int m_nMemoryFullId = 0;
    int m_nNotStoredId = 0;
};
