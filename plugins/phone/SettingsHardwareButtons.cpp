// The hardware buttons page: pick a function, then press the button (or tap its row). While the
// page is shown it holds every button's key itself, so a press assigns instead of running the
// action; the keys go back on Save and Cancel.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"
#include "framework/System.h"
#include "framework/Trace.h"
#include "framework/UserActions.h"
#include "outside/facadel/UIPreferences.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shell.h"

using namespace dialmere;

namespace {

constexpr UINT kWindowsKeyModifier = 8;

// Null when no service manager exists; the callers then show "<None>" for the buttons and offer no
// functions.
CUserActions* Actions() {
    return CServiceManager::ServiceManagerExists()
               ? CServiceManager::GetServiceManager()->GetUserActions()
               : nullptr;
}

CUIPreferences* UiPreferences() {
    return dynamic_cast<CUIPreferences*>(SettingsPreference(L"CUIPreferences"));
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingsHardwareButtons, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsHardwareButtons, CSettingsView)
ON_NOTIFY(NM_CLICK, 1167, &CSettingsHardwareButtons::OnListClick)
ON_WM_HOTKEY()
END_MESSAGE_MAP()

CSettingsHardwareButtons::CSettingsHardwareButtons() : CSettingsView(IDD_SETTINGS_BUTTONS) {}

CSettingsHardwareButtons::~CSettingsHardwareButtons() = default;

void CSettingsHardwareButtons::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1128, m_functions);
    DDX_Control(pDX, 1167, m_list);
}

// Builds the page anew each time. One index ties it together: button i is image i, row i and
// m_keys[i]. Each loop must therefore add exactly one entry for each button, even when an icon or
// a key can't be had.
bool CSettingsHardwareButtons::DisplaySettings() {
    UpdateData(FALSE);
    CUserActions* actions = Actions();
    SetText(this, 1183, L"1. Select");
    SetText(this, 1184, L"2. Press Hardware Button");

    // The font is a member made once, because the list goes on using it after this call and
    // doesn't own it.
    if (m_font.GetSafeHandle() == nullptr)
        m_font.CreateFont(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    m_list.SetFont(&m_font, TRUE);
    m_list.DeleteAllItems();
    // The columns are removed from the last to the first; removing column 0 first would turn
    // column 1 into column 0.
    m_list.DeleteColumn(1);
    m_list.DeleteColumn(0);
    m_list.InsertColumn(0, Tr(L"Button"));
    m_list.InsertColumn(1, Tr(L"Function"));

    CSystemHardwareButtons buttons;
    m_images.DeleteImageList();
    m_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, buttons.GetCount(), 0);
    m_images.SetBkColor(RGB(255, 255, 255));
    for (int i = 0; i < buttons.GetCount(); ++i) {
        const CString path = buttons.GetIconPath(i);
        HICON icon = nullptr;
        if (!path.IsEmpty())
            ExtractIconEx(path, buttons.GetIconId(i), nullptr, &icon, 1);
        if (icon != nullptr) {
            m_images.Add(icon);
            DestroyIcon(icon);
            continue;
        }
        UINT bitmapId = IDB_BUTTON_OTHER;
        if (path.CompareNoCase(L"\\windows\\calendar.exe") == 0)
            bitmapId = IDB_BUTTON_CALENDAR;
        else if (path.CompareNoCase(L"\\windows\\addrbook.exe") == 0)
            bitmapId = IDB_BUTTON_CONTACTS;
        // The wrapper frees the bitmap at the end of each pass, after the list has copied it.
        // White is given as the mask colour, so white areas show as transparent.
        CBitmap bitmap;
        bitmap.Attach(LoadPhoneBitmap(bitmapId));
        m_images.Add(&bitmap, RGB(255, 255, 255));
    }
    m_list.SetImageList(&m_images, LVSIL_SMALL);

    CUIPreferences* preferences = UiPreferences();
    const CString none = Tr(L"<None>");
    for (int i = 0; i < buttons.GetCount(); ++i) {
        m_list.InsertItem(i, buttons.GetName(i), i);
        // The preference stores a service name and an action id, which are turned into an index in
        // the current action list. When the service isn't found the index stays -1 and the row
        // shows "<None>".
        int action = -1;
        if (preferences != nullptr && actions != nullptr &&
            CServiceManager::ServiceManagerExists()) {
            const CButtonBinding binding = preferences->GetButton(i);
            if (CBaseService* service =
                    CServiceManager::GetServiceManager()->GetService(binding.m_strService))
                action = actions->FindActionService(binding.m_nActionId, service);
        }
        m_list.SetItemText(i, 1, action >= 0 ? actions->GetDescription(action) : none);
        // The row keeps the action index as its data. Casting through INT_PTR keeps -1 intact
        // where pointers are wider than int, and Assign and SaveSettings read it back through the
        // same casts.
        m_list.SetItemData(i, static_cast<DWORD_PTR>(static_cast<INT_PTR>(action)));
    }
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    m_list.SetColumnWidth(1, 110);

    m_functions.ResetContent();
    m_functions.AddString(none);
    m_functions.SetItemData(0, static_cast<DWORD_PTR>(static_cast<INT_PTR>(-1)));
    // The action index travels as item data, not as the position, because "<None>" takes a place
    // of its own in the list.
    for (int i = 0; actions != nullptr && i < actions->Count(); ++i) {
        const int item = m_functions.AddString(actions->GetDescription(i));
        m_functions.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
    m_functions.SetCurSel(0);

    // Keys held since an earlier display are given back before they are asked for again. A key
    // that can't be registered still goes into m_keys, to keep the rows in step, but not into
    // m_registered.
    ReleaseKeys();
    m_keys.clear();
    for (int i = 0; i < buttons.GetCount(); ++i) {
        const int key = buttons.GetButtonKeyCode(i);
        m_keys.push_back(key);
        if (CSystem::RegHotKey(m_hWnd, static_cast<UINT>(key), kWindowsKeyModifier))
            m_registered.push_back(key);
        else
            PhoneTrace().Output(TRACE_INFO,
                                L"You can not use the hardware button with key code %d\n", key);
    }
    UpdateData(FALSE);
    return true;
}

// Gives the chosen function to one row, on screen and in the row's data; the preferences change in
// SaveSettings. Afterwards the choice goes back to "<None>", so a second press without a new
// choice clears that button again.
void CSettingsHardwareButtons::Assign(int row) {
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    // No selection counts as -1, the same as "<None>".
    const int selected = m_functions.GetCurSel();
    const int action =
        selected >= 0 ? static_cast<int>(static_cast<INT_PTR>(m_functions.GetItemData(selected)))
                      : -1;
    m_list.SetFocus();
    CUserActions* actions = Actions();
    m_list.SetItemText(
        row, 1, action < 0 || actions == nullptr ? Tr(L"<None>") : actions->GetDescription(action));
    m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<INT_PTR>(action)));
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_functions.SetCurSel(0);
    UpdateData(FALSE);
}

