// A plug-in of the kind that builds on the phone: it links Dialmere, finds the phone service by
// its class name, shows an icon of its own in its own skin section and a timed message, and
// hears taps on its icon. What happens goes to the trace part "PhoneClient".

#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"

#include <cwchar>

namespace {

constexpr UINT kClientIconId = 18028;
constexpr int kClientMessageMs = 2000;

CPartTrace& ClientTrace() {
    static CPartTrace part(L"PhoneClient");
    return part;
}

class CPhoneClientService : public CBaseService {
public:
    const wchar_t* getnclassname() const override { return L"CPhoneClient"; }
    const wchar_t* getnclass() const override { return L"CPhoneClient"; }
    bool isnclass(const wchar_t* name) const override {
        return name != nullptr && std::wcscmp(name, L"CPhoneClient") == 0;
    }

    PRIO OnFrameworkPrio(COnFramework&) override { return 3; }
    void OnFramework(COnFramework& event) override {
        if (event.GetAction() != COnFramework::STARTED)
            return;
        CBaseService* found = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
        if (found == nullptr || !found->isnclass(L"CPhoneService"))
            return;
        auto* phone = static_cast<CPhoneService*>(found);
        phone->ShowIcon(this, kClientIconId, L"SMS", -1, false);
        const int id = phone->GetDisplay()->AddMessage(L"Client", L"timed", kClientMessageMs);
        ClientTrace().Output(TRACE_INFO, L"client message %d\n", id);
    }
    void OnUiIconClick(COnUiIconClick& event) override {
        ClientTrace().Output(TRACE_INFO, L"client icon %d tapped\n",
                             static_cast<int>(event.GetResourceID()));
    }
};

} // namespace

extern "C" CBaseService* CreateService() {
    return new CPhoneClientService;
}
