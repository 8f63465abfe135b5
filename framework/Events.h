#pragma once

// The framework events. A sender builds one on its stack, fills it and calls Notify; the
// service manager asks every service for its priority and delivers in three passes.

#include "framework/Preferences.h"

#include "platform/base/Object.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

class CBaseService;

// Answer of a priority operation: 0 not delivered, 1 first pass, 2 middle pass, 3 last pass.
using PRIO = int;

class CBaseEvent : public CObject {
    DECLARE_DYNCREATE(CBaseEvent)

public:
    ~CBaseEvent() override = default;

    virtual PRIO Priority(CBaseService* service);
    virtual void NotifyService(CBaseService* service);

    // Delivers this event through the service manager; nothing when there is none.
    void Notify();

    void Consume(bool consumed) { m_bConsumed = consumed; }
    bool IsConsumed() const { return m_bConsumed; }
    void SetUserdata(unsigned long userdata) { m_dwUserdata = userdata; }
    unsigned long GetUserdata() const { return m_dwUserdata; }

protected:
    CBaseEvent() = default;

private:
    bool m_bConsumed = false;
    unsigned long m_dwUserdata = 0;
};

// Base of the call events.
class COriginEvent : public CBaseEvent {
    DECLARE_DYNCREATE(COriginEvent)

public:
    enum ORIGIN {
        LOCAL = 0,  // placed on this handset
        REMOTE = 1, // incoming
    };

    COriginEvent(int line, ORIGIN origin, int calltype);

    bool IsLocal() const { return m_origin == LOCAL; }
    bool IsRemote() const { return m_origin == REMOTE; }
    int GetCalltype() const { return m_nCalltype; }

    int m_nLine = 0;
    ORIGIN m_origin = LOCAL;
    int m_nCalltype = 0;

protected:
    COriginEvent() = default;
};

// Declares the priority and delivery operations every concrete event overrides.
#define KV_DECLARE_EVENT_PAIR                                                                      \
public:                                                                                            \
    PRIO Priority(CBaseService* service) override;                                                 \
    void NotifyService(CBaseService* service) override;

class COnCall : public COriginEvent {
    DECLARE_DYNCREATE(COnCall)
    KV_DECLARE_EVENT_PAIR

public:
    COnCall(int line, ORIGIN origin, int calltype);
    COnCall(int line, ORIGIN origin, int calltype, const CString& number, const CString& name);

    bool IsNumberIncluded() const { return m_bNumberIncluded; }

    CString m_strName;
    CString m_strNumber;
    // Filled by the session when the user places a call: the second text of its call operation.
    CString m_strText;
    bool m_bNumberIncluded = false;

protected:
    COnCall() = default;
};

class COnNumber : public COriginEvent {
    DECLARE_DYNCREATE(COnNumber)
    KV_DECLARE_EVENT_PAIR

public:
    // Always remote: only an incoming call learns its number afterwards.
    COnNumber(int line, int calltype, const CString& number, const CString& name);

    CString m_strName;
    CString m_strNumber;

protected:
    COnNumber() = default;
};

class COnAnswer : public COriginEvent {
    DECLARE_DYNCREATE(COnAnswer)
    KV_DECLARE_EVENT_PAIR

public:
    COnAnswer(int line, ORIGIN origin, int calltype);

protected:
    COnAnswer() = default;
};

class COnHangup : public COriginEvent {
    DECLARE_DYNCREATE(COnHangup)
    KV_DECLARE_EVENT_PAIR

public:
    enum REASON {
        HANGEDUP = 0,
        REJECTED = 1,
        BUSY = 2,
        MISSED = 3,
        ABORTED = 4,
        CONNECTIONLOST = 5,
        NOTAVAILABLE = 6,
    };

    COnHangup(int line, ORIGIN origin, int calltype, REASON reason);

    bool IsHangedUp() const { return m_reason == HANGEDUP; }
    bool IsRejected() const { return m_reason == REJECTED; }
    bool IsBusy() const { return m_reason == BUSY; }
    bool IsMissed() const { return m_reason == MISSED; }
    bool IsAborted() const { return m_reason == ABORTED; }
    bool IsConnectionLost() const { return m_reason == CONNECTIONLOST; }
    bool IsNotAvailable() const { return m_reason == NOTAVAILABLE; }
    REASON GetReason() const { return m_reason; }

protected:
    COnHangup() = default;

private:
    REASON m_reason = HANGEDUP;
};

