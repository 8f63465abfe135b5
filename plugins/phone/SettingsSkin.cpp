// The skin page: the skins the skin library finds, the information each carries, and on save
// the chosen skin loaded, made the active one, with an offer to take over its tones.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "outside/wkf/SkinRepository.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"

using namespace dialmere;

namespace {

// Takes the folder from the service manager if there is one, else from AppPath(). Callers append
// "\Sound\" or "\skins" with its own leading backslash, so the result is expected to end without
// one.
CString ProgramFolderPath() {
    return CServiceManager::ServiceManagerExists()
               ? CServiceManager::GetServiceManager()->GetAppPath()
               : AppPath();
}

// Fails without an application manager as well as when the key cannot be had. DisplaySettings then
// goes on without a name to select, while SaveSettings leaves everything as it is.
bool OpenProductKey(CRegistry& key) {
    const CAppManager* context = CAppManager::GetAppManager();
    return context != nullptr && key.CreateKey(context->GetRegRoot(), context->GetRegPath(),
                                               KEY_ALL_ACCESS) == ERROR_SUCCESS;
}

// The sound a skin names for a component of its "Phone" section, or empty.
CString SkinTone(CSkinRepository* repository, UINT component) {
    CString file;
    if (!repository->GetPropertyText(L"Phone", component, L"Filename", file) || file.IsEmpty())
        return CString();
    return ProgramFolderPath() + L"\\Sound\\" + file;
}

// Without an application manager nobody can be asked, and that counts as No, so the tones stay as
// they are.
bool Ask(const wchar_t* question) {
    const CAppManager* context = CAppManager::GetAppManager();
    if (context == nullptr)
        return false;
    return const_cast<CAppManager*>(context)->MessageBoxW(
               Tr(question), MB_YESNO | MB_ICONEXCLAMATION, Tr(L"Confirm")) == IDYES;
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingsSkin, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsSkin, CSettingsView)
ON_NOTIFY(NM_CLICK, 1222, &CSettingsSkin::OnListClick)
END_MESSAGE_MAP()

CSettingsSkin::CSettingsSkin() : CSettingsView(IDD_SETTINGS_SKIN) {}

void CSettingsSkin::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1222, m_list);
}

// Gives -1 when no row is selected. Both callers also check the row against m_files before they
// index it.
int CSettingsSkin::SelectedRow() const {
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

// Rows and m_files are built in step: row n of the list shows the skin whose file is m_files[n],
// and the selection is turned into a file through that index alone. Both are emptied first, and
// column 0 removed, so the page can be displayed again without doubling them.
bool CSettingsSkin::DisplaySettings() {
    UpdateData(FALSE);
    SetText(this, 1223, L"Select a skin:");
    m_list.DeleteAllItems();
    m_list.DeleteColumn(0);
    m_list.InsertColumn(0, L"Skin");
    m_files.RemoveAll();

    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CStringList skins;
    repository->GetAvailableSkinsList(skins, L".sdf");
    POSITION position = skins.GetHeadPosition();
    while (position != nullptr) {
        const CString file = skins.GetNext(position);
        SKININFORMATION info;
        // A skin whose information cannot be read, or which has no name, still gets its row, under
        // its file name.
        const bool known = repository->GetSkinInformation(file, info) && !info.strName.IsEmpty();
        m_list.InsertItem(m_list.GetItemCount(), known ? info.strName : file);
        m_files.Add(file);
    }
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);

    CRegistry key;
    CString active;
    if (OpenProductKey(key))
        key.GetStrValue(L"ActiveSkin", active);
    // The stored value is compared with the file, not with the name shown in the row. If none
    // matches, nothing is selected and ShowInformation clears the text.
    for (int row = 0; row < m_files.GetSize(); ++row)
        if (m_files[row] == active)
            m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ShowInformation();
    UpdateData(FALSE);
    return true;
}

// The text starts empty and is set in any case, so a missing selection or unreadable information
// wipes what the previous skin left there.
void CSettingsSkin::ShowInformation() {
    const int row = SelectedRow();
    CString text;
    SKININFORMATION info;
    if (row >= 0 && row < m_files.GetSize() &&
        CSkinRepository::GetSkinRepository()->GetSkinInformation(m_files[row], info)) {
        // The values are references into info, which therefore has to outlive this table.
        const struct {
            const wchar_t* format;
            const CString& value;
        } lines[] = {{L"Name: %s\r\n", info.strName},
                     {L"Version: %s\r\n", info.strVersion},
                     {L"Description: %s\r\n", info.strDescription},
                     {L"Author: %s\r\n", info.strAuthor},
                     {L"E-mail: %s\r\n", info.strEMail},
                     {L"Web page: %s\r\n", info.strWebPage}};
        for (const auto& line : lines) {
            if (line.value.IsEmpty())
                continue;
            CString piece;
            // The format is translated before it is filled, so a translation must keep the single
            // %s.
            piece.Format(Tr(line.format), line.value.GetString());
            text += piece;
        }
    }
    SetDlgItemText(1173, text);
}

