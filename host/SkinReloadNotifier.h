#pragma once

// Turns a skin loaded by the skin repository into COnSkinReload for every service.

#include "outside/wkf/SkinRepository.h"

class CSkinReloadNotifier : public CSkinInterface {
public:
    void Unload() override;
    void Update() override;
    void OnUpdate() override;
};
