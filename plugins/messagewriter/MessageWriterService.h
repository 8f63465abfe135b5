/*
 * Declares the service through which the framework drives the composer and through which other
 * code reaches the dialog and the live settings. The base class's view pointer and m_pPref are
 * both set in the constructor, and the handlers rely on them from then on.
 */
#pragma once

// The message writer's service: owns the one composer other plug-ins hand their messages to,
// and the module's preferences.

#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterPref.h"

#include "framework/BaseService.h"
#include "framework/Translator.h"

class CMessageWriterService : public CBaseService {
public:
    static constexpr int kMessageWriterAction = 1;
    // The length passed when asking for the module's path; the array itself has one element more
    // for the terminator.
    static constexpr int kMaxFileNameLength = 200;

    CMessageWriterService();
    ~CMessageWriterService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CMessageWriterDlg* GetDialogue();
    CString GetTooltip() override;
    CMenu* ActivateServiceMenu() override;
    void Activate() override;
    void Deactivate() override;

    PRIO OnSettingsOpenPrio(COnSettingsOpen& event) override;
    void OnSettingsOpen(COnSettingsOpen& event) override;
    PRIO OnSettingsChangePrio(COnSettingsChange& event) override;
    void OnSettingsChange(COnSettingsChange& event) override;
    PRIO OnSkinReloadPrio(COnSkinReload& event) override;
    void OnSkinReload(COnSkinReload& event) override;
    void OnUserAction(int actionId) override;

    // Hands out the live object, so a change made through this pointer is seen by the service at
    // once.
    MessageWriterPref* GetPreferences() { return m_pPref; }

private:
    void ShowDoneButton(bool show);

    // Owned by the service manager's preference set once registered.
    MessageWriterPref* m_pPref = nullptr;
};

// The one translator of the module; its language file is opened in the service's constructor.
CServiceTranslator& MessageWriterTranslator();
