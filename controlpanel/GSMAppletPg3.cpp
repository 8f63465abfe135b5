/*
 * Shows the data connections in a list whose row 0 is the "New..." command, and turns taps and
 * menu choices into commands the page handles itself. OnNotify translates a tap or a tap and hold
 * into WM_COMMAND messages, and OnCommand works on the selected row, so the selection must be
 * right before a command is sent. New and Edit meet in CreateOrEdit, which runs the wizard on a
 * set of records and passes them to ApplyConnection. The list is filled again after each change,
 * as names and default marker come from the connection manager object.
 */
#include "controlpanel/GSMAppletPg3.h"

#include "controlpanel/NewConnectionWizard.h"
#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

using namespace tandrel;

namespace {

constexpr RECT kListRect = {10, 35, 220, 180};
constexpr int kColumnWidth = 170;
constexpr DWORD kProxyWeb = 0;

// Works on its own copy and removes the marker wherever it occurs; text without one comes back
// unchanged.
CString WithoutMarker(CString text) {
    text.Replace(kDefaultMarker, L"");
    return text;
}

} // namespace

// Returns the text as displayed, default marker included, or an empty string when no row is
// selected.
CString CConnectionList::GetSelectedText() const {
    const int item = GetNextItem(-1, LVNI_SELECTED);
    return item < 0 ? CString() : GetItemText(item, 0);
}

void CConnectionList::ShowItemMenu(int item, CPoint screenPoint) {
    // Clears any other selection first, because the menu commands carry no row and act on whatever
    // GetSelectedText returns.
    if (GetItemState(item, LVIS_SELECTED) == 0) {
        for (int selected = GetNextItem(-1, LVNI_SELECTED); selected >= 0;
             selected = GetNextItem(selected, LVNI_SELECTED))
            SetItemState(selected, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus();
    Invalidate();
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, ID_CONNECTION_SET_DEFAULT, Tr(L"Set as default"));
    menu.AppendMenu(MF_STRING, ID_CONNECTION_DELETE, Tr(L"Delete"));
    // The list owns the menu, so the choice reaches CConnectionList::OnCommand first and is passed
    // to the page from there.
    menu.TrackPopupMenu(TPM_LEFTALIGN, screenPoint.x, screenPoint.y, this);
}

BOOL CConnectionList::OnCommand(WPARAM wParam, LPARAM lParam) {
    // `|| TRUE` reports the command as handled whatever the page returns; the base class sees it
    // only when there is no parent.
    if (CWnd* page = GetParent())
        return page->SendMessage(WM_COMMAND, wParam, lParam) != 0 || TRUE;
    return CListCtrl::OnCommand(wParam, lParam);
}

IMPLEMENT_DYNAMIC(CGSMAppletPg3, CPropertyPage)

BEGIN_MESSAGE_MAP(CGSMAppletPg3, CPropertyPage)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CGSMAppletPg3::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = PageColour(pDC, nCtlColor))
        return brush;
    return CPropertyPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

CGSMAppletPg3::CGSMAppletPg3()
    : CPropertyPage(IDD_CONNECTIONS_PAGE), m_header(L"Tandrel Connections") {
    m_strCaption = Tr(L"Connections");
    m_psp.dwFlags |= PSP_USETITLE;
}

CGSMAppletPg3::~CGSMAppletPg3() = default;

BOOL CGSMAppletPg3::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ::SetDlgItemText(GetSafeHwnd(), IDC_CONNECTIONS_HELP,
                     Tr(L"Default connection is marked '*'. Select \"New...\" to create a new "
                        L"connection. Tap and hold on a connection to make it the default or to "
                        L"delete it."));
    m_List.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER |
                      LVS_SINGLESEL,
                  kListRect, this, IDC_CONNECTION_LIST);
    // A report-style list shows no rows without a column, so this comes before FillList.
    m_List.InsertColumn(0, Tr(L"Connections"), LVCFMT_LEFT, kColumnWidth);
    FillList();
    return TRUE;
}

void CGSMAppletPg3::OnPaint() {
    m_header.Draw(*this);
}

void CGSMAppletPg3::FillList() {
    m_List.DeleteAllItems();
    CStringArray names;
    m_Connection.GetConnections(kDestinationId, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        // The hidden entry may itself be the default and so carry the marker; both forms are
        // tested.
        if (names[i] == kHiddenEntry || WithoutMarker(names[i]) == kHiddenEntry)
            continue;
        // Skipped entries make `i` run ahead of the rows. For A, hidden, B the last has i = 2 with
        // one row present, so it goes in at 1.
        m_List.InsertItem(std::min(i, m_List.GetItemCount()), names[i]);
    }
    // Added last at the top, which moves the connections to rows 1 and up. OnNotify depends on row
    // 0 being this command.
    m_List.InsertItem(0, Tr(L"New..."));
}

// Compares against the rows on display, so the list must be up to date. With "Mobile 1" and a
// marked "Mobile 3" listed, 1 is taken and 2 is returned.
int CGSMAppletPg3::NextFreeNumber() const {
    for (int n = 1;; ++n) {
        CString proposed;
        proposed.Format(Tr(L"Mobile %d"), n);
        bool taken = false;
        for (int i = 0; i < m_List.GetItemCount() && !taken; ++i)
            taken = WithoutMarker(m_List.GetItemText(i, 0)) == proposed;
        if (!taken)
            return n;
    }
}