void CSettingsHardwareButtons::OnListClick(NMHDR*, LRESULT* result) {
    // A click that leaves no row selected gives -1 and assigns nothing.
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0)
        Assign(row);
    if (result != nullptr)
        *result = 0;
}

// The id is compared with the key codes, and the position of the first match is the row. An id
// that isn't in m_keys is ignored.
void CSettingsHardwareButtons::OnHotKey(UINT nHotKeyId, UINT, UINT) {
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (static_cast<UINT>(m_keys[i]) == nHotKeyId) {
            Assign(static_cast<int>(i));
            return;
        }
}

// Gives back just the keys that were really registered. The list is emptied afterwards, so calling
// this again, for instance on Save after a display, releases nothing twice.
void CSettingsHardwareButtons::ReleaseKeys() {
    for (int key : m_registered)
        CSystem::UnRegHotKey(m_hWnd, static_cast<UINT>(key));
    m_registered.clear();
}

bool CSettingsHardwareButtons::SaveSettings() {
    UpdateData(TRUE);
    CUIPreferences* preferences = UiPreferences();
    CUserActions* actions = Actions();
    const CString none = Tr(L"<None>");
    // Without preferences the loop doesn't run, but the keys are still released below.
    for (int i = 0; preferences != nullptr && i < m_list.GetItemCount(); ++i) {
        const int action = static_cast<int>(static_cast<INT_PTR>(m_list.GetItemData(i)));
        CBaseService* service =
            actions != nullptr && action >= 0 ? actions->GetService(action) : nullptr;
        // The service's class name and the action's own id are stored, not the list index, which
        // means something for the current action list only. DisplaySettings does the reverse
        // lookup. A row without a usable service is stored as unassigned.
        if (m_list.GetItemText(i, 1) != none && service != nullptr)
            preferences->SetButton(i, service->getnclassname(), actions->GetActionId(action));
        else
            preferences->SetButton(i, CUIPreferences::kNoService, 0);
        // The record names the key it stands for, so the frame binds the same button.
        if (i < static_cast<int>(m_keys.size()))
            preferences->SetButtonKey(i, m_keys[static_cast<size_t>(i)]);
    }
    ReleaseKeys();
    return true;
}

// The preferences are left as they were, since Assign changed only the list; the keys still have
// to go back.
bool CSettingsHardwareButtons::CancelSettings() {
    ReleaseKeys();
    return true;
}
