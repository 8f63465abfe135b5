#pragma once

// The phone plug-in's service: owns the phone window, creates the session registry and the GSM
// preferences for the whole process, and turns framework and GSM events into what the phone
// display shows. Other plug-ins find it as "CPhoneService" and call the icon and display
// operations below; they link this library, so the host's loaded copy is the one they reach.

#include "gsm/GsmBaseService.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/gdi/Gdi.h"

#include <memory>

class CDialog;
class CDisplayHelper;
class CPhoneDlg;
class CSessionManager;
class GSMPreferences;
class PhoneDisplay;
class PhonePreferences;
class WavPlayThreadEx;

class CPhoneService : public CGsmBaseService {
public:
    // What GetDeviceType answers (2 is never produced).
    enum DEVICETYPE {
        DEVICETYPE_BLUETOOTH = 0,
        DEVICETYPE_IRDA = 1,
        DEVICETYPE_OTHER = 3,
    };

    // Window message the port control panel posts after the phone's port changed.
    static constexpr int kPortChangedMessage = 3025;
    // The longest wait message 3025 may ask for.
    static constexpr UINT kMaxPortChangeWaitMs = 10000;

    CPhoneService();
    ~CPhoneService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CView* GetView() override;

    PRIO OnCallPrio(COnCall& event) override;
    PRIO OnNumberPrio(COnNumber& event) override;
    PRIO OnAnswerPrio(COnAnswer& event) override;
    PRIO OnHangupPrio(COnHangup& event) override;
    PRIO OnNetworkStatusPrio(COnNetworkStatus& event) override;
    PRIO OnGPRSNetworkStatusPrio(COnGPRSNetworkStatus& event) override;
    PRIO OnDeviceStatusPrio(COnDeviceStatus& event) override;
    PRIO OnSignalQualityPrio(COnSignalQuality& event) override;
    PRIO OnSettingsOpenPrio(COnSettingsOpen& event) override;
    PRIO OnSettingsChangePrio(COnSettingsChange& event) override;
    PRIO OnSecurityPrio(COnSecurity& event) override;
    PRIO OnSkinReloadPrio(COnSkinReload& event) override;
    PRIO OnFrameworkPrio(COnFramework& event) override;
    PRIO OnDeviceInitPrio(COnDeviceInit& event) override;
    PRIO OnDeviceDisconnectPrio(COnDeviceDisconnect& event) override;

    void OnCall(COnCall& event) override;
    void OnNumber(COnNumber& event) override;
    void OnAnswer(COnAnswer& event) override;
    void OnHangup(COnHangup& event) override;
    void OnSignalQuality(COnSignalQuality& event) override;
    void OnDeviceDisconnect(COnDeviceDisconnect& event) override;
    void OnNetworkStatus(COnNetworkStatus& event) override;
    void OnGPRSNetworkStatus(COnGPRSNetworkStatus& event) override;
    void OnDeviceStatus(COnDeviceStatus& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    void OnSettingsChange(COnSettingsChange& event) override;
    void OnUserAction(int actionId) override;
    void OnSecurity(COnSecurity& event) override;
    void OnSkinReload(COnSkinReload& event) override;
    void OnFramework(COnFramework& event) override;
    void OnDeviceInit(COnDeviceInit& event) override;
    void OnMessage(int message, UINT wParam, LPARAM lParam) override;

    // For other plug-ins: icons of their own (a tap reaches the owner's OnUiIconClick), the
    // display's messages and the display helper.
    void ShowIcon(CBaseService* owner, UINT id, CString section, int position, bool flashing);
    void HideIcon(CBaseService* owner, UINT id);
    void FlashingIcon(CBaseService* owner, UINT id, bool flashing);
    // Null until the phone window exists.
    PhoneDisplay* GetDisplay();
    CDisplayHelper* GetDisplayHelper();
    void UpdateDisplay();
    void SetTempRingTone(const CString& file);
    void InitPhone();
    void ClosePhone();
    void ShowTipsDialog();
    // Ends an open PIN or PUK prompt as cancelled: the logon that asked is being stopped.
    void CancelSecurityPrompt();

    DEVICETYPE GetDeviceType();
    void ToggleDebug();
    void SetSignalQualityIcons(short bars);
    void SetGprsStatusIcons(bool attached);
    void AddDeviceIcon(bool flashing);
    void FlashingDeviceIcon(bool flashing);
    void RemoveDeviceIcon();

    // Signal bars 0-7 from a +CSQ RSSI figure (99 unknown gives 0).
    static short SignalBars(int quality);
    // The navigation-bar bitmap of a bar count, 0 for none (bars 1, or outside 0-7).
    static UINT NavbarBitmapId(short bars, bool gprs);

    PhonePreferences* GetPhonePreferences() const { return m_pPhonePreferences; }
    CPhoneDlg* GetPhoneDlg() const { return m_pDlg; }
    // Ends the 3025 wait early (the phone window's timer).
    void FinishPortChange();
    // The phone window's timer while the port is taken by a holder that had not named itself:
    // shows the name once it is there; false when there is nothing more to ask.
    bool RecheckPortHolder();

private:
    void AddTaskbarIcon(bool registered);
    void RemoveTaskbarIcon();
    void SetNavbarIcon(short bars, bool gprs);
    void RefreshNavbarIcon();
    void MoveNavbarIcon();
    CString pref_hangupname();
    void StopRing();
    bool IsOnlineSession();
    void SetBase(const CString& l1, const CString& l2);
    // Shows who holds the taken port; false while a holder of the data or extra channel has
    // given no name. With `onlyNamed` the strip changes only once it has.
    bool ShowPortHolder(bool onlyNamed);

    CPhoneDlg* m_pDlg = nullptr;          // owned; also the service's view
    CDialog* m_pSecurityPrompt = nullptr; // the PIN or PUK prompt while it is open
    std::unique_ptr<CSessionManager> m_sessionManager;
    PhonePreferences* m_pPhonePreferences = nullptr; // the service manager's
    GSMPreferences* m_pGsmPreferences = nullptr;     // the service manager's
    bool m_bNetworkNamePending = false;
    bool m_bGprsRefreshPending = false;
    CString m_strLastNetworkName;
    bool m_bNavbarIcon = false;
    bool m_bPortTaken = false;
    int m_nPortHolderChecks = 0; // asked again since the port was taken
    bool m_bTaskbarIcon = false;
    HICON m_hTaskbarIcon = nullptr; // shown by the shell until removed
    WavPlayThreadEx* m_pRingThread = nullptr;
};
