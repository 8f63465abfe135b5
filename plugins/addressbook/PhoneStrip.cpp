/*
 * Looks the phone service up by class name on each call and checks its class before the downcast,
 * so a missing manager, service or display helper turns the call into a silent no-op.
 */
#include "plugins/addressbook/PhoneStrip.h"

#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/PhoneService.h"

#include "framework/ServiceManager.h"

namespace namestow {

void ShowOnPhoneStrip(const CString& name, const CString& number) {
    CServiceManager* manager = CServiceManager::GetServiceManager();
    CBaseService* service = manager != nullptr ? manager->GetService(L"CPhoneService") : nullptr;
    if (service == nullptr || !service->isnclassderivedfrom(L"CPhoneService"))
        return;
    if (CDisplayHelper* helper = static_cast<CPhoneService*>(service)->GetDisplayHelper())
        helper->setaddress(name, number);
}

} // namespace namestow
