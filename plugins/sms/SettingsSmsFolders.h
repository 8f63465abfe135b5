/*
 * Declares a page that keeps the user's edits in its own controls until OnOk hands them to
 * SmsPreferences. The four actions take no arguments and read what they need from the controls, so
 * they give the same result whether OnCommand and OnNotify call them or other code does.
 */
#pragma once
// The settings page "SMS folders": the user adds, names and deletes up to five folders of
// their own.

#include "outside/facadel/SettingsView.h"
#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/Static.h"
#include "platform/gdi/ImageList.h"

class SmsPreferences;

class CSettingsSmsFolders : public CSettingsView {
public:
    static constexpr UINT IDD = 157;
    // The controls are created in code under these ids and told apart by them in OnCommand and
    // OnNotify, so they must stay distinct.
    static constexpr UINT kListId = 1300;
    static constexpr UINT kNewId = 1301;
    static constexpr UINT kDeleteId = 1302;
    static constexpr UINT kNameLabelId = 1303;
    static constexpr UINT kNameId = 1304;

    CSettingsSmsFolders();
    ~CSettingsSmsFolders() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    void OnInitialUpdate() override;
    bool DisplaySettings() override;
    bool CancelSettings() override;
    bool OnOk() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The controls' actions, as the taps run them.
    void OnNew();
    void OnDelete();
    void OnSelect();
    void OnNameChanged();

    CListCtrl& List() { return m_list; }
    CEdit& NameEdit() { return m_name; }
    CButton& NewButton() { return m_new; }

private:
    SmsPreferences* Preferences() const;
    // The selected row's index, or -1 when none is selected.
    int SelectedRow() const;
    void Fill();

    CListCtrl m_list;
    CButton m_new;
    CButton m_delete;
    CStatic m_nameLabel;
    CEdit m_name;
    CImageList m_images;
    // True while the code itself writes the name box; OnNameChanged then leaves the rows alone.
    bool m_bFilling = false;
};
