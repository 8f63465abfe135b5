/*
 * Connects event objects to the service operations that handle them, so the service manager can
 * treat all events alike. Notify passes the event to the manager, which works through the virtual
 * Priority and NotifyService; each concrete event forwards these to its own pair of operations on
 * the service. The services receive a reference to the sender's own object, so what they write
 * into it, such as a resolved name, is there for the sender to read.
 */
#include "framework/Events.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"

// Dynamic creation uses the default constructor, so an event made that way starts with the member
// defaults from its class; a COnHangup, for example, has the reason HANGEDUP.
IMPLEMENT_DYNCREATE(CBaseEvent, CObject)
IMPLEMENT_DYNCREATE(COriginEvent, CBaseEvent)

PRIO CBaseEvent::Priority(CBaseService* /*service*/) {
    // An event class that does not override this, such as COriginEvent, answers 0 for every
    // service and therefore reaches none.
    return 0;
}

void CBaseEvent::NotifyService(CBaseService* /*service*/) {}

void CBaseEvent::Notify() {
    // The manager is looked up at each call, so an event may be raised before one exists or after
    // it is gone; it is then dropped silently.
    if (CServiceManager* manager = CServiceManager::GetServiceManager())
        manager->Notify(*this);
}

COriginEvent::COriginEvent(int line, ORIGIN origin, int calltype)
    : m_nLine(line), m_origin(origin), m_nCalltype(calltype) {}

// Each event asks and calls its own pair of service operations.
#define KV_IMPLEMENT_EVENT(class_name, base_class_name, pair)                                      \
    IMPLEMENT_DYNCREATE(class_name, base_class_name)                                               \
    PRIO class_name::Priority(CBaseService* service) {                                             \
        return service != nullptr ? service->On##pair##Prio(*this) : 0;                            \
    }                                                                                              \
    void class_name::NotifyService(CBaseService* service) {                                        \
        if (service != nullptr)                                                                    \
            service->On##pair(*this);                                                              \
    }

// For COnCall this generates a Priority that calls OnCallProb's counterpart OnCallProb-style
// query, OnCallPrio, and a NotifyService that calls OnCall. The bodies must be generated per class
// because *this has to have the concrete event type those operations take. The second argument
// must name the direct base class, and the third must match a pair declared in CBaseService. A
// null service gets priority 0 and no call.
KV_IMPLEMENT_EVENT(COnCall, COriginEvent, Call)
KV_IMPLEMENT_EVENT(COnNumber, COriginEvent, Number)
KV_IMPLEMENT_EVENT(COnAnswer, COriginEvent, Answer)
KV_IMPLEMENT_EVENT(COnHangup, COriginEvent, Hangup)
KV_IMPLEMENT_EVENT(COnNetworkStatus, CBaseEvent, NetworkStatus)
KV_IMPLEMENT_EVENT(COnDeviceStatus, CBaseEvent, DeviceStatus)
KV_IMPLEMENT_EVENT(COnSignalQuality, CBaseEvent, SignalQuality)
KV_IMPLEMENT_EVENT(COnSettingsOpen, CBaseEvent, SettingsOpen)
KV_IMPLEMENT_EVENT(COnSettingsChange, CBaseEvent, SettingsChange)
KV_IMPLEMENT_EVENT(COnResolveNumber, CBaseEvent, ResolveNumber)
KV_IMPLEMENT_EVENT(COnDeviceInit, CBaseEvent, DeviceInit)
KV_IMPLEMENT_EVENT(COnDeviceDisconnect, CBaseEvent, DeviceDisconnect)
KV_IMPLEMENT_EVENT(COnFramework, CBaseEvent, Framework)
KV_IMPLEMENT_EVENT(COnUiIconClick, CBaseEvent, UiIconClick)
KV_IMPLEMENT_EVENT(COnSkinReload, CBaseEvent, SkinReload)
KV_IMPLEMENT_EVENT(COnKeyboardEvent, CBaseEvent, KeyboardEvent)

#undef KV_IMPLEMENT_EVENT

COnCall::COnCall(int line, ORIGIN origin, int calltype) : COriginEvent(line, origin, calltype) {}

// The flag records that this constructor was used, not that the number has content: an empty
// number still counts as included. The shorter constructor leaves it false.
COnCall::COnCall(int line, ORIGIN origin, int calltype, const CString& number, const CString& name)
    : COriginEvent(line, origin, calltype), m_strName(name), m_strNumber(number),
      m_bNumberIncluded(true) {}

COnNumber::COnNumber(int line, int calltype, const CString& number, const CString& name)
    : COriginEvent(line, REMOTE, calltype), m_strName(name), m_strNumber(number) {}

COnAnswer::COnAnswer(int line, ORIGIN origin, int calltype)
    : COriginEvent(line, origin, calltype) {}

// The line, origin and call type go to the shared base, while the reason is private and cannot
// change once the event is built.
COnHangup::COnHangup(int line, ORIGIN origin, int calltype, REASON reason)
    : COriginEvent(line, origin, calltype), m_reason(reason) {}

COnNetworkStatus::COnNetworkStatus(bool online, NETWORKSTATE state, const CString& networkName)
    : m_bOnline(online), m_state(state), m_strNetworkName(networkName) {}

COnDeviceStatus::COnDeviceStatus(DEVICESTATE state, REASON reason)
    : m_state(state), m_reason(reason) {}

COnSignalQuality::COnSignalQuality(int quality) : m_nQuality(quality) {}

// Only the number is set; m_strName stays empty until a service fills it, so an empty name after
// Notify means that none was supplied.
COnResolveNumber::COnResolveNumber(const CString& number) : m_strNumber(number) {}

COnFramework::COnFramework(ACTION action) : m_action(action) {}

COnUiIconClick::COnUiIconClick(UINT resourceId, bool triggeredByUser)
    : m_nResourceId(resourceId), m_bTriggeredByUser(triggeredByUser) {}

COnKeyboardEvent::COnKeyboardEvent(UINT message, int charcode, int keydata)
    : m_nMessage(message), m_nCharcode(charcode), m_nKeydata(keydata) {}
