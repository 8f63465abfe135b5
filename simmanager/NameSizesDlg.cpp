/*
 * Lets the user choose between the lengths the phone reports and four lengths of their own, and
 * can measure those by writing test entries. Autodetect runs a search on a free slot of each phone
 * book and leaves its findings in the edit fields. Nothing reaches the settings until OK, which
 * reads the fields again, checks them and saves. The owner must supply settings, reported values,
 * extractors and free slots before the dialog opens.
 */
#include "simmanager/NameSizesDlg.h"

#include "simmanager/PhonebookView.h"
#include "simmanager/ProgramSettings.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <algorithm>

using cardvale::Tr;
using namespace cardvale;

namespace {

// Fills the field that is not being measured, so that a refusal depends on the length of the other
// one.
constexpr const wchar_t* kOtherField = L"123";

// Without an application manager the answer is No, so the autodetect question can't start a run by
// itself.
int Ask(const CString& text, UINT type) {
    CAppManager* context = CAppManager::GetAppManager();
    return context ? context->MessageBoxW(text, type, context->m_strCaption) : IDNO;
}

// The pointer to member ties an edit field to its setting, so that loading and saving can loop
// over one table.
struct SizeField {
    UINT id;
    int CProgramSettings::*size;
};
// SIM comes first here but phone comes first in m_reported, so an index into one must not be used
// for the other.
constexpr SizeField kFields[] = {
    {IDC_SIM_NAME, &CProgramSettings::SIMNameSize},
    {IDC_SIM_NUMBER, &CProgramSettings::SIMNumberSize},
    {IDC_PHONE_NAME, &CProgramSettings::PhoneNameSize},
    {IDC_PHONE_NUMBER, &CProgramSettings::PhoneNumberSize},
};

} // namespace

CNameSizesDlg::CNameSizesDlg(CWnd* parent) : CDialog(IDD_NAME_SIZES, parent) {}

// If lengths up to 100 are taken, the probes 40, 60 and 100 succeed and 180 fails; then 140, 120,
// 110, 105, 102 and 101 fail and 100 is returned. The search assumes that a memory which takes one
// length takes every shorter one too.
int CNameSizesDlg::ProbeLength(const std::function<bool(int)>& accepts) {
    int accepted = 0;             // the longest length taken
    int refused = kMaxLength + 1; // the shortest length refused
    int length = kFirstProbe;
    int step = kFirstStep;
    // Grow while the phone takes the probe.
    while (length <= kMaxLength) {
        if (!accepts(length)) {
            refused = length;
            break;
        }
        accepted = length;
        // Growth runs 40, 60, 100, 180, 340 and is then capped at 400. Without this return the cap
        // would keep the length at 400 and the loop would not end.
        if (length == kMaxLength)
            return accepted;
        length = std::min(length + step, kMaxLength);
        step *= 2;
    }
    // A first refusal: halve until something is taken (a phone that takes nothing ends at 1).
    while (accepted == 0) {
        // Reached when the very first probe fails: 20, 10, 5, 2 and 1 follow, and the next half is
        // 0, which means that nothing was taken.
        length = refused / 2;
        if (length < 1)
            return 0;
        if (accepts(length))
            accepted = length;
        else
            refused = length;
    }
    // Close in between the two.
    while (refused - accepted > 1) {
        // The gap is at least 2 here, so the middle lies strictly between the two bounds and each
        // turn narrows them.
        const int middle = accepted + (refused - accepted) / 2;
        if (accepts(middle))
            accepted = middle;
        else
            refused = middle;
    }
    return accepted;
}

BOOL CNameSizesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(context->m_strCaption);
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    SetDlgItemText(IDC_TRUST, Tr(L"Trust reported values:"));
    SetDlgItemText(IDC_USE_THESE, Tr(L"Use these values:"));
    // The reported values hold the phone's pair first, so the SIM line reads elements 2 and 3.
    CString reported;
    reported.Format(L"%s %d/%d", Tr(L"SIM REPORTED VALUES").GetString(), m_reported[2],
                    m_reported[3]);
    SetDlgItemText(IDC_SIM_REPORTED, reported);
    reported.Format(L"%s %d/%d", Tr(L"PHONE REPORTED VALUES").GetString(), m_reported[0],
                    m_reported[1]);
    SetDlgItemText(IDC_PHONE_REPORTED, reported);
    SetDlgItemText(IDC_SIM_LABEL, Tr(L"SIM:"));
    SetDlgItemText(IDC_PHONE_LABEL, Tr(L"Phone:"));
    for (UINT id : {IDC_SIM_NAME_LABEL, IDC_PHONE_NAME_LABEL})
        SetDlgItemText(static_cast<int>(id), Tr(L"Name:"));
    for (UINT id : {IDC_SIM_NUMBER_LABEL, IDC_PHONE_NUMBER_LABEL})
        SetDlgItemText(static_cast<int>(id), Tr(L"Number:"));
    for (UINT id :
         {IDC_SIM_NAME_UNIT, IDC_SIM_NUMBER_UNIT, IDC_PHONE_NAME_UNIT, IDC_PHONE_NUMBER_UNIT})
        SetDlgItemText(static_cast<int>(id), Tr(L"characters"));
    SetDlgItemText(IDC_AUTODETECT, Tr(L"Autodetect"));
    const bool trust = m_pSettings && m_pSettings->UseDefault;
    CheckRadioButton(IDC_TRUST, IDC_USE_THESE, trust ? IDC_TRUST : IDC_USE_THESE);
    for (const SizeField& field : kFields)
        SetDlgItemInt(static_cast<int>(field.id),
                      m_pSettings ? static_cast<UINT>(m_pSettings->*field.size) : 0, FALSE);
    return TRUE;
}

