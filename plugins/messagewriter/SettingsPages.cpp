/*
 * Moves stored settings into the controls of three pages and back. On each page OnInitialUpdate
 * attaches the controls once, DisplaySettings fills them and SaveSettings stores what they hold;
 * the last two do nothing before the controls are attached. The send page edits a preference
 * object, the preset page copies its single edit into the slot it came from, and the group page
 * uses its list control as the working copy. The flags m_selecting and m_filling are raised around
 * selecting and filling done by code, so that OnNotify and OnCommand do not take the resulting
 * notifications for the user's.
 */
#include "plugins/messagewriter/SettingsPages.h"

#include "plugins/messagewriter/MessageWriterPref.h"
#include "plugins/messagewriter/MessageWriterService.h"

#include "plugins/addressbook/AddressPreferences.h"

#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "gsm/GSMPreferences.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/base/Module.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Shell.h"

#include <cwchar>
#include <cwctype>

namespace {

// Create also uses this function's address to find the module that holds the page templates, so it
// has to stay in the same library as them.
CPartTrace& PagesTrace() {
    static CPartTrace part(L"MessageWriter");
    return part;
}

CString Tr(const wchar_t* text) {
    return MessageWriterTranslator().Translate(text);
}

// A page answers to its own class name and to the base name CSettingsView. The class in between,
// CWriterSettingsPage, is not recognised, and a null name matches nothing.
bool IsName(const wchar_t* name, const wchar_t* own) {
    return name && (std::wcscmp(name, own) == 0 || std::wcscmp(name, L"CSettingsView") == 0);
}

// An id the template does not contain is skipped, so a missing label does not stop the rest from
// being set.
void SetItemText(CWnd* page, UINT id, const wchar_t* text) {
    if (CWnd* item = page->GetDlgItem(static_cast<int>(id)))
        item->SetWindowText(Tr(text));
}

// The number an edit holds when it holds nothing else: digits only, at most `most`.
bool ReadCount(const CString& text, int most, int& value) {
    CString trimmed = text;
    trimmed.Trim();
    // Nine digits at most keep the sum below inside an int: 999999999 fits in 32 bits, while ten
    // digits could overflow before the range check.
    if (trimmed.IsEmpty() || trimmed.GetLength() > 9)
        return false;
    int number = 0;
    for (int i = 0; i < trimmed.GetLength(); ++i) {
        if (!std::iswdigit(trimmed[i]))
            return false;
        number = number * 10 + (trimmed[i] - L'0');
    }
    if (number > most)
        return false;
    // Written only on success, so the caller's variable is untouched by bad input. With `most` at
    // 99, " 07 " gives 7, while "100", "-1" and an empty text are refused.
    value = number;
    return true;
}

// Null when there is no service manager, no such preference, or one of another class. The group
// page then falls back on its own defaults and allows contacts.
const AddressPreferences* AddressBookPrefs() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    ModulePreferences* found =
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"AddressPreferences");
    return found && found->isnclassderivedfrom(L"AddressPreferences")
               ? static_cast<const AddressPreferences*>(found)
               : nullptr;
}

// FALSE asks for the whole row to be visible, so a partly hidden one is scrolled fully into view.
void SelectOnly(CListCtrl& list, int row) {
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.EnsureVisible(row, FALSE);
}

} // namespace

// ---------------------------------------------------------------------------------------------

BOOL CWriterSettingsPage::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                                 const RECT& rect, CWnd* pParentWnd, UINT nID,
                                 CCreateContext* pContext) {
    // The template is this library's, whichever module the caller's resources are.
    const HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(platform::ModuleFromAddress(reinterpret_cast<const void*>(&PagesTrace)));
    const BOOL created = CSettingsView::Create(lpszClassName, lpszWindowName, dwStyle, rect,
                                               pParentWnd, nID, pContext);
    // The resource handle outlives this call, so it is put back whether or not the window was
    // created; otherwise later loads would look in this library for other modules' resources.
    AfxSetResourceHandle(previous);
    return created;
}

void CWriterSettingsPage::RaiseInputPanel() {
    SHSipPreference(m_hWnd, SIP_UP);
}

// ---------------------------------------------------------------------------------------------

bool CSettingsMessageWriter::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CSettingsMessageWriter") == 0;
}

