/*
 * Switches the address book between two sibling windows, the contact list and the SIM window, and
 * looks names up in both. OnInitialUpdate builds the SIM cache, reads the preferences and creates
 * both windows; TearDown runs once, from OnDestroy or the destructor, and releases the cache. Menu
 * commands reach OnCommand by id and swap the windows through ShowSim. Which view is on is read
 * back from the SIM window's visibility, while the choice of tabs or search is a flag kept in the
 * registry. Clicks in either list come through OnNotify and go to the phone strip.
 */
#include "plugins/addressbook/AddressDlg.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/AddressPreferences.h"
#include "plugins/addressbook/PhoneStrip.h"
#include "plugins/addressbook/SimData.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Error.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/ui/Menu.h"

IMPLEMENT_DYNCREATE(CAddressDlg, CFormView)

BEGIN_MESSAGE_MAP(CAddressDlg, CFormView)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kSimManagerKey = L"\\Software\\Quorvane\\Cardvale";
constexpr DWORD kContactListStyle = 0x50000000;
constexpr DWORD kContactListControlStyle = 0x5000504D;
constexpr DWORD kSimWindowStyle = 0x40000000;
constexpr DWORD kSimListStyle = 0x5000100D;
constexpr DWORD kFullRowSelect = 32;
constexpr long kReadAccess = KEY_READ;
constexpr long kKeyFullAccess = 0xF003F;

CString AppPath() {
    CServiceManager* manager = CServiceManager::GetServiceManager();
    return manager != nullptr ? manager->GetAppPath() : CString();
}

// Null when there is no service manager, no such preference, or one of another class; the class
// check is what makes the static_cast below valid. The caller must test the result.
AddressPreferences* Preferences() {
    CServiceManager* manager = CServiceManager::GetServiceManager();
    if (manager == nullptr)
        return nullptr;
    ModulePreferences* found =
        manager->GetApplicationPreferences()->GetPreference(L"AddressPreferences");
    return found != nullptr && found->isnclassderivedfrom(L"AddressPreferences")
               ? static_cast<AddressPreferences*>(found)
               : nullptr;
}

} // namespace

CAddressDlg* CAddressDlg::m_pAddressDlg = nullptr;

CAddressDlg::CAddressDlg() : CFormView(kTemplate) {
    m_pAddressDlg = this;
}

CAddressDlg::~CAddressDlg() {
    TearDown();
    // A later dialog may have taken over the pointer in its constructor, so it is cleared only if
    // it still names this one.
    if (m_pAddressDlg == this)
        m_pAddressDlg = nullptr;
}

CAddressDlg* CAddressDlg::GetAddressDlg() {
    return m_pAddressDlg;
}

void CAddressDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    const CString appPath = AppPath();
    // Owned by this dialog: TearDown deletes it, after the SIM window is gone.
    simData = new CSimData(appPath + L"\\kv_simadrbook.dat");
    simData->Create(nullptr, L"SimData", WS_CHILD, CRect(0, 0, 0, 0), this, kSimDataId);

    bool readContacts = true;
    // These values hold when Preferences returns null; readSim then keeps the value it already
    // had.
    int filter = 511;
    if (AddressPreferences* preferences = Preferences()) {
        readSim = preferences->readSim;
        readContacts = preferences->readContacts;
        filter = preferences->contactListFilter;
    }
    CRect client;
    GetClientRect(&client);
    // The scroll size equals the client area, so at this size the form has nothing to scroll.
    SetScrollSizes(MM_TEXT, client.Size());

    contactList.Create(this, client, kContactListId, kContactListStyle, kContactListControlStyle,
                       kFullRowSelect, appPath + L"\\kv_new_adrbook.dat", filter, readContacts,
                       true);
    CRegistry key;
    DWORD showSearch = 0;
    // The value is read only if the key opens. If either step fails, searchShown and the list stay
    // as they were created.
    if (key.OpenKey(CAppManager::GetAppManager()->GetRegRoot(), AddressPreferences::GetKey(),
                    kKeyFullAccess) == ERROR_SUCCESS &&
        key.GetNumValue(L"ShowSearch", &showSearch) == ERROR_SUCCESS) {
        searchShown = showSearch != 0;
        if (searchShown)
            contactList.ShowSearch();
    }
    contactList.AddMenuOption(kSwitchToSim, namestow::Tr(L"Switch to SIM"), -1);
    contactList.AddMenuOption(kSwitchToSimPhone, namestow::Tr(L"Switch to SIM+Phone"), -1);
    simWindow.Create(this, client, kSimWindowId, kSimWindowStyle, kSimListStyle, kFullRowSelect,
                     true);
}

