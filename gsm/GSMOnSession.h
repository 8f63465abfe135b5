#pragma once

// The session of every profile but Passive: holds the device singleton for its whole life,
// logs on once and keeps the plug-ins informed through the monitor thread.

#include "gsm/GSMSession.h"

class CGSMOnSession : public CGSMSession {
public:
    explicit CGSMOnSession(bool ignored = false);

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~CGSMOnSession() override;

    using CGSMSession::Logon;
    void Logoff() override;
    bool Logon(void* p) override;
    Ptr<CGSMDevice> GetDevicePtr() override;
    bool IsDevice() override;
    bool SetDeviceBehaviour() override;

    CGSMMonitor* GetMonitor() {
        std::scoped_lock guard(m_monitorLock);
        return m_monitor;
    }

private:
    void StopMonitor();
    void ReleaseDevice();

    Ptr<CGSMDevice>* m_pDevice = nullptr; // one reference to the singleton, or null
};