class COnNetworkStatus : public CBaseEvent {
    DECLARE_DYNCREATE(COnNetworkStatus)
    KV_DECLARE_EVENT_PAIR

public:
    // Values belong to the GSM engine that raises the event.
    using NETWORKSTATE = int;

    COnNetworkStatus(bool online, NETWORKSTATE state, const CString& networkName);

    bool IsOnline() const { return m_bOnline; }
    NETWORKSTATE GetState() const { return m_state; }
    CString GetNetworkName() const { return m_strNetworkName; }

protected:
    COnNetworkStatus() = default;

private:
    bool m_bOnline = false;
    NETWORKSTATE m_state = 0;
    CString m_strNetworkName;
};

class COnDeviceStatus : public CBaseEvent {
    DECLARE_DYNCREATE(COnDeviceStatus)
    KV_DECLARE_EVENT_PAIR

public:
    // Values belong to the GSM engine and the phone plug-in that raise the event.
    using DEVICESTATE = int;
    using REASON = int;

    COnDeviceStatus(DEVICESTATE state, REASON reason);

    DEVICESTATE GetState() const { return m_state; }
    REASON GetReason() const { return m_reason; }

protected:
    COnDeviceStatus() = default;

private:
    DEVICESTATE m_state = 0;
    REASON m_reason = 0;
};

class COnSignalQuality : public CBaseEvent {
    DECLARE_DYNCREATE(COnSignalQuality)
    KV_DECLARE_EVENT_PAIR

public:
    explicit COnSignalQuality(int quality);

    int GetQuality() const { return m_nQuality; }

protected:
    COnSignalQuality() = default;

private:
    int m_nQuality = 0;
};

#define KV_DECLARE_PLAIN_EVENT(class_name)                                                         \
    class class_name : public CBaseEvent {                                                         \
        DECLARE_DYNCREATE(class_name)                                                              \
        KV_DECLARE_EVENT_PAIR                                                                      \
    public:                                                                                        \
        class_name() = default;                                                                    \
    };

KV_DECLARE_PLAIN_EVENT(COnSettingsOpen)
KV_DECLARE_PLAIN_EVENT(COnDeviceInit)
KV_DECLARE_PLAIN_EVENT(COnDeviceDisconnect)
KV_DECLARE_PLAIN_EVENT(COnSkinReload)

#undef KV_DECLARE_PLAIN_EVENT

class COnSettingsChange : public CBaseEvent {
    DECLARE_DYNCREATE(COnSettingsChange)
    KV_DECLARE_EVENT_PAIR

public:
    COnSettingsChange() = default;

    // The settings before the change; the sender assigns the live set before it changes it.
    ApplicationPreferences m_prevSettings;
};

class COnResolveNumber : public CBaseEvent {
    DECLARE_DYNCREATE(COnResolveNumber)
    KV_DECLARE_EVENT_PAIR

public:
    explicit COnResolveNumber(const CString& number);

    // Written by the service that knows the number.
    CString m_strName;
    CString m_strNumber;

protected:
    COnResolveNumber() = default;
};

class COnFramework : public CBaseEvent {
    DECLARE_DYNCREATE(COnFramework)
    KV_DECLARE_EVENT_PAIR

public:
    // Further actions are raised and handled by the plug-ins.
    using ACTION = int;
    static constexpr ACTION STARTED = 0;
    static constexpr ACTION EXITING = 1;

    explicit COnFramework(ACTION action = STARTED);

    ACTION GetAction() const { return m_action; }

private:
    ACTION m_action = STARTED;
};

class COnUiIconClick : public CBaseEvent {
    DECLARE_DYNCREATE(COnUiIconClick)
    KV_DECLARE_EVENT_PAIR

public:
    COnUiIconClick(UINT resourceId, bool triggeredByUser);

    UINT GetResourceID() const { return m_nResourceId; }
    bool IsTriggeredByUser() const { return m_bTriggeredByUser; }

protected:
    COnUiIconClick() = default;

private:
    UINT m_nResourceId = 0;
    bool m_bTriggeredByUser = false;
};

class COnKeyboardEvent : public CBaseEvent {
    DECLARE_DYNCREATE(COnKeyboardEvent)
    KV_DECLARE_EVENT_PAIR

public:
    COnKeyboardEvent(UINT message, int charcode, int keydata);

    UINT GetMessage() const { return m_nMessage; }
    int GetCharcode() const { return m_nCharcode; }
    int GetKeydata() const { return m_nKeydata; }

protected:
    COnKeyboardEvent() = default;

private:
    UINT m_nMessage = 0;
    int m_nCharcode = 0;
    int m_nKeydata = 0;
};
