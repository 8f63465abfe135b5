#pragma once

// The keypad plug-in's service: owns the keypad view, follows the calls to start and stop the
// DTMF sender, and takes typed characters from the keyboard.

#include "framework/BaseService.h"
#include "framework/Translator.h"

class CKeypadDlg;

class CKeypadService : public CBaseService {
public:
    static constexpr int kDialpadAction = 1;
    static constexpr int kMaxFileNameLength = 200;
    // COnDeviceStatus state that ends a call without a hang-up event.
    static constexpr int kDeviceStatusCallEnded = 1;

    CKeypadService();
    ~CKeypadService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CString GetTooltip() override;

    PRIO OnCallPrio(COnCall& event) override;
    void OnCall(COnCall& event) override;
    PRIO OnAnswerPrio(COnAnswer& event) override;
    void OnAnswer(COnAnswer& event) override;
    PRIO OnHangupPrio(COnHangup& event) override;
    void OnHangup(COnHangup& event) override;
    PRIO OnDeviceStatusPrio(COnDeviceStatus& event) override;
    void OnDeviceStatus(COnDeviceStatus& event) override;
    PRIO OnDeviceDisconnectPrio(COnDeviceDisconnect& event) override;
    void OnDeviceDisconnect(COnDeviceDisconnect& event) override;
    PRIO OnSettingsOpenPrio(COnSettingsOpen& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    PRIO OnSkinReloadPrio(COnSkinReload& event) override;
    void OnSkinReload(COnSkinReload& event) override;
    PRIO OnKeyboardEventPrio(COnKeyboardEvent& event) override;
    void OnKeyboardEvent(COnKeyboardEvent& event) override;
    void OnUserAction(int actionId) override;

    // Null once the view's window has gone.
    CKeypadDlg* GetKeypad() const { return m_pDlg; }
    bool IsInCall() const { return m_bInCall; }
    // The view tells its service that it is being deleted.
    void ViewGone(CKeypadDlg* view);

private:
    CKeypadDlg* m_pDlg = nullptr; // also the base's view; deletes itself with its window
    bool m_bInCall = false;
};

CServiceTranslator& KeypadTranslator();
