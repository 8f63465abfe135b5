// The profile page: ring volume, increasing ring and keypad tones of the five sound profiles,
// a preview of the ring tone, and "Reset profiles".

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/WavPlay.h"

#include "platform/ui/Dialog.h"

using namespace dialmere;

namespace {

// One flag for every instance of the page: a preview is playing.
bool profilePlaying = false;

// Each profile is a record of three shorts in m_block: ring volume, increasing ring, keypad tones.
// Profile p starts at p * kValues, so profile 2 holds entries 6, 7 and 8. StoreValues and
// ShowValues both rely on this order.
constexpr int kValues = 3;
constexpr int kIncreaseSteps = 5;
const wchar_t* const kProfiles[] = {L"Normal", L"Meeting", L"Car", L"Outdoor", L"Home"};
const wchar_t* const kLevels[] = {L"0", L"1", L"2", L"3", L"4", L"5"};

// Joins two bytes, the low one first, into a short: 0x03 followed by 0x01 gives 0x0103. The
// position is a byte offset, so callers pass twice the index into m_block. SaveSettings writes the
// bytes in the same order.
short ReadShort(const std::array<BYTE, PhonePreferences::kProfilesBytes>& bytes, int at) {
    return static_cast<short>(bytes[static_cast<size_t>(at)] |
                              (bytes[static_cast<size_t>(at) + 1] << 8));
}

} // namespace

// The page edits m_block, a working copy of the profile bytes in the preferences: DisplaySettings
// fills it, a change of profile moves values between it and the lists, and SaveSettings writes it
// back. m_nEdited is the record the lists show. OnReset is the exception, since it acts on the
// live preferences at once.
IMPLEMENT_DYNCREATE(CSettingsProfile, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsProfile, CSettingsView)
ON_CBN_SELCHANGE(1130, &CSettingsProfile::OnProfileChange)
ON_BN_CLICKED(1148, &CSettingsProfile::OnPlay)
ON_BN_CLICKED(1149, &CSettingsProfile::OnReset)
END_MESSAGE_MAP()

CSettingsProfile::CSettingsProfile() : CSettingsView(IDD_SETTINGS_PROFILE) {
    m_pPlayer = new WavPlayThreadEx;
}

CSettingsProfile::~CSettingsProfile() {
    if (m_pPlayer != nullptr) {
        // The player goes with the page, and so does any preview it was playing.
        profilePlaying = false;
        m_pPlayer->exit();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
}

// The flag follows the clicks, not the sound: nothing but OnPlay and the destructor changes it.
bool CSettingsProfile::IsPlaying() {
    return profilePlaying;
}

void CSettingsProfile::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1130, m_profile);
    DDX_Control(pDX, 1128, m_volume);
    DDX_Control(pDX, 1129, m_increasing);
    DDX_Control(pDX, 1232, m_keypad);
    DDX_Control(pDX, 1148, m_play);
}

void CSettingsProfile::SetPlayBitmaps(bool playing) {
    LoadPlayBitmaps(m_play, playing);
    m_play.SizeToContent();
    m_play.Invalidate();
}

void CSettingsProfile::StoreValues() {
    // Without a valid profile, such as -1 for no selection, nothing is stored and no index falls
    // outside the records.
    if (m_nEdited < 0 || m_nEdited >= PhonePreferences::kProfileCount)
        return;
    const size_t at = static_cast<size_t>(m_nEdited * kValues);
    // The lists are filled in order from zero, so an index is also the stored value. GetCurSel
    // gives -1 when nothing is selected, which is kept as 0.
    m_block[at] = static_cast<short>(std::max(0, m_volume.GetCurSel()));
    m_block[at + 1] = static_cast<short>(std::max(0, m_increasing.GetCurSel()));
    m_block[at + 2] = static_cast<short>(std::max(0, m_keypad.GetCurSel()));
}

void CSettingsProfile::ShowValues() {
    // Passive has no record of its own and shows Normal's.
    const int profile =
        m_nEdited >= 0 && m_nEdited < PhonePreferences::kProfileCount ? m_nEdited : 0;
    // The fallback is written back, so edits made while Normal's values are shown go to Normal's
    // record.
    m_nEdited = profile;
    m_profile.SetCurSel(profile);
    const size_t at = static_cast<size_t>(profile * kValues);
    m_volume.SetCurSel(m_block[at]);
    m_increasing.SetCurSel(m_block[at + 1]);
    m_keypad.SetCurSel(m_block[at + 2]);
}

