// The ring tone page: ring and message tones from the program's sound folders or any wave file
// the user picks, the ring delay in whole seconds, and previews of both tones.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/FileMisc.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "framework/WavPlay.h"

#include "platform/controls/FileDialog.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Dialog.h"

using namespace dialmere;

namespace {

// One flag for every instance of the page: the ring preview is playing.
bool ringPlaying = false;

// Falls back to AppPath() when no service manager exists. Callers add folder names that start with
// a backslash, so the path is used as one without a backslash at its end.
CString ProgramFolder() {
    return CServiceManager::ServiceManagerExists()
               ? CServiceManager::GetServiceManager()->GetAppPath()
               : AppPath();
}

} // namespace

// Each tone has a drop-down list and a Sounds record whose paths run parallel to the list's first
// entries. Entries past the end of paths are files the user picked, and their text is the full
// path. SelectByPath and SelectedPath translate between the two forms, and the rest of the page
// deals in paths alone. The ring tone choice is also passed on at once through m_strRingToneInUse,
// while the saved tone waits for SaveSettings.
IMPLEMENT_DYNCREATE(CSettingsRingTone, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsRingTone, CSettingsView)
ON_BN_CLICKED(1122, &CSettingsRingTone::OnRingFile)
ON_BN_CLICKED(1123, &CSettingsRingTone::OnMessageFile)
ON_BN_CLICKED(1126, &CSettingsRingTone::OnRingPlay)
ON_BN_CLICKED(1127, &CSettingsRingTone::OnMessagePlay)
ON_CBN_SELCHANGE(1124, &CSettingsRingTone::OnRingChange)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CSettingsRingTone::CSettingsRingTone() : CSettingsView(IDD_SETTINGS_RINGTONE) {
    m_pPlayer = new WavPlayThreadEx;
}

CSettingsRingTone::~CSettingsRingTone() {
    if (m_pPlayer != nullptr) {
        // The player goes with the page, and so does any preview it was playing: the next
        // page's first "Play" plays instead of only stopping.
        ringPlaying = false;
        m_pPlayer->exit();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
}

bool CSettingsRingTone::IsPlaying() {
    return ringPlaying;
}

void CSettingsRingTone::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1124, m_ring);
    DDX_Control(pDX, 1125, m_message);
    DDX_Control(pDX, 1126, m_ringPlay);
    DDX_Control(pDX, 1127, m_messagePlay);
    DDX_Control(pDX, 1129, m_delay);
    DDX_Control(pDX, 1128, m_spin);
}

void CSettingsRingTone::SetPlayBitmaps(bool playing) {
    LoadPlayBitmaps(m_ringPlay, playing);
    m_ringPlay.SizeToContent();
    m_ringPlay.Invalidate();
}

// Adds a folder's wave files under tidied names, "bell.wav" showing as "Bell", and keeps the full
// path beside each. The folder must end in a backslash, because the pattern and the file names are
// appended directly to it.
void CSettingsRingTone::AddFolder(const CString& folder, CComboBox& list, Sounds& sounds) {
    CStringList files;
    CFileMisc::GetFilesInFolder(folder + L"*.wav", files);
    POSITION position = files.GetHeadPosition();
    while (position != nullptr) {
        const CString file = files.GetNext(position);
        CString name = file;
        CFileMisc::RemoveExtension(name);
        CFileMisc::UpperFirstChar(name);
        // Entries and items go together: a later item (a chosen path) stays after them.
        const int at = static_cast<int>(sounds.paths.GetSize());
        list.InsertString(at, name);
        sounds.paths.Add(folder + file);
        sounds.names.Add(name);
    }
}

bool CSettingsRingTone::DisplaySettings() {
    UpdateData(FALSE);
    SetText(this, 1161, L"Ring Tone");
    SetText(this, 1162, L"Message Tone");
    SetText(this, 1163, L"Delay (sec):");
    SetText(this, 1122, L"...");
    SetText(this, 1123, L"...");
    SetPlayBitmaps(ringPlaying);
    LoadPlayBitmaps(m_messagePlay, false);
    m_messagePlay.SizeToContent();
    m_delay.SetReadOnly(TRUE);
    m_spin.SetRange(0, 5);
    m_spin.SetBuddy(&m_delay);
    m_spin.SetBase(10);
    m_spin.SetPos(2);

    m_ring.ResetContent();
    m_message.ResetContent();
    // The arrays must be emptied together with the lists. Paths left from an earlier display would
    // shift every index, and a name would then play another file.
    for (Sounds* sounds : {&m_ringSounds, &m_messageSounds}) {
        sounds->paths.RemoveAll();
        sounds->names.RemoveAll();
    }
    const CString folder = ProgramFolder();
    AddFolder(folder + L"\\Sound\\Ringtone\\", m_ring, m_ringSounds);
    // Preselects the first tone of the dedicated folder before the general Sound folder is added.
    // The stored path, if there are preferences, replaces this choice below.
    m_ring.SetCurSel(0);
    AddFolder(folder + L"\\Sound\\Messagetone\\", m_message, m_messageSounds);
    m_message.SetCurSel(0);
    AddFolder(folder + L"\\Sound\\", m_ring, m_ringSounds);
    AddFolder(folder + L"\\Sound\\", m_message, m_messageSounds);

    if (PhonePreferences* phone = SettingsPhonePreferences()) {
        SelectByPath(m_ring, m_ringSounds, phone->m_strRingTone);
        SelectByPath(m_message, m_messageSounds, phone->m_strMessageTone);
        // Discards a choice left unsaved earlier: the tone in use starts again from the stored
        // one.
        phone->m_strRingToneInUse = phone->m_strRingTone;
        // The preference is in milliseconds and the spin button in whole seconds, so 2500 shows as
        // 2 and is saved as 2000.
        m_spin.SetPos(phone->m_nRingToneDelay / 1000);
    }
    UpdateData(FALSE);
    return true;
}