void CAddressDlg::OnDestroy() {
    // A parent gets WM_DESTROY before its children are destroyed, so the SIM window still exists
    // here and TearDown can take it down in its own order.
    TearDown();
    CFormView::OnDestroy();
}

void CAddressDlg::TearDown() {
    if (tornDown)
        return;
    // Set before the work, so that a second call, even one made while the SIM window is being
    // destroyed, returns at once.
    tornDown = true;
    // The SIM window leaves the cache before the cache goes.
    if (simWindow.m_hWnd)
        simWindow.DestroyWindow();
    // GetSimData may name another cache or none by now; the SIM window is unregistered only when
    // it is this dialog's own.
    if (simData != nullptr && CSimData::GetSimData() == simData)
        simData->Unregister(&simWindow);
    delete simData;
    simData = nullptr;
    if (CAppManager* app = CAppManager::GetAppManager()) {
        CRegistry key;
        // Stored as 1 or 0 under the key and value name OnInitialUpdate reads, so the next view
        // opens with the search if this one was left with it.
        if (key.CreateKey(app->GetRegRoot(), AddressPreferences::GetKey(), kKeyFullAccess) ==
            ERROR_SUCCESS)
            key.SetNumValue(L"ShowSearch", searchShown ? 1 : 0);
    }
}

bool CAddressDlg::IsSimShown() {
    // IsWindowVisible also takes the parents into account: while the dialog itself is hidden this
    // is false, even if the SIM window is the one switched on.
    return simWindow.m_hWnd && simWindow.IsWindowVisible();
}

bool CAddressDlg::GetNameFromNumber(const CString& number, CString& name) {
    if (contactList.GetNameFromNumber(number, name))
        return true;
    // The contact list was asked first, with the number as given. The SIM window gets a compacted
    // copy, which leaves the caller's string unchanged.
    CString compacted = number;
    CSkinableContactList::CompactNumber(compacted);
    return simWindow.GetNameFromNumber(compacted, name);
}

bool CAddressDlg::GetNameListFromNumber(const CString& number, CStringList& names) {
    if (contactList.GetNameListFromNumber(number, names))
        return true;
    CString compacted = number;
    CSkinableContactList::CompactNumber(compacted);
    return simWindow.GetNameListFromNumber(compacted, names);
}

void CAddressDlg::DeviceReady() {
    OutputDebugStringW(L"CAddressDlg::DeviceReady\r\n");
    if (readSim && simData != nullptr)
        simData->StartCollecting();
}

void CAddressDlg::DeviceDisconnect() {
    OutputDebugStringW(L"CAddressDlg::DeviceDiconnect\r\n");
    if (readSim && simData != nullptr)
        simData->StopCollecting();
}

void CAddressDlg::SimSettingsChanged(bool read) {
    // Kept even without a cache, since DeviceReady and DeviceDisconnect test it later.
    readSim = read;
    if (simData == nullptr)
        return;
    // Stopped in both cases: turning reading on restarts the collecting, and after turning it off
    // DeviceDisconnect would no longer stop it.
    simData->StopCollecting();
    if (read)
        simData->StartCollecting();
}

CString CAddressDlg::SimManagerProgram() {
    CRegistry key;
    CString program;
    // A missing key, a missing value and an empty name all give an empty string, which makes
    // ActivateServiceMenu leave out the program's entry.
    if (key.OpenKey(HKEY_LOCAL_MACHINE, kSimManagerKey, kReadAccess) != ERROR_SUCCESS ||
        key.GetStrValue(L"AppName", program) != ERROR_SUCCESS || program.IsEmpty())
        return CString();
    // The program CreateProcess would run: a handheld ".exe" name stands for the executable.
    return platform::FindProgram(program.GetString()).empty() ? CString() : program;
}

// The menu is allocated here and no pointer to it is kept, so it is the caller's to delete.
CMenu* CAddressDlg::ActivateServiceMenu() {
    auto* menu = new CMenu;
    menu->CreatePopupMenu();
    menu->AppendMenu(MF_STRING, kRefreshView, namestow::Tr(L"Refresh View"));
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, kSwitchToSim, namestow::Tr(L"SIM"));
    menu->AppendMenu(MF_STRING, kSwitchToSimPhone, namestow::Tr(L"SIM+Phone"));
    menu->AppendMenu(MF_STRING, kSwitchToContacts, namestow::Tr(L"Contacts"));
    if (!SimManagerProgram().IsEmpty()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kSwitchToCardvale, namestow::Tr(L"Cardvale"));
    }
    // With the SIM window hidden the mark goes to Contacts; with it shown, IsPhoneShown decides
    // between SIM+Phone and SIM.
    const UINT viewMark = !IsSimShown()              ? kSwitchToContacts
                          : simWindow.IsPhoneShown() ? kSwitchToSimPhone
                                                     : kSwitchToSim;
    // Marks are cleared only within the id range given, so the Contacts id has to lie between the
    // two SIM ids.
    menu->CheckMenuRadioItem(kSwitchToSim, kSwitchToSimPhone, viewMark, MF_BYCOMMAND);
    // Tabs and search belong to the contact list, so their entries appear only while it is
    // visible.
    if (contactList.m_hWnd && contactList.IsWindowVisible()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kSwitchToTabs, namestow::Tr(L"Letter tabs"));
        menu->AppendMenu(MF_STRING, kSwitchToSearch, namestow::Tr(L"Search"));
        menu->CheckMenuRadioItem(kSwitchToTabs, kSwitchToSearch,
                                 searchShown ? kSwitchToSearch : kSwitchToTabs, MF_BYCOMMAND);
    }
    return menu;
}

