// The network page: the current network and selection mode, the operators a search finds, and
// registration either automatic or on one chosen operator.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/NetworkList.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"

using namespace dialmere;

namespace {

// The values are also positions in m_images, so their order must match the order in which
// DisplaySettings adds the bitmaps.
enum Image { kUnknown = 0, kSelectable = 1, kActive = 2, kForbidden = 3 };

// A session that can be asked: present and not lost or logged off.
CGSMSession* NetworkSession() {
    CGSMSession* session = SettingsSession();
    return session != nullptr && session->getstatus() != SESSIONSTATUS_LOST ? session : nullptr;
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingsNetwork, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsNetwork, CSettingsView)
ON_BN_CLICKED(1215, &CSettingsNetwork::OnSearch)
ON_BN_CLICKED(1216, &CSettingsNetwork::OnRegister)
END_MESSAGE_MAP()

CSettingsNetwork::CSettingsNetwork() : CSettingsView(IDD_SETTINGS_NETWORK) {}

CSettingsNetwork::~CSettingsNetwork() = default;

// The first exchange attaches m_list to its control, so one must have run before the list is used.
void CSettingsNetwork::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1120, m_list);
    DDX_Text(pDX, 1160, m_strCurrent);
}

// Answers from m_rows and not from the control, so the two must be kept in step.
int CSettingsNetwork::GetRowImage(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size())
               ? m_rows[static_cast<size_t>(row)].image
               : -1;
}

void CSettingsNetwork::Message(const wchar_t* text) {
    PageMessage(text);
}

// Mode 0 is automatic and 1 is manual; any other value, or no session, gives an empty text.
CString CSettingsNetwork::ModeText() const {
    CGSMSession* session = SettingsSession();
    const int mode = session != nullptr ? session->GetNetworkMode() : -1;
    if (mode == 0)
        return Tr(L"Automatic");
    if (mode == 1)
        return Tr(L"Manual");
    return CString();
}

// Changes the control and the stored image together, but leaves the stored name and numeric code
// alone. The row must not be negative, since only the upper bound is tested.
void CSettingsNetwork::SetRow(int row, const CString& text, int image) {
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    item.pszText = const_cast<LPTSTR>(text.GetString());
    item.iImage = image;
    m_list.SetItem(&item);
    if (row < static_cast<int>(m_rows.size()))
        m_rows[static_cast<size_t>(row)].image = image;
}

// Row 0 is active in automatic mode, selectable in manual mode and unknown otherwise. If the list
// has items, item 0 is overwritten, so it must already be the automatic row.
void CSettingsNetwork::InsertAutomaticRow() {
    CGSMSession* session = SettingsSession();
    const int mode = session != nullptr ? session->GetNetworkMode() : -1;
    const int image = mode == 0 ? kActive : mode == 1 ? kSelectable : kUnknown;
    if (m_rows.empty())
        m_rows.resize(1);
    m_rows[0] = {image, CString(), Tr(L"Automatic")};
    if (m_list.GetItemCount() == 0)
        m_list.InsertItem(0, Tr(L"Automatic"), image);
    else
        SetRow(0, Tr(L"Automatic"), image);
}

// An empty name clears the field unless keepEmpty is set; then the mode is still shown, as in "
// (Automatic)". The text goes straight to the control, without a full UpdateData.
void CSettingsNetwork::ShowCurrent(bool keepEmpty) {
    CGSMSession* session = SettingsSession();
    const CString name = session != nullptr ? session->GetNetworkName() : CString();
    if (name.IsEmpty() && !keepEmpty)
        m_strCurrent.Empty();
    else
        m_strCurrent.Format(L"%s (%s)", name.GetString(), ModeText().GetString());
    SetDlgItemText(1160, m_strCurrent);
}

bool CSettingsNetwork::DisplaySettings() {
    UpdateData(FALSE);
    // The image list is built once and kept, while the rows and column are rebuilt at each
    // display.
    if (m_images.GetSafeHandle() == nullptr) {
        PhoneResourceScope resources;
        m_images.Create(13, 14, ILC_COLOR24 | ILC_MASK, 4, 0);
        for (UINT id : {IDB_NET_UNKNOWN, IDB_NET_SELECTABLE, IDB_NET_ACTIVE, IDB_NET_FORBIDDEN}) {
            // Each bitmap is freed at the end of its turn; the image list holds its own copy.
            // White becomes the transparent colour.
            CBitmap bitmap;
            bitmap.Attach(LoadPhoneBitmap(id));
            m_images.Add(&bitmap, RGB(255, 255, 255));
        }
    }
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    m_list.DeleteAllItems();
    // Removes the column of an earlier display, which would otherwise stay beside the new one.
    m_list.DeleteColumn(0);
    m_list.InsertColumn(0, Tr(L"Operator"));
    m_list.SetColumnWidth(0, 200);
    // A placeholder for row 0, which InsertAutomaticRow replaces when there is a session.
    m_rows.assign(1, Row{-1, CString(), Tr(L"Automatic")});
    m_list.InsertItem(0, Tr(L"Automatic"), kUnknown);
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    if (CGSMSession* session = NetworkSession()) {
        (void)session;
        InsertAutomaticRow();
        ShowCurrent(false);
    } else {
        GetDlgItem(1215)->EnableWindow(FALSE);
        GetDlgItem(1216)->EnableWindow(FALSE);
        m_strCurrent = Tr(L"No GSM device");
        SetDlgItemText(1160, m_strCurrent);
    }
    SetText(this, 1215, L"Search");
    SetText(this, 1216, L"Register");
    SetText(this, 1225, L"Current network:");
    SetText(this, 1224, L"Select network:");
    return true;
}