bool CSettingsMessageWriter::isnclassderivedfrom(const wchar_t* name) const {
    return IsName(name, L"CSettingsMessageWriter");
}

void CSettingsMessageWriter::OnInitialUpdate() {
    CWriterSettingsPage::OnInitialUpdate();
    // A second call must not subclass controls that are already attached. m_validity is attached
    // last, so its handle stands for the whole set, here and in the methods below.
    if (m_validity.m_hWnd)
        return;
    m_onlyMobile.SubclassDlgItem(kOnlyMobileId, this);
    m_deliveryReport.SubclassDlgItem(kDeliveryReportId, this);
    m_unicode.SubclassDlgItem(kUnicodeId, this);
    m_sendConfirm.SubclassDlgItem(kSendConfirmId, this);
    m_serviceCentre.SubclassDlgItem(kServiceCentreId, this);
    m_resendTimes.SubclassDlgItem(kResendTimesId, this);
    m_validity.SubclassDlgItem(kValidityId, this);
    // This limits typing only, and still lets letters or an empty field through, so SaveSettings
    // checks the text again.
    m_resendTimes.LimitText(2);
    SetItemText(this, kOnlyMobileId, L"Only display mobile numbers");
    SetItemText(this, kDeliveryReportId, L"SMS delivery report");
    SetItemText(this, kUnicodeId, L"Unicode SMS");
    SetItemText(this, kSendConfirmId, L"Send confirm");
    SetItemText(this, kSmscLabelId, L"SMSC:");
    SetItemText(this, kValidityLabelId, L"SMS validity:");
    SetItemText(this, kResendLabelId, L"times to resend failed messages");
}

// Returns false, leaving the controls alone, when the page was given no MessageWriterPref or its
// controls are not attached yet.
bool CSettingsMessageWriter::DisplaySettings() {
    const auto* pref = dynamic_cast<const MessageWriterPref*>(m_pPreference);
    if (!pref || !m_validity.m_hWnd)
        return false;
    m_onlyMobile.SetCheck(pref->OnlyMobileNbr ? BST_CHECKED : BST_UNCHECKED);
    m_deliveryReport.SetCheck(pref->StatusReport ? BST_CHECKED : BST_UNCHECKED);
    m_unicode.SetCheck(pref->UnicodeSms ? BST_CHECKED : BST_UNCHECKED);
    m_sendConfirm.SetCheck(pref->SendConfirm ? BST_CHECKED : BST_UNCHECKED);
    CString times;
    times.Format(L"%d", pref->ResendTimes);
    m_resendTimes.SetWindowText(times);
    // The service centre number belongs to the GSM preferences, not to MessageWriterPref; without
    // them the field is shown empty.
    m_serviceCentre.SetWindowText(gsmpref ? gsmpref->m_strSMSC : CString());
    // Emptied first because the page can be displayed again, which would otherwise append the five
    // choices a second time.
    m_validity.ResetContent();
    int selected = -1;
    for (const ValidityChoice& choice : kValidityChoices) {
        const int item = m_validity.AddString(Tr(choice.text));
        // The stored value travels with the item, so saving does not depend on the order of the
        // combo. A stored 167 selects "1 day"; a stored 100 matches no choice and leaves
        // `selected` at -1.
        m_validity.SetItemData(item, choice.value);
        if (choice.value == pref->Validity)
            selected = item;
    }
    // A value none of the choices stands for selects nothing, and stays as it is.
    m_validity.SetCurSel(selected);
    return true;
}

// Returns false only for a bad resend count, which keeps the user on the page. With no preference
// or no controls there is nothing to save, and that counts as success.
bool CSettingsMessageWriter::SaveSettings() {
    auto* pref = dynamic_cast<MessageWriterPref*>(m_pPreference);
    if (!pref || !m_validity.m_hWnd)
        return true;
    CString times;
    m_resendTimes.GetWindowText(times);
    int resendTimes = 0;
    // Checked before the first assignment, so a refused count leaves every preference as it was
    // instead of saving half the page.
    if (!ReadCount(times, MessageWriterPref::kMostResendTimes, resendTimes)) {
        // The SMS plug-in counts retries with it: nothing outside 0-99 is kept.
        NMessageBox(Tr(L"Resend times must be a number from 0 to 99."), MB_OK | MB_ICONSTOP,
                    Tr(L"Error"));
        m_resendTimes.SetFocus();
        return false;
    }
    pref->OnlyMobileNbr = m_onlyMobile.GetCheck() == BST_CHECKED;
    pref->StatusReport = m_deliveryReport.GetCheck() == BST_CHECKED;
    pref->UnicodeSms = m_unicode.GetCheck() == BST_CHECKED;
    pref->SendConfirm = m_sendConfirm.GetCheck() == BST_CHECKED;
    pref->ResendTimes = resendTimes;
    // GetCurSel gives -1 when nothing is selected, and the stored validity is then kept.
    if (const int item = m_validity.GetCurSel(); item >= 0)
        pref->Validity = static_cast<BYTE>(m_validity.GetItemData(item));
    if (gsmpref)
        m_serviceCentre.GetWindowText(gsmpref->m_strSMSC);
    return true;
}