void CAddressDlg::ShowSim(bool show) {
    if (show) {
        // The old window is hidden before the other is shown, so the two are not visible together.
        contactList.ShowWindow(SW_HIDE);
        simWindow.ShowWindow(SW_SHOW);
    } else {
        simWindow.ShowWindow(SW_HIDE);
        contactList.ShowWindow(SW_SHOW);
    }
}

void CAddressDlg::RefreshView() {
    if (IsSimShown())
        simWindow.Refresh();
    else
        contactList.RefreshList(true);
}

void CAddressDlg::SwitchView() {
    ShowSim(!IsSimShown());
}

void CAddressDlg::SwitchToSim() {
    if (!IsSimShown())
        ShowSim(true);
    // Called even if the SIM window was already up, because this is also the way back from
    // SIM+Phone to SIM alone.
    simWindow.ShowPhone(false);
}

void CAddressDlg::SwitchToContacts() {
    if (IsSimShown())
        ShowSim(false);
}

void CAddressDlg::SwitchToSimPhone() {
    if (!IsSimShown())
        ShowSim(true);
    simWindow.ShowPhone(true);
}

void CAddressDlg::SwitchToCardvale() {
    CRegistry key;
    CString program;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, kSimManagerKey, kKeyFullAccess) != ERROR_SUCCESS ||
        key.GetStrValue(L"AppName", program) != ERROR_SUCCESS)
        return;
    PROCESS_INFORMATION started{};
    // On success both returned handles belong to this process; closing them does not end the
    // started program.
    if (CreateProcess(program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &started)) {
        // Not waited for and not watched.
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

void CAddressDlg::SwitchToTabs() {
    // The flag drives the menu mark and is what TearDown saves, so it must change together with
    // the list.
    searchShown = false;
    contactList.ShowTabs();
}

void CAddressDlg::SwitchToSearch() {
    searchShown = true;
    contactList.ShowSearch();
}

BOOL CAddressDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only the low word, the command id, is looked at. TRUE ends the routing; unknown ids go on to
    // the base class.
    switch (LOWORD(wParam)) {
    case kRefreshView:
        RefreshView();
        return TRUE;
    case kSwitchView:
        SwitchView();
        return TRUE;
    case kSwitchToSim:
        SwitchToSim();
        return TRUE;
    case kSwitchToContacts:
        SwitchToContacts();
        return TRUE;
    case kSwitchToSimPhone:
        SwitchToSimPhone();
        return TRUE;
    case kSwitchToCardvale:
        SwitchToCardvale();
        return TRUE;
    case kSwitchToTabs:
        SwitchToTabs();
        return TRUE;
    case kSwitchToSearch:
        SwitchToSearch();
        return TRUE;
    default:
        return CFormView::OnCommand(wParam, lParam);
    }
}

BOOL CAddressDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Takes single clicks from the two lists, told apart by control id; a null header or any other
    // notification goes to the base class.
    if (header != nullptr && header->code == NM_CLICK) {
        if (header->idFrom == kContactListId) {
            OnListClick();
            *pResult = 0;
            return TRUE;
        }
        if (header->idFrom == kSimWindowId) {
            OnSimListClick();
            *pResult = 0;
            return TRUE;
        }
    }
    return CFormView::OnNotify(wParam, lParam, pResult);
}

void CAddressDlg::OnListClick() {
    CString name;
    CString number;
    contactList.GetSelected(name, number);
    // Passed on even if the name or number is empty, unlike a click in the SIM list.
    namestow::ShowOnPhoneStrip(name, number);
}

void CAddressDlg::OnSimListClick() {
    CString name;
    CString number;
    simWindow.GetSelected(name, number);
    // A SIM row lacking either part leaves the phone strip as it is.
    if (!name.IsEmpty() && !number.IsEmpty())
        namestow::ShowOnPhoneStrip(name, number);
}