BOOL CGSMAppletPg3::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_CONNECTION_LIST) {
        if (header->code == NM_CLICK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            // A tap on the empty area gives an item of -1 and starts nothing, even if a row is
            // still selected.
            if (click->iItem >= 0) {
                const int item = m_List.GetNextItem(-1, LVNI_SELECTED);
                if (item == 0)
                    SendMessage(WM_COMMAND, ID_CONNECTION_NEW, 0);
                else if (item > 0)
                    SendMessage(WM_COMMAND, ID_CONNECTION_EDIT, item);
            }
            return TRUE;
        }
        if (header->code == static_cast<UINT>(GN_CONTEXTMENU)) {
            const auto* hold = reinterpret_cast<const NMRGINFO*>(lParam);
            // HitTest needs a client point and the menu a screen point, so a copy is converted and
            // ptAction is left as it came.
            CPoint client = hold->ptAction;
            m_List.ScreenToClient(&client);
            const int item = m_List.HitTest(client);
            if (item == 0)
                SendMessage(WM_COMMAND, ID_CONNECTION_NEW, 0);
            else if (item > 0)
                m_List.ShowItemMenu(item, hold->ptAction);
            // The nonzero result marks the gesture as handled by the page.
            if (pResult)
                *pResult = 1;
            return TRUE;
        }
    }
    return CPropertyPage::OnNotify(wParam, lParam, pResult);
}

BOOL CGSMAppletPg3::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_CONNECTION_DELETE: {
        CString name = m_List.GetSelectedText();
        // Drops the star and the character after it: "* Mobile 1" becomes "Mobile 1".
        if (name.Left(1) == L"*")
            name = name.Mid(2);
        if (name != Tr(L"New...")) {
            m_Connection.DeleteConnection(name);
            FillList();
        }
        return TRUE;
    }
    case ID_CONNECTION_SET_DEFAULT: {
        const CString name = WithoutMarker(m_List.GetSelectedText());
        if (name != Tr(L"New...")) {
            m_Connection.SetActiveConnection(name, kDestinationId);
            FillList();
        }
        return TRUE;
    }
    case ID_CONNECTION_NEW:
        CreateOrEdit(CString());
        return TRUE;
    case ID_CONNECTION_EDIT:
        // The row sent in lParam is not read; the selection decides which connection is opened.
        LoadForEdit(WithoutMarker(m_List.GetSelectedText()));
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

// Clears all three records first, so that nothing from the connection edited before can remain in
// a field that loading leaves alone. CreateOrEdit then picks up these same members.
void CGSMAppletPg3::LoadForEdit(const CString& name) {
    m_EditEntry = CConnectionEntry{};
    m_EditOverrides = CDialOverrides{};
    m_EditSettings = CConnectionSettings{};
    CConnectionSetup setup{&m_EditSettings, &m_EditEntry, &m_EditOverrides};
    LoadConnection(name, setup);
    CreateOrEdit(name);
}

// An empty name means a new connection with fresh local records; any other name means the member
// records, which LoadForEdit must have filled beforehand.
void CGSMAppletPg3::CreateOrEdit(const CString& name) {
    CConnectionSettings freshSettings;
    CConnectionEntry freshEntry;
    CDialOverrides freshOverrides;
    CConnectionSetup setup =
        name.IsEmpty() ? CConnectionSetup{&freshSettings, &freshEntry, &freshOverrides}
                       : CConnectionSetup{&m_EditSettings, &m_EditEntry, &m_EditOverrides};
    int number = 1;
    if (name.IsEmpty()) {
        number = NextFreeNumber();
        freshEntry.m_strEntryName.Format(Tr(L"Mobile %d"), number);
        freshSettings.m_nType = CConnectionSettings::GPRS;
    }
    if (RunWizard(setup, number))
        ApplyConnection(setup);
    // Also runs after a cancel or a failed apply, since an apply can have completed some steps
    // before it stopped.
    FillList();
    SHSipPreference(GetSafeHwnd(), SIP_UP);
    // Comes last so that the input panel ends up down, after the wizard's edit fields had asked
    // for it.
    SHSipPreference(GetSafeHwnd(), SIP_FORCEDOWN);
}

bool CGSMAppletPg3::RunWizard(CConnectionSetup& setup, int defaultNumber) {
    CNewConnectionWizard wizard(setup, this);
    wizard.m_nDefaultNumber = defaultNumber;
    return wizard.DoModal() == IDOK;
}

void CGSMAppletPg3::ShowMessage(const CString& text) {
    AppletMessage(this, text);
}

// Destination, proxy and modem are needed by what follows, so a failure there returns at once.
bool CGSMAppletPg3::ApplyConnection(CConnectionSetup& setup) {
    const CString entry = setup.m_pEntry->m_strEntryName;
    if (!m_Connection.SetDestination(kDestinationName, kDestinationId)) {
        ShowMessage(Tr(L"Failed to set destination."));
        return false;
    }
    if (!m_Connection.SetProxyDestination(kDestinationId, kProxyWeb)) {
        ShowMessage(Tr(L"Failed to set active destination."));
        return false;
    }
    if (!m_Connection.SetupModem(AppletModule(), setup, kDataModem)) {
        ShowMessage(Tr(L"Failed to set modem."));
        return false;
    }
    // From here a failure is only reported: the modem entry exists already, the remaining steps
    // are still tried, and the result is true even after a message.
    if (!m_Connection.SetDialPattern())
        ShowMessage(Tr(L"Failed to set the Dial Pattern."));
    if (!m_Connection.SetModemToDestination(entry, setup.m_pSettings->m_bPasswordRequired, false,
                                            kDestinationId))
        ShowMessage(Tr(L"Failed to set new modem as default for Internet."));
    if (!m_Connection.SetActiveConnection(entry, kDestinationId))
        ShowMessage(Tr(L"Failed to set enabled connection."));
    return true;
}
