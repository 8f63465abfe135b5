#pragma once

// The base of every settings page: a form view built from the page's dialog template, shown by
// the settings dialog of the view manager. The dialog fills a page with DisplaySettings when it
// first shows it; after OK it takes every shown page back with SaveSettings and then OnOk, saves
// the preferences and raises COnSettingsChange; after Cancel it calls CancelSettings.

#include "platform/ui/FrameWnd.h"

class ModulePreferences;

class CSettingsView : public CFormView {
    DECLARE_DYNAMIC(CSettingsView)
public:
    explicit CSettingsView(UINT templateId);
    ~CSettingsView() override;

    void OnInitialUpdate() override;

    virtual const wchar_t* getnclassname() const;
    virtual const wchar_t* getnclass() const;
    virtual bool isnclass(const wchar_t* name) const;
    virtual bool isnclassderivedfrom(const wchar_t* name) const;

    // Fill the controls from the preferences.
    virtual bool DisplaySettings();
    // Take the controls' values back into the in-memory preferences; false keeps the dialog
    // open on this page.
    virtual bool SaveSettings();
    virtual bool CancelSettings();
    // A message a service forwards to its page while the settings are open.
    virtual void OnMessage(int message, UINT wParam, long lParam);
    // After every shown page has saved; false keeps the dialog open on this page.
    virtual bool OnOk();

    // The preferences object the page edits (not owned).
    void SetPreference(ModulePreferences* preference) { m_pPreference = preference; }
    ModulePreferences* GetPreference() const { return m_pPreference; }

    // The title the page was registered with.
    const CString& GetTitle() const { return m_strTitle; }
    void SetTitle(const CString& title) { m_strTitle = title; }

protected:
    // Pages are white, as the handheld's settings are, and so are their labels, check boxes and
    // radio buttons.
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    ModulePreferences* m_pPreference = nullptr;
    CString m_strTitle;
};