bool CSettingsNetwork::SaveSettings() {
    UpdateData(TRUE);
    return true;
}

void CSettingsNetwork::OnSearch() {
    CGSMSession* session = NetworkSession();
    if (session == nullptr)
        return;
    CWaitCursor wait;
    CNetworkList networks(session->GetDevicePtr());
    // A failed search returns before the rows are touched, so the previous list stays on screen.
    if (!networks.Search()) {
        Message(L"Searching networks failed.");
        return;
    }
    const int count = networks.GetCount();
    // One more than the operators found, because row 0 is the automatic choice: three operators
    // give four rows.
    m_rows.assign(static_cast<size_t>(count) + 1, Row{});
    m_list.DeleteAllItems();
    const bool automatic = session->GetNetworkMode() == 0;
    for (int i = 0; i < count; ++i) {
        int image = kUnknown;
        switch (networks.GetStatus(i)) {
        case 1:
            image = kSelectable;
            break;
        case 2:
            // In automatic mode the active mark belongs to row 0, so the operator with status 2 is
            // shown as merely selectable.
            image = automatic ? kSelectable : kActive;
            break;
        case 3:
            image = kForbidden;
            break;
        default:
            break;
        }
        const CString name = networks.GetLongname(i);
        // The list is still without its automatic row, so an index past the end appends: operator
        // 0 asks for 1 and lands at 0. Inserting the automatic row later moves every operator to
        // the index it has in m_rows.
        m_list.InsertItem(i + 1, name, image);
        m_rows[static_cast<size_t>(i) + 1] = {image, networks.GetNumericname(i), name};
    }
    session->UpdateNetworkName(CString());
    // Must come before InsertAutomaticRow, which would otherwise write over the first operator. No
    // row is selected after a search, so Register needs a fresh choice.
    m_list.InsertItem(0, Tr(L"Automatic"), kUnknown);
    InsertAutomaticRow();
    ShowCurrent(true);
    UpdateData(FALSE);
}

// Old active rows are cleared first, so the chosen row ends up active even if it was active
// before. Choosing row 0 while row 2 is active turns row 2 selectable and row 0 active.
void CSettingsNetwork::Mark(int row) {
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        if (m_rows[static_cast<size_t>(i)].image == kActive)
            SetRow(i, m_list.GetItemText(i, 0), kSelectable);
    SetRow(row, m_list.GetItemText(row, 0), kActive);
}

// Takes the network name from before the change. Only a different name leads to a query of the
// network state, and listeners are notified only if that query succeeds.
void CSettingsNetwork::Finish(const CString& before) {
    CGSMSession* session = SettingsSession();
    if (session == nullptr)
        return;
    session->UpdateNetworkName(CString());
    ShowCurrent(true);
    if (session->GetNetworkName() != before) {
        NETWORKSTATE state = NETWORKSTATE_UNKNOWN;
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        if (device && device->retrievenetworkstate(state, true))
            session->NotifyNetworkStateChange(state);
    }
}

void CSettingsNetwork::OnRegister() {
    UpdateData(TRUE);
    CGSMSession* session = NetworkSession();
    if (session == nullptr)
        return;
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        Message(L"Choose an alternative and then press the Register button");
        return;
    }
    CWaitCursor wait;
    // Read before any change is requested, since Finish compares it with the name afterwards.
    const CString before = session->GetNetworkName();
    CNetworkList networks(session->GetDevicePtr());
    const Row chosen = m_rows[static_cast<size_t>(row)];
    // A manual change counts as done when the session reports both the chosen name and manual
    // mode.
    const auto onIt = [&] {
        return session->GetNetworkName() == chosen.name && session->GetNetworkMode() == 1;
    };
    // Tested before the image, because row 0 may be marked unknown and has no numeric code to
    // register with.
    if (row == 0) {
        if (!networks.ChangeAutomatic()) {
            Message(L"Change to automatic failed.");
            return;
        }
        session->UpdateNetworkName(CString());
        if (session->GetNetworkMode() != 0) {
            Message(L"Change to automatic failed.");
            return;
        }
    } else if (chosen.image == kUnknown || chosen.image == kForbidden) {
        if (!networks.ChangeManual(chosen.numeric)) {
            Message(L"Access denied.");
            return;
        }
        session->UpdateNetworkName(CString());
        if (!onIt()) {
            Message(L"Access denied.");
            return;
        }
    } else {
        if (!networks.ChangeManual(chosen.numeric)) {
            Message(L"Changing network failed.");
            return;
        }
        session->UpdateNetworkName(CString());
        GSMPreferences* gsm = SettingsGsmPreferences();
        // Without preferences the type is 0, so the result is checked. Types 8, 9 and 10 are
        // accepted on the result of ChangeManual alone.
        const DWORD type = gsm != nullptr ? gsm->m_dwDeviceType : 0;
        const bool trusted = type == 8 || type == 9 || type == 10;
        if (!trusted && !onIt()) {
            Message(L"Changing network failed.");
            return;
        }
    }
    // Reached only on success: every failure above returns with the row marks unchanged.
    Mark(row);
    Finish(before);
}
