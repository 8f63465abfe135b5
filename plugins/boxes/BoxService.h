#pragma once

// The message box library's service: owns the one box view that the SMS and call log
// plug-ins fill with their folders, found by its class name "CBoxService".

#include "plugins/boxes/BoxDlg.h"

#include "framework/BaseService.h"
#include "framework/Translator.h"

class CBoxService : public CBaseService {
public:
    static constexpr int kBoxManagerAction = 1;
    static constexpr int kMaxFileNameLength = 200;

    CBoxService();
    ~CBoxService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CBoxDlg* GetDialogue();
    CString GetTooltip() override;
    CMenu* ActivateServiceMenu() override;
    void Activate() override;
    void Deactivate() override;

    PRIO OnSettingsOpenPrio(COnSettingsOpen& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    PRIO OnSkinReloadPrio(COnSkinReload& event) override;
    void OnSkinReload(COnSkinReload& event) override;
    void OnUserAction(int actionId) override;

    void ReloadSkin();

private:
    void ShowDoneButton(bool show);
};

// The library's own translator ("Box.lan") and trace part "Box".
CServiceTranslator& BoxTranslator();