void CSettingsSkin::OnListClick(NMHDR*, LRESULT* result) {
    ShowInformation();
    if (result != nullptr)
        *result = 0;
}

// True is returned on every path, also when the skin does not load. The order matters: load the
// skin, read its tones, store its name, and only then ask about the tones.
bool CSettingsSkin::SaveSettings() {
    UpdateData(TRUE);
    const int row = SelectedRow();
    if (row < 0 || row >= m_files.GetSize())
        return true;
    const CString chosen = m_files[row];
    CRegistry key;
    if (!OpenProductKey(key))
        return true;
    CString active;
    key.GetStrValue(L"ActiveSkin", active);
    // Saving the page with the active skin still selected neither reloads it nor asks about its
    // tones again.
    if (active == chosen)
        return true;

    CString ring;
    CString message;
    {
        // The wait cursor ends with this block, before the tone questions appear.
        CWaitCursor wait;
        CSkinRepository* repository = CSkinRepository::GetSkinRepository();
        const CString previousFolder = repository->GetSkinsFolder();
        CString appName;
        // "AppName" is split into folder and base name: "C:\App\Phone.exe" gives the folder
        // "C:\App" and the file "Phone.dat", loaded ahead of the chosen skin. Without a backslash,
        // ReverseFind gives -1, Mid(0) keeps the whole name and the folder is empty.
        if (key.GetStrValue(L"AppName", appName) == ERROR_SUCCESS && !appName.IsEmpty()) {
            const int slash = appName.ReverseFind(L'\\');
            CString base = appName.Mid(slash + 1);
            const int dot = base.ReverseFind(L'.');
            if (dot >= 0)
                base = base.Left(dot);
            repository->SetSkinsFolder(slash >= 0 ? appName.Left(slash) : CString());
            repository->LoadSkin(base + L".dat", nullptr, TRUE, FALSE);
        }
        // The step above may have pointed the repository at another folder, so it is set again
        // before the chosen file is looked up.
        repository->SetSkinsFolder(ProgramFolderPath() + L"\\skins");
        // A skin that does not load is never named for the next start: the old one stays.
        if (!repository->LoadSkin(chosen, nullptr, TRUE, FALSE)) {
            PhoneTrace().Output(TRACE_ERROR, L"Skin %s cannot be loaded: %s\n", chosen.GetString(),
                                repository->GetLastLoadError().GetString());
            // The old skin is loaded from the skins folder set just above. With no active name
            // there is nothing to reload, and only the earlier folder is put back.
            if (!active.IsEmpty())
                repository->LoadSkin(active, nullptr, TRUE, FALSE);
            else if (!previousFolder.IsEmpty())
                repository->SetSkinsFolder(previousFolder);
            PageMessage(L"The skin cannot be loaded. The current skin is kept.");
            return true;
        }
        // Read after the load, since SkinTone asks the repository for properties of the skin it
        // holds by then.
        ring = SkinTone(repository, 150);
        message = SkinTone(repository, 151);
        key.SetStrValue(L"ActiveSkin", chosen);
    }

    PhonePreferences* phone = SettingsPhonePreferences();
    bool taken = false;
    // At most one question is asked: for both tones together, for the ring tone alone or for the
    // message tone alone.
    if (!ring.IsEmpty() && !message.IsEmpty()) {
        if (Ask(L"A ring and a message tone are associated to the skin. Do you wish to have them "
                L"as your ring and message tones?")) {
            if (phone != nullptr) {
                phone->m_strRingTone = ring;
                phone->m_strMessageTone = message;
            }
            taken = true;
        }
    } else if (!ring.IsEmpty()) {
        if (Ask(L"A ring tone is associated to the skin. Do you wish to have it as your ring "
                L"tone?")) {
            if (phone != nullptr)
                phone->m_strRingTone = ring;
            taken = true;
        }
    } else if (!message.IsEmpty()) {
        if (Ask(L"A message tone is associated to the skin. Do you wish to have it as your "
                L"message tone?")) {
            if (phone != nullptr)
                phone->m_strMessageTone = message;
            taken = true;
        }
    }
    // The ring tone page, saved after this one, keeps the tones just taken over.
    if (taken && phone != nullptr)
        phone->m_bRingToneEditable = false;
    return true;
}

// Nothing to undo: selecting rows only reads information, and the repository and registry change
// in SaveSettings alone.
bool CSettingsSkin::CancelSettings() {
    return true;
}