void CSettingsRingTone::SelectByPath(CComboBox& list, const Sounds& sounds, const CString& path) {
    // Looks among the known sounds first, so that a stored path selects the entry with the short
    // name instead of adding the same file again as a path.
    for (int i = 0; i < sounds.paths.GetSize(); ++i) {
        if (sounds.paths[i] == path) {
            list.SetCurSel(i);
            return;
        }
    }
    // A file from elsewhere is searched for by its text, so choosing it twice doesn't list it
    // twice. If it is new, AddString puts it at the end, where it can't disturb the indexes shared
    // with sounds.paths.
    int index = list.FindStringExact(-1, path);
    if (index < 0)
        index = list.AddString(path);
    list.SetCurSel(index);
}

CString CSettingsRingTone::SelectedPath(const CComboBox& list, const Sounds& sounds) {
    const int selected = list.GetCurSel();
    if (selected < 0)
        return CString();
    // With 12 known sounds, indexes 0 to 11 take their path from the array, while index 12 is a
    // picked file whose own text is the path. No selection gives an empty string.
    if (selected < sounds.paths.GetSize())
        return sounds.paths[selected];
    CString text;
    list.GetLBText(selected, text);
    return text;
}

CString CSettingsRingTone::SelectedRing() const {
    return SelectedPath(m_ring, m_ringSounds);
}

CString CSettingsRingTone::SelectedMessage() const {
    return SelectedPath(m_message, m_messageSounds);
}

void CSettingsRingTone::SelectRing(const CString& path) {
    SelectByPath(m_ring, m_ringSounds, path);
    // SetCurSel sends no CBN_SELCHANGE, so the handler has to be called by hand for
    // m_strRingToneInUse to follow the new selection.
    OnRingChange();
}

void CSettingsRingTone::SelectMessage(const CString& path) {
    SelectByPath(m_message, m_messageSounds, path);
}

bool CSettingsRingTone::SaveSettings() {
    UpdateData(TRUE);
    PhonePreferences* phone = SettingsPhonePreferences();
    // Tones the user has just taken over from a skin stay as they are.
    if (phone == nullptr || !phone->m_bRingToneEditable)
        return true;
    phone->m_strRingTone = SelectedRing();
    phone->m_nRingToneDelay = m_spin.GetPos() * 1000;
    phone->m_strMessageTone = SelectedMessage();
    return true;
}

// Returns false when the user cancels, leaving the list untouched. The sounds are not extended: a
// picked file lives in the list alone.
bool CSettingsRingTone::ChooseFile(CComboBox& list, const Sounds& sounds) {
    CFileDialog dialog(TRUE, L"*.wav", nullptr, OFN_FILEMUSTEXIST,
                       L"Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||", this);
    if (dialog.DoModal() != IDOK)
        return false;
    SelectByPath(list, sounds, dialog.GetPathName());
    UpdateData(FALSE);
    return true;
}

void CSettingsRingTone::OnRingFile() {
    if (ChooseFile(m_ring, m_ringSounds))
        OnRingChange();
}

void CSettingsRingTone::OnMessageFile() {
    // The result isn't needed, as the message tone has no copy in use to keep up to date.
    ChooseFile(m_message, m_messageSounds);
}

// Publishes the choice before it is saved; the profile page's preview prefers this tone to the
// stored one.
void CSettingsRingTone::OnRingChange() {
    if (PhonePreferences* phone = SettingsPhonePreferences())
        phone->m_strRingToneInUse = SelectedRing();
}

void CSettingsRingTone::OnRingPlay() {
    if (!ringPlaying) {
        // The player takes the delay in milliseconds, and the unsaved list and spin values are
        // what is heard.
        m_pPlayer->start(SelectedRing(), m_spin.GetPos() * 1000);
        ringPlaying = true;
    } else {
        m_pPlayer->stop();
        ringPlaying = false;
    }
    SetPlayBitmaps(ringPlaying);
}

// Plays through WavFilePlay and not m_pPlayer, so this button has no stop state and leaves
// ringPlaying alone.
void CSettingsRingTone::OnMessagePlay() {
    WavFilePlay(SelectedMessage(), true);
}

void CSettingsRingTone::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // The spin button reports its clicks as vertical scrolling. It updates the delay field itself,
    // so the message ends here and doesn't reach the view's own scrolling. A null scroll bar means
    // the window's own bar, which the base class handles.
    if (pScrollBar != nullptr && pScrollBar->GetDlgCtrlID() == 1128) {
        PhoneTrace().Output(TRACE_INFO, L"spin button\r\n");
        return;
    }
    CSettingsView::OnVScroll(nSBCode, nPos, pScrollBar);
}
