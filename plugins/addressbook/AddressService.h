#pragma once

// The address book's service: owns the view, registers the address settings, turns numbers
// into names for every other plug-in, and starts or stops the SIM reader as the device comes
// and goes or the "ReadSim" setting changes.

#include "framework/BaseService.h"

class AddressPreferences;
class CAddressDlg;

class CAddressService : public CBaseService {
public:
    static constexpr int kUserActionAddressBook = 1;

    CAddressService();
    ~CAddressService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CString GetTooltip() override;
    CMenu* ActivateServiceMenu() override;
    void Activate() override;
    void Deactivate() override;

    PRIO OnDeviceStatusPrio(COnDeviceStatus& event) override;
    void OnDeviceStatus(COnDeviceStatus& event) override;
    PRIO OnSettingsOpenPrio(COnSettingsOpen& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    PRIO OnSettingsChangePrio(COnSettingsChange& event) override;
    void OnSettingsChange(COnSettingsChange& event) override;
    PRIO OnResolveNumberPrio(COnResolveNumber& event) override;
    void OnResolveNumber(COnResolveNumber& event) override;
    PRIO OnDeviceInitPrio(COnDeviceInit& event) override;
    void OnDeviceInit(COnDeviceInit& event) override;
    PRIO OnDeviceDisconnectPrio(COnDeviceDisconnect& event) override;
    void OnDeviceDisconnect(COnDeviceDisconnect& event) override;
    PRIO OnSkinReloadPrio(COnSkinReload& event) override;
    void OnSkinReload(COnSkinReload& event) override;
    void OnUserAction(int actionId) override;

    bool IsSimReaderStarted() const { return simReaderStarted; }
    AddressPreferences* GetPreferences() const { return preferences; }

private:
    CAddressDlg* View() const;
    void LoadToolBitmap();

    bool simReaderStarted = false;
    AddressPreferences* preferences = nullptr;
};
