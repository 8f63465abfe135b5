#pragma once

// The message writer's three settings pages: "Message Writer" (the send preferences), "My
// Text" (the ten preset texts) and "SMS groups" (named lists of numbers in "sms_groups.dat",
// filled from the SIM or the contacts through pickers over the settings dialog).

#include "plugins/messagewriter/PresetMessageList.h"
#include "plugins/messagewriter/SmsGroups.h"

#include "plugins/addressbook/SimWnd.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "outside/facadel/SettingsView.h"
#include "outside/wkf/SkinButton.h"
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/Static.h"

// A page whose template and strings live in this library, whoever creates it.
class CWriterSettingsPage : public CSettingsView {
public:
    explicit CWriterSettingsPage(UINT templateId) : CSettingsView(templateId) {}
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;
    bool CancelSettings() override { return true; }

protected:
    // Raises the input panel when an edit of the page takes the focus.
    void RaiseInputPanel();
};

class CSettingsMessageWriter : public CWriterSettingsPage {
public:
    static constexpr UINT IDD = 1937;
    static constexpr UINT kServiceCentreId = 1016;
    static constexpr UINT kSmscLabelId = 1166;
    static constexpr UINT kOnlyMobileId = 1961;
    static constexpr UINT kDeliveryReportId = 1962;
    static constexpr UINT kValidityId = 1963;
    static constexpr UINT kValidityLabelId = 1964;
    static constexpr UINT kUnicodeId = 1966;
    static constexpr UINT kSendConfirmId = 1967;
    static constexpr UINT kResendTimesId = 1971;
    static constexpr UINT kResendLabelId = 1972;

    CSettingsMessageWriter() : CWriterSettingsPage(IDD) {}

    const wchar_t* getnclassname() const override { return L"CSettingsMessageWriter"; }
    const wchar_t* getnclass() const override { return L"CSettingsMessageWriter"; }
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    void OnInitialUpdate() override;
    bool DisplaySettings() override;
    bool SaveSettings() override;

    // The validity choices: the combo's texts and the stored relative validity values.
    struct ValidityChoice {
        const wchar_t* text;
        BYTE value;
    };
    static constexpr ValidityChoice kValidityChoices[] = {
        {L"5 minutes", 0}, {L"1 hour", 11}, {L"1 day", 167}, {L"1 week", 173}, {L"Maximum", 255}};

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CButton m_onlyMobile, m_deliveryReport, m_unicode, m_sendConfirm;
    CEdit m_serviceCentre, m_resendTimes;
    CComboBox m_validity;
};

class CSettingsMyText : public CWriterSettingsPage {
public:
    static constexpr UINT IDD = 195;
    static constexpr UINT kTextId = 1173;
    static constexpr UINT kListId = 1218;
    static constexpr UINT kHintId = 1960;

    CSettingsMyText() : CWriterSettingsPage(IDD) {}

    const wchar_t* getnclassname() const override { return L"CSettingsMyText"; }
    const wchar_t* getnclass() const override { return L"CSettingsMyText"; }
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    void OnInitialUpdate() override;
    bool DisplaySettings() override;
    bool SaveSettings() override;

    // Selects a row as a tap does: the edit's text goes back into the row it came from.
    void SelectRow(int row);
    CListCtrl* GetList() { return &m_list; }
    CEdit* GetEdit() { return &m_text; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void TakeEditIntoSlot();

    CListCtrl m_list;
    CEdit m_text;
    CPresetMessageList m_presets;
    // The slot whose text the edit holds; -1 while no row is selected and the edit is closed.
    int m_slot = -1;
    bool m_selecting = false;
};

class CSettingsSmsGroups : public CWriterSettingsPage {
public:
    static constexpr UINT IDD = 1938;
    static constexpr UINT kSimPickerButton = 743;
    static constexpr UINT kContactPickerButton = 744;
    static constexpr UINT kContactPickerId = 745;
    static constexpr UINT kSimPickerId = 746;
    static constexpr UINT kNewId = 1968;
    static constexpr UINT kDeleteId = 1969;
    static constexpr UINT kListId = 1970;
    static constexpr UINT kNameId = 1971;
    static constexpr UINT kNumbersId = 1972;
    static constexpr UINT kNameLabelId = 1973;
    static constexpr UINT kNumbersLabelId = 1974;

    CSettingsSmsGroups() : CWriterSettingsPage(IDD) {}
    ~CSettingsSmsGroups() override;

    const wchar_t* getnclassname() const override { return L"CSettingsSmsGroups"; }
    const wchar_t* getnclass() const override { return L"CSettingsSmsGroups"; }
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    void OnInitialUpdate() override;
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool OnOk() override;

    void SelectRow(int row);
    void OnNew();
    void OnDelete();
    // Shows a picker over the settings dialog with the shell's Done button.
    void ShowPicker(UINT button);
    bool IsPickerShown() const;

    CListCtrl* GetList() { return &m_list; }
    CEdit* GetNameEdit() { return &m_name; }
    CEdit* GetNumbersEdit() { return &m_numbers; }
    CSkinButton* GetPickerButton(UINT id);
    CSkinableContactList* GetContactPicker() { return &m_contactPicker; }
    CSimWnd* GetSimPicker() { return &m_simPicker; }
    std::vector<SmsGroup> GetGroups() const;

protected:
    static void ShowPickerWindow(CWnd& picker);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void EnableEditing(bool enable);
    int SelectedRow() const;

    CListCtrl m_list;
    CEdit m_name, m_numbers;
    CSkinButton m_simButton, m_contactButton;
    CSkinableContactList m_contactPicker;
    CSimWnd m_simPicker;
    bool m_filling = false;
};
