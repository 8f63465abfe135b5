/*
 * Lets the user pick which numbers of one contact to store, and in which of the two memories. The
 * rows hold the whole state, while the controls show just one page of it: ReadPage copies the
 * controls into the rows and FillPage copies the rows back. Changing the page, the checks or the
 * labels therefore reads first, changes the rows and then fills. The owner adds the numbers and
 * sets the name, settings and available memories before the dialog opens; after OK it finds the
 * result in the rows and m_memory.
 */
#include "simmanager/SelectContactsDlg.h"

#include "simmanager/ProgramSettings.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"

#include "platform/controls/Edit.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <algorithm>

using cardvale::Tr;
using namespace cardvale;

CSelectContactsDlg::CSelectContactsDlg(CWnd* parent) : CDialog(IDD_SELECT_CONTACTS, parent) {}

// The label stays empty here; OnInitDialog builds it, since its length depends on the settings and
// the memory.
void CSelectContactsDlg::AddNumber(const CString& type, const CString& number) {
    Row row;
    row.number = number;
    row.type = type;
    m_rows.push_back(row);
}

CString CSelectContactsDlg::ReverseName(const CString& name) {
    // The comma is looked for first because "Lee, Ann" has a blank too. It becomes "Ann Lee";
    // without a comma the first blank splits, so "Ann Lee" becomes "Lee, Ann".
    const int comma = name.Find(L", ");
    if (comma >= 0)
        return name.Mid(comma + 2) + L" " + name.Left(comma);
    const int blank = name.Find(L' ');
    if (blank >= 0)
        return name.Mid(blank + 1) + L", " + name.Left(blank);
    return name;
}

CString CSelectContactsDlg::Label(const CString& name, const CString& type, int nameLimit) {
    // A limit below the room for the type would cut at a negative length.
    const int keep = std::max(nameLimit - kTypeRoom, 0);
    CString label;
    label.Format(L"%s(%s)", name.Left(std::min(keep, name.GetLength())).GetString(),
                 type.GetString());
    return label;
}

int CSelectContactsDlg::NameLimit() const {
    // Without settings the limit is 0: labels shrink to the bracketed type, and OnOK then cuts
    // them to nothing.
    if (!m_pSettings)
        return 0;
    return m_limitsOf == MEMORYTYPE_SIM ? m_pSettings->SIMNameSize : m_pSettings->PhoneNameSize;
}

int CSelectContactsDlg::NumberLimit() const {
    if (!m_pSettings)
        return 0;
    return m_limitsOf == MEMORYTYPE_SIM ? m_pSettings->SIMNumberSize : m_pSettings->PhoneNumberSize;
}

BOOL CSelectContactsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(context->m_strCaption);
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    SetDlgItemText(IDC_ADD_TO_LABEL, Tr(L"Add to "));
    SetDlgItemText(IDC_SELECT_SIM, Tr(L"SIM"));
    SetDlgItemText(IDC_SELECT_PHONE, Tr(L"PHONE"));
    SetDlgItemText(IDC_CHECK_ALL, Tr(L"Check all"));
    SetDlgItemText(IDC_CLEAR_ALL, Tr(L"Clear all"));
    SetDlgItemText(IDC_REVERSE, Tr(L"Reverse name"));
    m_limitsOf = MEMORYTYPE_SIM;
    for (Row& row : m_rows)
        row.label = Label(m_strName, row.type, NameLimit());
    if (m_rows.size() == 1)
        m_rows.front().checked = true;
    if (CWnd* previous = GetDlgItem(IDC_PREVIOUS))
        previous->EnableWindow(FALSE);
    if (CWnd* next = GetDlgItem(IDC_NEXT))
        next->EnableWindow(m_rows.size() > static_cast<std::size_t>(kRowsPerPage));
    const MEMORYTYPE start = m_bSimAvailable ? MEMORYTYPE_SIM : MEMORYTYPE_PHONE;
    CheckRadioButton(IDC_SELECT_SIM, IDC_SELECT_PHONE,
                     start == MEMORYTYPE_SIM ? IDC_SELECT_SIM : IDC_SELECT_PHONE);
    if (CWnd* sim = GetDlgItem(IDC_SELECT_SIM))
        sim->EnableWindow(m_bSimAvailable);
    if (CWnd* phone = GetDlgItem(IDC_SELECT_PHONE))
        phone->EnableWindow(m_bPhoneAvailable);
    m_nPage = 0;
    // The controls must be filled before ChooseMemory runs, because it reads them back into the
    // rows and would otherwise overwrite the numbers with what the unfilled controls hold.
    FillPage();
    if (start != MEMORYTYPE_SIM)
        ChooseMemory(start);
    return TRUE;
}

void CSelectContactsDlg::ReadPage() {
    for (int slot = 0; slot < kRowsPerPage; ++slot) {
        // Page 1, slot 2 is row 7. The index depends on m_nPage, so the page must be read before
        // that member changes.
        const std::size_t index = static_cast<std::size_t>(m_nPage * kRowsPerPage + slot);
        if (index >= m_rows.size())
            break;
        Row& row = m_rows[index];
        GetDlgItemText(static_cast<int>(IDC_ROW_NAME + slot), row.label);
        GetDlgItemText(static_cast<int>(IDC_ROW_NUMBER + slot), row.number);
        row.checked = IsDlgButtonChecked(static_cast<int>(IDC_ROW_CHECK + slot)) != 0;
    }
}