BOOL CNameSizesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_AUTODETECT) {
        if (Ask(Tr(L"WARNING: This may take several minutes. Continue?"),
                MB_YESNO | MB_ICONQUESTION) == IDYES)
            Autodetect();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Each probe adds to the same slot, and one delete at the end clears it. The slot must be free
// beforehand, because its contents are replaced.
int CNameSizesDlg::ProbeMemory(CNumberExtractor* extractor, int index, bool name, UINT field) {
    bool written = false;
    const int length = ProbeLength([&](int probe) {
        // With no free slot each probe is refused before the extractor is touched, so the result
        // is 0 and there is nothing to delete.
        if (index == CPhonebookView::kNoFreeIndex)
            return false;
        CString fill(name ? L'A' : L'1', probe);
        CString probeName = name ? fill : CString(kOtherField);
        CString probeNumber = name ? CString(kOtherField) : fill;
        if (!extractor->Add(static_cast<unsigned>(index), probeName, probeNumber))
            return false;
        written = true;
        // Accepted lengths only rise during the search, so the last one shown is the result. When
        // none is accepted the field keeps its old value.
        SetDlgItemInt(static_cast<int>(field), static_cast<UINT>(probe), FALSE);
        // The search blocks the message loop, so the field has to be repainted directly for
        // progress to show.
        if (CWnd* edit = GetDlgItem(static_cast<int>(field)))
            edit->UpdateWindow();
        return true;
    });
    if (written)
        extractor->Delete(static_cast<unsigned>(index));
    return length;
}

void CNameSizesDlg::Autodetect() {
    RedrawWindow();
    CWaitCursor wait;
    bool allFound = true;
    struct Probe {
        CNumberExtractor* extractor;
        int index;
        UINT nameField;
        UINT numberField;
    };
    const Probe probes[] = {
        {m_pSimExtractor, m_nSimFreeIndex, IDC_SIM_NAME, IDC_SIM_NUMBER},
        {m_pPhoneExtractor, m_nPhoneFreeIndex, IDC_PHONE_NAME, IDC_PHONE_NUMBER},
    };
    for (const Probe& probe : probes) {
        if (probe.extractor == nullptr)
            continue;
        // Refusals are a normal part of the search, so the extractor's messages stay off for both
        // probes and are turned on again afterwards.
        probe.extractor->DisableErrorMessages();
        // &= evaluates its right side even when allFound is already false, so a failed name probe
        // does not skip the number probe.
        allFound &= ProbeMemory(probe.extractor, probe.index, true, probe.nameField) > 0;
        allFound &= ProbeMemory(probe.extractor, probe.index, false, probe.numberField) > 0;
        probe.extractor->EnableErrorMessages();
    }
    // The fields now hold measured lengths, so the choice moves to the user's own values;
    // otherwise OK would take the reported ones.
    CheckRadioButton(IDC_TRUST, IDC_USE_THESE, IDC_USE_THESE);
    Ask(allFound ? Tr(L"Autodetect done!")
                 : Tr(L"Autodetect could not write to the phone book; a size it could not "
                      L"find is left as it was."),
        MB_OK);
}

void CNameSizesDlg::OnOK() {
    if (!m_pSettings) {
        CDialog::OnOK();
        return;
    }
    const bool trust = IsDlgButtonChecked(IDC_TRUST) != 0;
    int values[4] = {};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        BOOL read = FALSE;
        const UINT value = GetDlgItemInt(static_cast<int>(kFields[i].id), &read, FALSE);
        // An empty or unreadable field is refused, as is 401, while 0 and 400 pass. When the
        // reported values are trusted the fields don't matter and are not checked.
        if (!trust && (!read || value > static_cast<UINT>(kMaxLength))) {
            Ask(Tr(L"Please enter a number between 0 and 400."), MB_OK);
            if (CWnd* edit = GetDlgItem(static_cast<int>(kFields[i].id)))
                GotoDlgCtrl(edit);
            return;
        }
        values[i] = static_cast<int>(value);
    }
    // The settings change after all four fields have passed, so a refused one leaves them
    // untouched.
    m_pSettings->UseDefault = trust;
    if (trust) {
        TakeReportedLimits(*m_pSettings, m_reported);
    } else {
        for (std::size_t i = 0; i < std::size(kFields); ++i)
            m_pSettings->*kFields[i].size = values[i];
    }
    m_pSettings->Save();
    CDialog::OnOK();
}
