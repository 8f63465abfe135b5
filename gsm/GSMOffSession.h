#pragma once

// The session of the Passive profile: no port stays open. The phone is opened, initialised,
// used and closed again for each operation; the session never logs on and ignores the
// device's notifications.

#include "gsm/GSMSession.h"

#include "platform/win/Sync.h"

class CGSMOffSession : public CGSMSession {
public:
    explicit CGSMOffSession(bool ignored = false);

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~CGSMOffSession() override;

    using CGSMSession::Logon;
    using CGSMSession::SendSMS;
    void Logoff() override;
    bool Call(const CString& name, const CString& number) override;
    bool MakeCall(CString number) override;
    bool Logon(void* p) override;
    bool SendSMS(const CString& number, const CString& text) override;
    bool SendSMS(const CString& pdu, int length) override;
    bool SendEms(CEmsMessage& message) override;
    bool ListReceivedSMSMessages(SMS_MESSAGE_STATUS status, const CString& store,
                                 CArray<SMSININFO*, SMSININFO*>& result) override;
    GET_SMS_RESULT GetReceivedSMS(int index, SMSININFO** out) override;
    Ptr<CGSMDevice> GetDevicePtr() override;
    bool IsDevice() override;
    void OnStateChangeEvent(int state) override;
    void OnDataStateChangeEvent(int connected) override;
    void OnNewNumberEvent() override;
    void OnSignalQualityChangeEvent(int quality) override;
    void OnNewSMS(CString* text) override;
    void OnSMSStatusReport(CString* text) override;
    void OnNetworkStateChangeEvent(int state) override;
    void OnGPRSNetworkStateChangeEvent(int state) override;
    void OnHangupTimer() override;

    bool OnDeviceCreate(CGSMDevice* device);
    void OnDeviceDestroy();

private:
    CRITICAL_SECTION m_deviceLock; // look-up and first initialisation of the shared device
};