void CSelectContactsDlg::FillPage() {
    for (int slot = 0; slot < kRowsPerPage; ++slot) {
        const std::size_t index = static_cast<std::size_t>(m_nPage * kRowsPerPage + slot);
        const bool shown = index < m_rows.size();
        // The controls of a slot have ids counted up from three bases. With 7 rows, page 1 shows
        // slots 0 and 1 and hides the other three.
        for (UINT id : {IDC_ROW_NAME + slot, IDC_ROW_NUMBER + slot, IDC_ROW_CHECK + slot})
            if (CWnd* control = GetDlgItem(static_cast<int>(id)))
                control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        if (!shown)
            continue;
        const Row& row = m_rows[index];
        SetDlgItemText(static_cast<int>(IDC_ROW_NAME + slot), row.label);
        SetDlgItemText(static_cast<int>(IDC_ROW_NUMBER + slot), row.number);
        CheckDlgButton(static_cast<int>(IDC_ROW_CHECK + slot), row.checked ? 1 : 0);
    }
}

void CSelectContactsDlg::ShowPage(int page) {
    // Rounds up: 11 rows give (11 + 4) / 5 = 3 pages. No rows still count as one page.
    const int pages =
        std::max(1, static_cast<int>((m_rows.size() + kRowsPerPage - 1) / kRowsPerPage));
    if (page < 0 || page >= pages)
        return;
    ReadPage();
    m_nPage = page;
    if (CWnd* previous = GetDlgItem(IDC_PREVIOUS))
        previous->EnableWindow(page > 0);
    if (CWnd* next = GetDlgItem(IDC_NEXT))
        next->EnableWindow(m_rows.size() > static_cast<std::size_t>(kRowsPerPage * (page + 1)));
    FillPage();
}

void CSelectContactsDlg::SetAllChecks(bool checked) {
    // Saves text typed on this page, which FillPage would otherwise replace with the old row
    // contents.
    ReadPage();
    for (Row& row : m_rows)
        row.checked = checked;
    FillPage();
}

void CSelectContactsDlg::Relabel() {
    ReadPage();
    // Always starts from m_strName, not from the current labels, so clearing the check box brings
    // the original order back. Labels typed by hand are lost; numbers and checks are kept.
    const CString name = IsDlgButtonChecked(IDC_REVERSE) ? ReverseName(m_strName) : m_strName;
    for (Row& row : m_rows)
        row.label = Label(name, row.type, NameLimit());
    FillPage();
}

void CSelectContactsDlg::ChooseMemory(MEMORYTYPE memory) {
    // Set first, because NameLimit and through it Relabel take their limit from this member.
    m_limitsOf = memory;
    CheckRadioButton(IDC_SELECT_SIM, IDC_SELECT_PHONE,
                     memory == MEMORYTYPE_SIM ? IDC_SELECT_SIM : IDC_SELECT_PHONE);
    if (CWnd* first = GetDlgItem(IDC_ROW_NAME))
        ::SendMessage(first->m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(std::max(NameLimit(), 0)),
                      0);
    Relabel();
}

BOOL CSelectContactsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_PREVIOUS:
        ShowPage(m_nPage - 1);
        return TRUE;
    case IDC_NEXT:
        ShowPage(m_nPage + 1);
        return TRUE;
    case IDC_CHECK_ALL:
        SetAllChecks(true);
        return TRUE;
    case IDC_CLEAR_ALL:
        SetAllChecks(false);
        return TRUE;
    case IDC_REVERSE:
        Relabel();
        return TRUE;
    case IDC_SELECT_SIM:
        ChooseMemory(MEMORYTYPE_SIM);
        return TRUE;
    case IDC_SELECT_PHONE:
        ChooseMemory(MEMORYTYPE_PHONE);
        return TRUE;
    default:
        if (LOWORD(wParam) >= IDC_ROW_CHECK && LOWORD(wParam) < IDC_ROW_CHECK + kRowsPerPage) {
            ReadPage();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
}

void CSelectContactsDlg::OnOK() {
    ReadPage();
    m_memory = IsDlgButtonChecked(IDC_SELECT_SIM) ? MEMORYTYPE_SIM : MEMORYTYPE_PHONE;
    m_limitsOf = m_memory;
    bool any = false;
    for (Row& row : m_rows) {
        // The limits are those of the memory just chosen. Every row is cut, checked or not.
        row.label = row.label.Left(std::max(NameLimit(), 0));
        row.number = row.number.Left(std::max(NumberLimit(), 0));
        any |= row.checked;
    }
    if (!any) {
        CAppManager* context = CAppManager::GetAppManager();
        // Without an application context nobody can be asked; that counts as No and the dialog
        // stays open.
        const int answer =
            context ? context->MessageBoxW(Tr(L"No contacts were selected. Continue?"),
                                           MB_YESNO | MB_ICONQUESTION, context->m_strCaption)
                    : IDNO;
        if (answer != IDYES)
            return;
    }
    CDialog::OnOK();
}
