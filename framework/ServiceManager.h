#pragma once

// The one owner of the process's services: loads plug-in libraries, keeps their services in
// load order (that order is the order of every event pass), finds them by class name or index,
// and delivers events in three priority passes.

#include "framework/HardwareButtons.h"
#include "framework/Preferences.h"
#include "framework/UserActions.h"
#include "framework/WMBindings.h"

#include "platform/base/Object.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

class CBaseEvent;
class CBaseService;

class CServiceManager : public CObject {
    DECLARE_DYNCREATE(CServiceManager)

public:
    static constexpr int kMaxServices = 15;

    CServiceManager();
    ~CServiceManager() override;

    static CServiceManager* GetServiceManager();
    static bool ServiceManagerExists();

    // Loads the library and hands the service its "CreateService" makes to AddService.
    bool LoadServiceDll(const CString& path);
    // Keeps an enabled service while fewer than 15 are held; a disabled service, and one that
    // finds the table full, is deleted at once (its library stays loaded).
    void AddService(CBaseService* service, HINSTANCE instance);
    bool Initialize();
    bool Exit();
    void Notify(CBaseEvent& event);
    // True while an event is being delivered, however deeply nested: a service may still be
    // running (a modal box of its handler), so no service may be deleted now.
    bool IsDelivering() const { return m_nDelivering > 0; }

    CBaseService* GetService(const wchar_t* className) const;
    CBaseService* GetService(const CString& className) const;
    CBaseService* GetServiceAt(int index) const;
    HINSTANCE GetServiceInstance(int index) const;
    int GetServiceCount() const { return m_nCount; }

    int RegisterPreference(ModulePreferences* preference);
    ApplicationPreferences* GetApplicationPreferences() { return &m_preferences; }
    CUserActions* GetUserActions() { return &m_userActions; }
    CWMBindings* GetWMBindings() { return &m_wmBindings; }
    CHardwareButtons* GetHardwareButtons() { return &m_hardwareButtons; }

    void SignalKeyboardEvent(UINT message, int charcode, int keydata);
    CString DumpServiceInfo() const;
    CString GetAppPath() const;

private:
    // Drops the service from every table that names it, then deletes it.
    void DeleteService(CBaseService* service);

    ApplicationPreferences m_preferences;
    CBaseService* m_services[kMaxServices] = {};
    HINSTANCE m_instances[kMaxServices] = {};
    int m_nCount = 0;
    int m_nDelivering = 0;
    CUserActions m_userActions;
    CWMBindings m_wmBindings;
    CHardwareButtons m_hardwareButtons;

    static CServiceManager* m_pServiceManager;
};
