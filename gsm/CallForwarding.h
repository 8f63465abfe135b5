#pragma once

// Call forwarding over "+CCFC": register a number, enable, disable or erase a forwarding, and
// query the forwardings in force.

#include "gsm/GSMDevice.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

class CAtReply;

// One forwarding the phone reported.
struct QUERY_STRUCT {
    static constexpr int kNumberLength = 30; // terminator included
    bool bNotActive = false;                 // status 0
    int nClass = 0;                          // +CCFC <class> bits: 1 voice, 2 data, 4 fax, 8 SMS
    wchar_t szNumber[kNumberLength] = {};
    int nNumberType = 0; // 145 international, 129 national
    int nSubaddress = 0;
    int nSubaddressType = 0;
    int nTime = 0; // no-reply time in seconds
};

class CCallForwarding {
public:
    // The +CCFC <reason>, passed through unchanged.
    enum REASON {
        UNCONDITIONAL = 0,
        MOBILE_BUSY = 1,
        NO_REPLY = 2,
        NOT_REACHABLE = 3,
        ALL = 4,
        ALL_CONDITIONAL = 5,
    };
    static constexpr int kMaxResults = 10;

    CCallForwarding();
    explicit CCallForwarding(Ptr<CGSMDevice> device);
    CCallForwarding(const CCallForwarding& other);
    CCallForwarding& operator=(const CCallForwarding& other);
    ~CCallForwarding();

    // A class of -1 leaves the class out (all classes); a time of -1 leaves the time out.
    bool Register(REASON reason, const CString& number, int cls, int time);
    bool Enable(REASON reason, int cls);
    bool Disable(REASON reason, int cls);
    bool Delete(REASON reason, int cls);
    bool Query(REASON reason, int cls);

    int GetQueryResultCount() const { return m_nResults; }
    bool GetQueryResult(QUERY_STRUCT* out, int classMask) const;

private:
    bool SetMode(REASON reason, int mode, int cls, int timeout);
    // One result line behind its prefix; false (nothing kept) when a field is damaged.
    bool ParseResult(CAtReply& reply);

    QUERY_STRUCT m_results[kMaxResults];
    Ptr<CGSMDevice> m_device;
    int m_nResults = 0;
};
