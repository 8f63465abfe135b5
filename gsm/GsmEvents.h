#pragma once

// The six GSM events. Only services derived from CGsmBaseService take them: for any other
// service their priority is 0, so the three delivery passes skip it.

#include "framework/Events.h"

#include "platform/base/String.h"

class CEmsMessage;
class CSms;
class CSmsOut;

// The +CGREG <stat> 0-5, and 6 while the phone has not said yet.
enum GPRSNETWORKSTATE : int;

enum SECURITY_REQUEST {
    SECURITY_PIN = 0,       // the PIN
    SECURITY_PUK = 1,       // the PUK and a new PIN
    SECURITY_BLOCKED = 2,   // the SIM is blocked; nothing to answer
    SECURITY_CHANGEPIN = 3, // the current PIN, before a change
};

class COnGPRSNetworkStatus : public CBaseEvent {
    DECLARE_DYNCREATE(COnGPRSNetworkStatus)
    KV_DECLARE_EVENT_PAIR

public:
    COnGPRSNetworkStatus(bool online, GPRSNETWORKSTATE state);
    ~COnGPRSNetworkStatus() override = default;

    bool IsOnline() const { return m_bOnline; }
    GPRSNETWORKSTATE GetState() const { return m_state; }

    bool m_bOnline = false;
    GPRSNETWORKSTATE m_state{};

protected:
    COnGPRSNetworkStatus() = default;
};

class COnSmsSend : public CBaseEvent {
    DECLARE_DYNCREATE(COnSmsSend)
    KV_DECLARE_EVENT_PAIR

public:
    COnSmsSend() = default;
    ~COnSmsSend() override = default;

    CEmsMessage* m_pMessage = nullptr; // the raiser's
};

class COnSmsSent : public CBaseEvent {
    DECLARE_DYNCREATE(COnSmsSent)
    KV_DECLARE_EVENT_PAIR

public:
    COnSmsSent() = default;
    ~COnSmsSent() override = default;

    bool m_bFailed = false;
    int m_nReference = 0;
    CString m_strName;
    CString m_strNumber;
    CSmsOut* m_pMessage = nullptr; // the sender's
};

class COnSmsReceive : public CBaseEvent {
    DECLARE_DYNCREATE(COnSmsReceive)
    KV_DECLARE_EVENT_PAIR

public:
    COnSmsReceive() = default;
    ~COnSmsReceive() override = default;

    CString m_strNumber;
    CString m_strName;
    CString m_strStore;
    int m_nIndex = -1;
    CSms* m_pMessage = nullptr; // the raiser's
    bool m_bSynchronising = false;
    // Set by the service that took the message safely into its store: only then may the
    // phone's copy go.
    bool m_bStored = false;
};

class COnSecurity : public CBaseEvent {
    DECLARE_DYNCREATE(COnSecurity)
    KV_DECLARE_EVENT_PAIR

public:
    explicit COnSecurity(SECURITY_REQUEST request);
    ~COnSecurity() override = default;

    SECURITY_REQUEST GetRequest() const { return m_request; }
    bool HasPIN() const { return !m_strPIN.IsEmpty(); }

    SECURITY_REQUEST m_request = SECURITY_PIN;
    // Written by the service that asked the user.
    CString m_strPIN;
    CString m_strPUK;

protected:
    COnSecurity() = default;
};

class COnCallState : public CBaseEvent {
    DECLARE_DYNCREATE(COnCallState)
    KV_DECLARE_EVENT_PAIR

public:
    COnCallState() = default;
    ~COnCallState() override = default;

    int m_nCallId = 0;
    int m_nState = 0; // 1 incoming, 2 dialling, 3 active, 4 held, 5 waiting, 6 alerting
    CString m_strNumber;
};