// The low word of wParam is the control's id and the high word its notification code. Returning
// TRUE ends the handling here; everything else goes on to the base class.
BOOL CSettingsMessageWriter::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kServiceCentreId && HIWORD(wParam) == EN_SETFOCUS) {
        RaiseInputPanel();
        return TRUE;
    }
    return CWriterSettingsPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------------------------------------

bool CSettingsMyText::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CSettingsMyText") == 0;
}

bool CSettingsMyText::isnclassderivedfrom(const wchar_t* name) const {
    return IsName(name, L"CSettingsMyText");
}

void CSettingsMyText::OnInitialUpdate() {
    CWriterSettingsPage::OnInitialUpdate();
    if (m_list.m_hWnd)
        return;
    m_list.SubclassDlgItem(kListId, this);
    m_text.SubclassDlgItem(kTextId, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CRect list;
    m_list.GetClientRect(&list);
    // The single column leaves 15 pixels of the list free: a client width of 220 gives a column of
    // 205.
    m_list.InsertColumn(0, L"AAAA", LVCFMT_LEFT, list.Width() - 15);
    SetItemText(this, kHintId, L"Tap a message, then edit below.");
}

// Reads the presets afresh and makes one row per slot. Row and slot numbers are therefore the
// same, which SelectRow and TakeEditIntoSlot rely on.
bool CSettingsMyText::DisplaySettings() {
    if (!m_list.m_hWnd)
        return false;
    m_presets.Open();
    m_selecting = true;
    m_list.DeleteAllItems();
    for (int slot = 0; slot < CPresetMessageList::kSlots; ++slot)
        m_list.InsertItem(slot, m_presets.GetSlot(slot));
    m_selecting = false;
    // Without this reset the next SelectRow would store the emptied edit in the slot selected
    // earlier, or return at once if the same row were tapped.
    m_slot = -1;
    m_text.SetWindowText(L"");
    // Text typed with no row selected would have nowhere to go.
    m_text.EnableWindow(FALSE);
    return true;
}

// Copies the edit into both the preset and its row. This changes memory only; SaveSettings writes
// the file. With no slot open it does nothing, so it can be called at any time.
void CSettingsMyText::TakeEditIntoSlot() {
    if (m_slot < 0 || m_slot >= CPresetMessageList::kSlots)
        return;
    CString text;
    m_text.GetWindowText(text);
    m_presets.SetSlot(m_slot, text);
    m_list.SetItemText(m_slot, 0, text);
}

void CSettingsMyText::SelectRow(int row) {
    if (row < 0 || row >= CPresetMessageList::kSlots || row == m_slot)
        return;
    // The old text has to be stored before m_slot moves. With slot 2 open, selecting row 5 puts
    // the edit into slot 2 and then loads slot 5; the other way round, slot 2's text would
    // overwrite slot 5.
    TakeEditIntoSlot();
    m_slot = row;
    m_text.SetWindowText(m_presets.GetSlot(row));
    m_text.EnableWindow(TRUE);
    // When OnNotify calls, the flag is already set and the list has made the selection itself. Any
    // other caller needs the row selected here, with the flag raised so the notification does not
    // come back.
    if (!m_selecting) {
        m_selecting = true;
        SelectOnly(m_list, row);
        m_selecting = false;
    }
}

bool CSettingsMyText::SaveSettings() {
    if (!m_list.m_hWnd)
        return true;
    // Typing alone does not reach the presets; the edit is stored when another row is selected.
    // The slot still open has to be taken here or its last changes would be lost.
    TakeEditIntoSlot();
    if (!m_presets.Save())
        PagesTrace().Output(TRACE_ERROR, L"Preset texts could not be written\n");
    return true;
}

BOOL CSettingsMyText::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kTextId && HIWORD(wParam) == EN_SETFOCUS) {
        RaiseInputPanel();
        return TRUE;
    }
    return CWriterSettingsPage::OnCommand(wParam, lParam);
}