bool CSettingsProfile::DisplaySettings() {
    UpdateData(FALSE);
    SetText(this, 1133, L"Profile:");
    SetText(this, 1131, L"Ring Volume:");
    SetText(this, 1132, L"Increasing Ring Signal:");
    SetText(this, 1233, L"Keypad Tones:");
    SetText(this, 1149, L"Reset profiles");
    m_profile.ResetContent();
    for (const wchar_t* name : kProfiles)
        m_profile.AddString(Tr(name));
    m_volume.ResetContent();
    m_keypad.ResetContent();
    for (const wchar_t* level : kLevels) {
        m_volume.AddString(Tr(level));
        m_keypad.AddString(Tr(level));
    }
    m_increasing.ResetContent();
    m_increasing.AddString(Tr(L"Off"));
    m_increasing.AddString(Tr(L"On"));

    if (PhonePreferences* phone = SettingsPhonePreferences()) {
        for (size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = ReadShort(phone->m_profiles, static_cast<int>(i) * 2);
        // The page opens on the profile in use. Choosing another one here changes which record is
        // edited, not which profile the phone uses.
        m_nEdited = phone->m_nCurrentProfile;
    }
    ShowValues();
    SetPlayBitmaps(false);
    UpdateData(FALSE);
    return true;
}

bool CSettingsProfile::SaveSettings() {
    UpdateData(TRUE);
    // Values go into m_block only on a change of profile, so those still on screen must be
    // collected before the block is written out.
    StoreValues();
    if (PhonePreferences* phone = SettingsPhonePreferences()) {
        for (size_t i = 0; i < m_block.size(); ++i) {
            phone->m_profiles[i * 2] = static_cast<BYTE>(m_block[i] & 0xFF);
            phone->m_profiles[i * 2 + 1] = static_cast<BYTE>((m_block[i] >> 8) & 0xFF);
        }
    }
    return true;
}

bool CSettingsProfile::CancelSettings() {
    // "Reset profiles" changed the live preferences; Cancel puts them back as they were.
    if (m_pBeforeReset != nullptr)
        if (PhonePreferences* phone = SettingsPhonePreferences())
            *phone = *m_pBeforeReset;
    m_pBeforeReset.reset();
    return true;
}

void CSettingsProfile::OnProfileChange() {
    // The order matters: the lists still show the old profile and m_nEdited still names it, though
    // the profile list already has the new selection. Setting m_nEdited first would write the old
    // values over the new profile's record.
    StoreValues();
    m_nEdited = m_profile.GetCurSel();
    ShowValues();
}

void CSettingsProfile::OnPlay() {
    if (!profilePlaying) {
        // The preview takes volume and increase from the lists, saved or not. At volume 0, or with
        // nothing selected, it doesn't start and the button keeps its play picture.
        const int volume = m_volume.GetCurSel();
        if (volume <= 0)
            return;
        PhonePreferences* phone = SettingsPhonePreferences();
        m_pPlayer->setvolume(volume * PhonePreferences::kRingVolumeStep);
        // Set each time: "Off" after an earlier "On" preview must not rise again.
        m_pPlayer->setincreasesteps(m_increasing.GetCurSel() == 1 ? kIncreaseSteps : 0);
        if (phone != nullptr) {
            const CString tone = phone->m_strRingToneInUse.IsEmpty() ? phone->m_strRingTone
                                                                     : phone->m_strRingToneInUse;
            m_pPlayer->start(tone, phone->m_nRingToneDelay);
        }
        profilePlaying = true;
        SetPlayBitmaps(true);
    } else {
        m_pPlayer->stop();
        profilePlaying = false;
        SetPlayBitmaps(false);
    }
}

void CSettingsProfile::OnReset() {
    PhonePreferences* phone = SettingsPhonePreferences();
    if (phone == nullptr)
        return;
    // The copy is taken at the first reset only. A second reset would otherwise replace it with
    // values already reset, and Cancel could no longer bring back the user's own.
    if (m_pBeforeReset == nullptr)
        m_pBeforeReset = std::make_unique<PhonePreferences>(*phone);
    // The profile in use stays: the phone's strip and session go on with it.
    const int current = phone->m_nCurrentProfile;
    phone->reset();
    phone->m_nCurrentProfile = current;
    for (size_t i = 0; i < m_block.size(); ++i)
        m_block[i] = ReadShort(phone->m_profiles, static_cast<int>(i) * 2);
    // The lists move to the profile in use, whichever one was being edited, and unsaved edits in
    // m_block are gone by now.
    m_nEdited = current;
    ShowValues();
}
