/*
 * Connects the six GSM events to their handlers on the GSM service. The framework asks an event
 * for its priority and then has it notify a service; both calls first narrow the service to
 * CGsmBaseService, then go to the handler pair belonging to that event. A null or plain service
 * gets priority 0 and no call.
 */
#include "gsm/GsmEvents.h"

#include "gsm/GsmBaseService.h"

namespace {

// The service as a GSM service, or null for a plain one: a non-GSM service never gets a GSM
// event, whatever the event.
CGsmBaseService* AsGsmService(CBaseService* service) {
    if (service == nullptr || !service->isnclassderivedfrom(L"CGsmBaseService"))
        return nullptr;
    // static_cast checks nothing at run time; the class test above is what justifies it.
    return static_cast<CGsmBaseService*>(service);
}

} // namespace

// The second argument is pasted into the handler names: SmsSend yields OnSmsSendPrio and
// OnSmsSend, so both must exist on CGsmBaseService.
#define KV_IMPLEMENT_GSM_EVENT(class_name, pair)                                                   \
    IMPLEMENT_DYNCREATE(class_name, CBaseEvent)                                                    \
    PRIO class_name::Priority(CBaseService* service) {                                             \
        CGsmBaseService* gsm = AsGsmService(service);                                              \
        return gsm != nullptr ? gsm->On##pair##Prio(*this) : 0;                                    \
    }                                                                                              \
    void class_name::NotifyService(CBaseService* service) {                                        \
        if (CGsmBaseService* gsm = AsGsmService(service))                                          \
            gsm->On##pair(*this);                                                                  \
    }

KV_IMPLEMENT_GSM_EVENT(COnGPRSNetworkStatus, GPRSNetworkStatus)
KV_IMPLEMENT_GSM_EVENT(COnSmsSend, SmsSend)
KV_IMPLEMENT_GSM_EVENT(COnSmsSent, SmsSent)
KV_IMPLEMENT_GSM_EVENT(COnSmsReceive, SmsReceive)
KV_IMPLEMENT_GSM_EVENT(COnSecurity, Security)
KV_IMPLEMENT_GSM_EVENT(COnCallState, CallState)

#undef KV_IMPLEMENT_GSM_EVENT

COnGPRSNetworkStatus::COnGPRSNetworkStatus(bool online, GPRSNETWORKSTATE state)
    : m_bOnline(online), m_state(state) {}

COnSecurity::COnSecurity(SECURITY_REQUEST request) : m_request(request) {}