BOOL CSettingsMyText::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kListId && header->code == LVN_ITEMCHANGED && !m_selecting) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Acts only when a row turns from unselected to selected; focus changes and deselection
        // are ignored. SelectRow's range check turns away an iItem of -1.
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
            m_selecting = true;
            SelectRow(change->iItem);
            m_selecting = false;
        }
    }
    return CWriterSettingsPage::OnNotify(wParam, lParam, pResult);
}

// ---------------------------------------------------------------------------------------------

CSettingsSmsGroups::~CSettingsSmsGroups() {
    // The pickers are children of the settings dialog, not of the page.
    if (m_contactPicker.m_hWnd)
        m_contactPicker.DestroyWindow();
    // Handles are tested because the page may be destroyed before OnInitialUpdate made the
    // pickers, and the contact picker is not made at all where contacts may not be read.
    if (m_simPicker.m_hWnd)
        m_simPicker.DestroyWindow();
}

bool CSettingsSmsGroups::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CSettingsSmsGroups") == 0;
}

bool CSettingsSmsGroups::isnclassderivedfrom(const wchar_t* name) const {
    return IsName(name, L"CSettingsSmsGroups");
}

void CSettingsSmsGroups::OnInitialUpdate() {
    CWriterSettingsPage::OnInitialUpdate();
    if (m_list.m_hWnd)
        return;
    m_list.SubclassDlgItem(kListId, this);
    m_name.SubclassDlgItem(kNameId, this);
    m_numbers.SubclassDlgItem(kNumbersId, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CRect list;
    m_list.GetClientRect(&list);
    m_list.InsertColumn(0, Tr(L"Groups"), LVCFMT_LEFT, 75);
    // The two columns together leave 20 pixels free: a client width of 240 gives 75 and 145.
    m_list.InsertColumn(1, Tr(L"Numbers"), LVCFMT_LEFT, list.Width() - 95);
    SetItemText(this, kNameLabelId, L"Group:");
    SetItemText(this, kNumbersLabelId, L"Numbers:");
    SetItemText(this, kNewId, L"New");
    SetItemText(this, kDeleteId, L"Delete");

    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    const AddressPreferences* addressPref = AddressBookPrefs();
    // Only address preferences that are present and forbid it keep contacts out. The contact
    // button and picker then never get a window, which is why later code tests their handles.
    const bool contactsAllowed = !addressPref || addressPref->readContacts;
    m_simButton.Create(this, L"SpeedDial", kSimPickerButton, repository);
    if (contactsAllowed)
        m_contactButton.Create(this, L"SpeedDial", kContactPickerButton, repository);

    // The pickers cover the settings dialog, OK and Cancel included, until Done.
    CWnd* dialog = GetParent();
    CRect area;
    dialog->GetClientRect(&area);
    if (contactsAllowed) {
        CString cache;
        if (CServiceManager::ServiceManagerExists())
            cache = CServiceManager::GetServiceManager()->GetAppPath() + L"\\kv_new_adrbook.dat";
        m_contactPicker.Create(dialog, area, kContactPickerId, WS_CHILD, 0x5000504D,
                               LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES, cache,
                               addressPref ? addressPref->contactListFilter : 511, true, false);
    }
    m_simPicker.Create(dialog, area, kSimPickerId, WS_CHILD, 0x5000100D, LVS_EX_FULLROWSELECT,
                       true);
}

// Null for an unknown id and also for a button that was never created, so a caller gets only a
// button with a window.
CSkinButton* CSettingsSmsGroups::GetPickerButton(UINT id) {
    CSkinButton* button = id == kSimPickerButton       ? &m_simButton
                          : id == kContactPickerButton ? &m_contactButton
                                                       : nullptr;
    return button && button->m_hWnd ? button : nullptr;
}

// Editing is open only while a group is selected, since both the edits and the pickers write into
// the selected row.
void CSettingsSmsGroups::EnableEditing(bool enable) {
    m_name.EnableWindow(enable);
    m_numbers.EnableWindow(enable);
    for (CSkinButton* button : {&m_simButton, &m_contactButton})
        if (button->m_hWnd)
            button->EnableWindow(enable);
}

// The search starts before the first row; -1 means that nothing is selected or the list is not
// attached.
int CSettingsSmsGroups::SelectedRow() const {
    return m_list.m_hWnd ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

bool CSettingsSmsGroups::DisplaySettings() {
    if (!m_list.m_hWnd)
        return false;
    // Raised until the edits are empty, so that neither the list's notifications nor the edits'
    // EN_CHANGE are handled as input.
    m_filling = true;
    m_list.DeleteAllItems();
    int row = 0;
    for (const SmsGroup& group : CSmsGroupsFile::Read(CSmsGroupsFile::DefaultPath())) {
        m_list.InsertItem(row, group.name);
        m_list.SetItemText(row, 1, group.numbers);
        ++row;
    }
    m_name.SetWindowText(L"");
    m_numbers.SetWindowText(L"");
    m_filling = false;
    EnableEditing(false);
    return true;
}

// Rebuilds the groups from the rows in list order. Edits reach the rows as they are typed, so this
// includes changes not yet saved.
std::vector<SmsGroup> CSettingsSmsGroups::GetGroups() const {
    std::vector<SmsGroup> groups;
    for (int row = 0; m_list.m_hWnd && row < m_list.GetItemCount(); ++row)
        groups.push_back({m_list.GetItemText(row, 0), m_list.GetItemText(row, 1)});
    return groups;
}

// Loads a row into the edits and opens them. Rows out of range are ignored, and nothing needs
// storing first because OnCommand has already copied each change into its row.
void CSettingsSmsGroups::SelectRow(int row) {
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    m_filling = true;
    if (SelectedRow() != row)
        SelectOnly(m_list, row);
    m_name.SetWindowText(m_list.GetItemText(row, 0));
    m_numbers.SetWindowText(m_list.GetItemText(row, 1));
    m_filling = false;
    EnableEditing(true);
}

void CSettingsSmsGroups::OnNew() {
    const int row = m_list.InsertItem(m_list.GetItemCount(), L"");
    if (row < 0)
        return;
    m_list.SetItemText(row, 1, L"");
    // Has to come before SetFocus: the edits may be disabled until a row is selected, and a
    // disabled window cannot take the focus.
    SelectRow(row);
    m_name.SetFocus();
}

void CSettingsSmsGroups::OnDelete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    if (NMessageBox(Tr(L"This will delete the group."), MB_OKCANCEL, L"    ") != IDOK)
        return;
    // No row is selected after this, so the edits are emptied and closed. The file keeps the group
    // until SaveSettings.
    m_filling = true;
    m_list.DeleteItem(row);
    m_name.SetWindowText(L"");
    m_numbers.SetWindowText(L"");
    m_filling = false;
    EnableEditing(false);
}

// The pickers exist hidden for the page's whole life, so visibility is tested, not just the
// handle. A child of a hidden dialog counts as not visible.
bool CSettingsSmsGroups::IsPickerShown() const {
    return (m_contactPicker.m_hWnd && m_contactPicker.IsWindowVisible()) ||
           (m_simPicker.m_hWnd && m_simPicker.IsWindowVisible());
}

void CSettingsSmsGroups::ShowPicker(UINT button) {
    // OnOk adds the choice to the selected group, so without one no picker is opened.
    if (SelectedRow() < 0)
        return;
    CWnd* picker = nullptr;
    if (button == kContactPickerButton && m_contactPicker.m_hWnd) {
        // Ticks left from the last use would otherwise be added to this group too.
        m_contactPicker.ClearChecks();
        picker = &m_contactPicker;
    } else if (button == kSimPickerButton && m_simPicker.m_hWnd) {
        m_simPicker.ShowPhone(true);
        picker = &m_simPicker;
    }
    if (!picker)
        return;
    SHDoneButton(GetParent()->m_hWnd, SHDB_SHOW);
    ShowPickerWindow(*picker);
}

void CSettingsSmsGroups::ShowPickerWindow(CWnd& picker) {
    picker.ShowWindow(SW_SHOW);
    picker.BringWindowToTop();
    picker.SetFocus();
}

// Returns true when no picker is up, letting OK go on as usual. Otherwise it takes the choice from
// the visible picker, hides it and the Done button, and adds the numbers to the selected group.
bool CSettingsSmsGroups::OnOk() {
    if (!IsPickerShown())
        return true;
    CString chosen;
    if (m_contactPicker.m_hWnd && m_contactPicker.IsWindowVisible()) {
        m_contactPicker.ShowWindow(SW_HIDE);
        m_contactPicker.GetChecked(chosen, false);
    } else {
        CString name;
        m_simPicker.GetSelected(name, chosen);
        m_simPicker.ShowWindow(SW_HIDE);
    }
    SHDoneButton(GetParent()->m_hWnd, SHDB_HIDE);
    const int row = SelectedRow();
    // An empty choice changes nothing. "100" with "200" chosen becomes "100;200", and an empty
    // group becomes "200" without a leading semicolon.
    if (row >= 0 && !chosen.IsEmpty()) {
        CString numbers = m_list.GetItemText(row, 1);
        if (!numbers.IsEmpty())
            numbers += L";";
        numbers += chosen;
        m_list.SetItemText(row, 1, numbers);
        m_filling = true;
        m_numbers.SetWindowText(numbers);
        m_filling = false;
    }
    // The settings stay open: Done only closed the picker.
    return false;
}

// Unlike the preset page it has no open edit to collect first. It returns true even after a failed
// write, so the failure does not hold the user on the page.
bool CSettingsSmsGroups::SaveSettings() {
    if (!m_list.m_hWnd)
        return true;
    if (!CSmsGroupsFile::Write(CSmsGroupsFile::DefaultPath(), GetGroups())) {
        PagesTrace().Output(TRACE_ERROR,
                            L"Failed to open file in CSettingsSmsGroups::SaveSettings\n");
        // The old file is left as it was; the user is told rather than left to find out.
        NMessageBox(Tr(L"The SMS groups could not be saved."), MB_OK | MB_ICONSTOP, Tr(L"Error"));
    }
    return true;
}

BOOL CSettingsSmsGroups::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kNewId:
        OnNew();
        return TRUE;
    case kDeleteId:
        OnDelete();
        return TRUE;
    case kSimPickerButton:
    case kContactPickerButton:
        ShowPicker(id);
        return TRUE;
    // The SIM list's own "Switch to ..." entries, while a picker is up.
    case CSimWnd::kSwitchToSimCommand:
    case CSimWnd::kSwitchToSimPhoneCommand:
        // Switching works only while a picker is up, so a stray command cannot open one without
        // the Done button.
        if (IsPickerShown() && m_simPicker.m_hWnd) {
            if (m_contactPicker.m_hWnd)
                m_contactPicker.ShowWindow(SW_HIDE);
            m_simPicker.ShowPhone(id == CSimWnd::kSwitchToSimPhoneCommand);
            ShowPickerWindow(m_simPicker);
        }
        return TRUE;
    case CSimWnd::kSwitchToContactsCommand:
        if (IsPickerShown() && m_contactPicker.m_hWnd) {
            // The contacts' ticks are not cleared when switching, but OnOk reads only the picker
            // that is visible at the end.
            m_simPicker.ShowWindow(SW_HIDE);
            ShowPickerWindow(m_contactPicker);
        }
        return TRUE;
    case kNameId:
    case kNumbersId:
        if (code == EN_SETFOCUS) {
            RaiseInputPanel();
        } else if (code == EN_CHANGE && !m_filling) {
            // Each change goes straight into the selected row, names to column 0 and numbers to
            // column 1. m_filling keeps out the changes made by code.
            if (const int row = SelectedRow(); row >= 0) {
                CString text;
                (id == kNameId ? m_name : m_numbers).GetWindowText(text);
                m_list.SetItemText(row, id == kNameId ? 0 : 1, text);
            }
        }
        return TRUE;
    default:
        return CWriterSettingsPage::OnCommand(wParam, lParam);
    }
}

BOOL CSettingsSmsGroups::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kListId && header->code == LVN_ITEMCHANGED && !m_filling) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // No flag is set here because SelectRow raises m_filling itself.
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
            SelectRow(change->iItem);
    }
    return CWriterSettingsPage::OnNotify(wParam, lParam, pResult);
}
