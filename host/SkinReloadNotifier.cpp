/*
 * Announces a skin change to the services from OnUpdate alone; without a service manager nobody is
 * told.
 */
#include "host/SkinReloadNotifier.h"

#include "framework/Events.h"
#include "framework/ServiceManager.h"

void CSkinReloadNotifier::Unload() {}

void CSkinReloadNotifier::Update() {}

void CSkinReloadNotifier::OnUpdate() {
    if (CServiceManager* services = CServiceManager::GetServiceManager()) {
        COnSkinReload reload;
        services->Notify(reload);
    }
}
