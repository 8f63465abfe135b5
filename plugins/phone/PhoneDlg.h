#pragma once

// The phone plug-in's view: the skinned strip at the bottom of the screen with the two-line
// display, the icon row, the signal image, the call, hang-up and switch buttons, the volume
// controls and the profile list. It owns the GSM session (on-line or off-line by profile),
// the device initialisation thread and the start-up thread, and carries out the user's phone
// actions.

#include "plugins/phone/DeviceInitThread.h"
#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/IconRow.h"

#include "outside/facadel/NavbarIcon.h"
#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinDropList.h"
#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinSlider.h"
#include "outside/wkf/SkinStatic.h"

#include "platform/ui/FrameWnd.h"

#include <memory>

class CSessionBase;
class CPhoneService;
class PhoneDisplay;

class CPhoneDlg : public CFormView {
    DECLARE_DYNAMIC(CPhoneDlg)
public:
    static constexpr const wchar_t* kSection = L"Phone";
    // Control ids of the skin section.
    static constexpr UINT kSkinWindowId = 100;
    static constexpr UINT kCallButtonId = 110;
    static constexpr UINT kHangupButtonId = 111;
    static constexpr UINT kSwitchButtonId = 112;
    static constexpr UINT kLine1Id = 120;
    static constexpr UINT kLine2Id = 121;
    static constexpr UINT kProfileListId = 130;
    static constexpr UINT kSliderId = 131;
    static constexpr UINT kSignalImageId = 133;
    static constexpr UINT kVolumeDownId = 200;
    static constexpr UINT kVolumeUpId = 201;
    // The profile items: profile index = id - kFirstProfileItem; 1305 is Passive.
    static constexpr UINT kFirstProfileItem = 1300;
    static constexpr UINT kPassiveProfileItem = 1305;
    static constexpr UINT kLastProfileCommand = 1350;
    static constexpr UINT kDisplayTimerId = 6;
    // The 3025 wait of the phone service, on this window so the window stays responsive.
    static constexpr UINT kPortChangeTimerId = 7;
    // Asks again who holds a taken port while the holder has not named itself.
    static constexpr UINT kPortHolderTimerId = 8;
    static constexpr UINT kVolumeMessage = 0x432;
    static constexpr UINT kSwitchToPassiveMessage = 0x5F5;
    static constexpr UINT kBringToFrontMessage = 0x4D2;
    static constexpr UINT kRingMessage = 2025;
    // A device status raised on another thread, handed to this window's thread (wParam state,
    // lParam reason): the display it changes belongs to this thread.
    static constexpr UINT kDeviceStatusMessage = 0x5F7;
    static constexpr int kVolumeMessageMs = 2000;

    explicit CPhoneDlg(CPhoneService* service);
    ~CPhoneDlg() override;

    void OnInitialUpdate() override;

    // Operations of the phone service.
    void CallOrAnswer();
    void Hangup();
    void AnswerOrHangup();
    void VolumeStep(int delta);       // the buttons: by 10, with the "Volume" message
    void VolumeSliderStep(int delta); // user actions 4 and 5: the slider by 20
    void StartDeviceInit(bool fullLogon);
    void Disconnect();
    void StartWhenConfigured();
    void ReadSkin();
    void VolumeOnDeviceInit();
    void KillDeviceInit();
    void StartStartupThread();
    // The session replaced for the profile; start starts the device initialisation.
    void SetSession(bool start);
    void SelectProfile(UINT item);

    CDisplayHelper& GetDisplayHelper() { return m_helper; }
    PhoneDisplay* GetDisplay() const { return m_display.get(); }
    CNavbarIcon& GetNavbarIcon() { return m_navbar; }
    CSkinImage& GetSignalImage() { return m_signal; }
    CIconRow& GetIconRow() { return m_iconRow; }
    CDeviceInitThread& GetDeviceInitThread() { return m_deviceInit; }
    int GetCurrentProfile() const { return m_nCurrentProfile; }
    UINT GetSelectedProfileItem() const { return m_profiles.GetSelected(); }
    CSessionBase* GetSession() const { return m_pSession; }
    // Removes and deletes the navigation-bar bitmap.
    void RemoveNavbarBitmap();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    LRESULT OnVolumeMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartupDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeviceInitProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeviceInitBaseMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnSwitchToPassive(WPARAM wParam, LPARAM lParam);
    LRESULT OnBringToFront(WPARAM wParam, LPARAM lParam);
    LRESULT OnRingMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeviceStatusMessage(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void DisableVolume(bool atTop);
    void SetVolume(int volume);
    void ChangeProfile(int profile);
    void StopStartupThread();
    void DeleteSession();
    void DeliverPendingSessionEvents();

    CPhoneService* m_pService = nullptr;
    CDisplayHelper m_helper;
    int m_nVolumeMessageId = 0;
    std::unique_ptr<PhoneDisplay> m_display;
    CSessionBase* m_pSession = nullptr; // registered as session 0; deleted by this window
    CSkinWindow m_skinWindow;
    CSkinButton m_callButton;
    CSkinButton m_hangupButton;
    CSkinButton m_switchButton;
    CSkinStatic m_line1;
    CSkinStatic m_line2;
    CSkinImage m_signal;
    CSkinButton m_volumeDown;
    CSkinButton m_volumeUp;
    CSkinSlider m_slider;
    CSkinDropList m_profiles;
    CIconRow m_iconRow;
    CNavbarIcon m_navbar;
    int m_nCurrentProfile = 0;
    bool m_bMayRecall = false;
    CDeviceInitThread m_deviceInit;
    HANDLE m_hStartEvent = nullptr;
    std::unique_ptr<CStartupThread> m_startup;
};
