#pragma once

// The base of every service that wants the GSM events: the framework's service contract with
// six more priority and handler pairs appended after it, in a fixed slot order.

#include "framework/BaseService.h"
#include "gsm/GsmEvents.h"

class CGsmBaseService : public CBaseService {
public:
    CGsmBaseService() = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~CGsmBaseService() override = default;

    KV_SERVICE_EVENT_PAIR(GPRSNetworkStatus)
    KV_SERVICE_EVENT_PAIR(SmsSend)
    KV_SERVICE_EVENT_PAIR(SmsSent)
    KV_SERVICE_EVENT_PAIR(SmsReceive)
    KV_SERVICE_EVENT_PAIR(Security)
    KV_SERVICE_EVENT_PAIR(CallState)
};
