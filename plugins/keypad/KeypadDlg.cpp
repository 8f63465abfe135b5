/*
 * Builds a phone number from key presses, typed characters and pasted text, and passes it to the
 * phone's display. OnCommand turns button ids into calls of TypedKey, Clear, Paste or Backspace;
 * TypedKey queues the DTMF tone, extends the number, shows it and sounds the key. The number
 * starts with "i" at all times, and code that reads or shortens it counts on that. The phone
 * service, its display helper and the session are looked up at each use and may be absent, in
 * which case the step is skipped. The DTMF sender is stopped before the window or the object goes.
 */
#include "plugins/keypad/KeypadDlg.h"

#include "plugins/keypad/KeypadService.h"
#include "plugins/keypad/KeypadTrace.h"
#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneService.h"

#include "framework/ServiceManager.h"
#include "framework/WavPlay.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "platform/ui/Clipboard.h"

#include <cwchar>
#include <string>

IMPLEMENT_DYNAMIC(CKeypadDlg, CFormView)

BEGIN_MESSAGE_MAP(CKeypadDlg, CFormView)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kTypedKeys = L"0123456789*#+";
constexpr const wchar_t* kToneKeys = L"0123456789*#";
// Indexed by button id minus kFirstKeyId, so the order must follow the ids: 1510 gives "#" and
// 1511 gives "*".
constexpr const wchar_t* kKeyTexts[] = {L"0", L"1", L"2", L"3", L"4", L"5",
                                        L"6", L"7", L"8", L"9", L"#", L"*"};
// Plays once: the tone player repeats only for a positive delay.
constexpr int kPlayOnce = -1;

bool IsOneOf(const CString& key, const wchar_t* characters) {
    // The test for zero is needed because wcschr also finds the terminator of `characters` and
    // would accept a null character.
    return key.GetLength() == 1 && key[0] != L'\0' && std::wcschr(characters, key[0]) != nullptr;
}

CPhoneService* PhoneService() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
    // The class name is checked before the static_cast, so a service of another class gives null
    // and not a wrong pointer.
    return service != nullptr && service->isnclass(L"CPhoneService")
               ? static_cast<CPhoneService*>(service)
               : nullptr;
}

CDisplayHelper* DisplayHelper() {
    CPhoneService* phone = PhoneService();
    return phone != nullptr ? phone->GetDisplayHelper() : nullptr;
}

CGSMSession* GsmSession() {
    CSessionManager* manager = CSessionManager::GetManager();
    CSessionBase* session = manager != nullptr ? manager->GetSession(0) : nullptr;
    // A class derived from CGSMSession is accepted too; another kind of session counts as none.
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

} // namespace

CKeypadDlg::CKeypadDlg(CKeypadService* service) : CFormView(IDD), m_pService(service) {}

CKeypadDlg::~CKeypadDlg() {
    // The sender uses the queue, lock and event of this object: it must have ended first.
    m_dtmf.StopAndWait();
    if (m_pTonePlayer)
        m_pTonePlayer->exit();
    // Makes the service drop its pointer, so it neither calls this view again nor deletes it a
    // second time.
    if (m_pService != nullptr)
        m_pService->ViewGone(this);
}

void CKeypadDlg::OnDestroy() {
    // Stops the sender while the window still exists. The destructor does it again for a view
    // whose window was never created and so never gets this message.
    m_dtmf.StopAndWait();
    CFormView::OnDestroy();
}

void CKeypadDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // An existing skin window is left alone, so a repeated call does not create the keys twice.
    // The keys are children of that window and take the ids 1500 to 1515.
    if (m_skinWindow.m_hWnd == nullptr && m_skinWindow.Create(this, kSection, kSkinWindowId)) {
        for (int i = 0; i < kKeyCount; ++i)
            m_keys[static_cast<std::size_t>(i)].Create(&m_skinWindow, kSection,
                                                       kFirstKeyId + static_cast<UINT>(i));
    }
    m_strNumber = kEmptyNumber;
}

BOOL CKeypadDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id >= kFirstKeyId && id <= kStarKeyId) {
        TypedKey(kKeyTexts[id - kFirstKeyId]);
        // The IMEI code ends in "#", so only this key can complete it.
        if (id == kHashKeyId)
            CheckImei();
        return TRUE;
    }
    switch (id) {
    case kPlusKeyId:
        TypedKey(L"+");
        return TRUE;
    case kClearKeyId:
        Clear();
        return TRUE;
    case kPasteKeyId:
        Paste();
        return TRUE;
    case kBackspaceKeyId:
        Backspace();
        return TRUE;
    default:
        return CFormView::OnCommand(wParam, lParam);
    }
}

void CKeypadDlg::TypedKey(const CString& key) {
    if (!IsOneOf(key, kTypedKeys))
        return;
    // "+" is no DTMF tone: it only builds the number.
    if (key != L"+")
        m_dtmf.Queue(key);
    m_strNumber += key;
    ShowNumber();
    PlayTone(key);
}

void CKeypadDlg::Clear() {
    ClearNumber();
}

void CKeypadDlg::ClearNumber() {
    m_strNumber = kEmptyNumber;
    ShowNumber();
}

void CKeypadDlg::ForgetNumber() {
    m_strNumber = kEmptyNumber;
}

void CKeypadDlg::Backspace() {
    // A length of 1 is the bare "i", which must stay: "i12" becomes "i1", then "i", and stays "i".
    if (m_strNumber.GetLength() > 1)
        m_strNumber = m_strNumber.Left(m_strNumber.GetLength() - 1);
    ShowNumber();
}

CString CKeypadDlg::DialableCharacters(const CString& text) {
    CString kept;
    // Separators and letters are dropped, so "070-12 (34)" gives "0701234", and an "i" in the text
    // cannot get into the number.
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] != L'\0' && std::wcschr(kTypedKeys, text[i]) != nullptr)
            kept += text[i];
    return kept;
}

void CKeypadDlg::Paste() {
    CString text;
    if (OpenClipboard(GetSafeHwnd())) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            // The block need not end in a zero: read no further than its size.
            const auto* chars = static_cast<const wchar_t*>(data);
            // LocalSize counts bytes, so it is divided by the character size. The text is copied
            // before CloseClipboard, as the block belongs to the clipboard.
            const std::size_t most = LocalSize(data) / sizeof(wchar_t);
            std::size_t length = 0;
            while (length < most && chars[length])
                ++length;
            text = CString(std::wstring(chars, length).c_str());
        }
        CloseClipboard();
    }
    // The pasted text replaces the number, and with no usable text the number becomes empty.
    // Pasted digits bypass TypedKey, so they are neither sounded nor queued as DTMF.
    m_strNumber = CString(kEmptyNumber) + DialableCharacters(text);
    ShowNumber();
}

void CKeypadDlg::ShowNumber() {
    if (CDisplayHelper* helper = DisplayHelper())
        helper->setaddress(CString(), m_strNumber);
}

CString CKeypadDlg::ToneFileName(const CString& key) {
    // "+" is a typed key without a tone and gives an empty name, on which PlayTone returns. "*" is
    // not allowed in a Windows file name, so it cannot follow the pattern of the digits.
    if (!IsOneOf(key, kToneKeys))
        return CString();
    if (key == L"*")
        return L"S.wav";
    if (key == L"#")
        return L"H.wav";
    return key + L".wav";
}

void CKeypadDlg::PlayTone(const CString& key) {
    const CString file = ToneFileName(key);
    if (file.IsEmpty() || !CServiceManager::ServiceManagerExists())
        return;
    CServiceManager* services = CServiceManager::GetServiceManager();
    const auto* preferences = dynamic_cast<PhonePreferences*>(
        services->GetApplicationPreferences()->GetPreference(L"PhonePreferences"));
    if (preferences == nullptr)
        return;
    // Profile 5 (Passive) has no record of its own and reads profile 0's.
    const int level = preferences->GetKeypadTone(preferences->GetCurrentProfile());
    if (level <= 0)
        return;
    // Created at the first audible key and then reused; with the key tone off, no player is made.
    if (!m_pTonePlayer)
        m_pTonePlayer = std::make_unique<WavPlayThreadEx>();
    CString path;
    path.Format(L"%s%s%s", services->GetAppPath(), L"\\Keypad\\", file);
    // A new key cuts the tone of the last one instead of going unheard.
    m_pTonePlayer->stop();
    // Level 1 gives 9362, level 3 gives 28086, and level 7 would give 65534, just inside 16 bits.
    m_pTonePlayer->setvolume(level * kToneVolumeStep);
    m_pTonePlayer->start(path, kPlayOnce);
}

void CKeypadDlg::CheckImei() {
    // Mid(1) skips the leading "i". The whole number must match: "i*#06#" does, "i1*#06#" does
    // not.
    if (m_strNumber.Mid(1) != kImeiCode)
        return;
    CGSMSession* session = GsmSession();
    if (session == nullptr)
        return;
    if (CDisplayHelper* helper = DisplayHelper())
        helper->setaddress(L"IMEI " + session->GetImei(), CString());
    // Only the buffer is reset: ShowNumber would overwrite the IMEI just put on the strip. The
    // next key starts a new number.
    m_strNumber = kEmptyNumber;
}

void CKeypadDlg::StartDtmf() {
    m_dtmf.Start();
}

void CKeypadDlg::StopDtmf() {
    m_dtmf.StopThread();
}

void CKeypadDlg::SessionGone() {
    m_dtmf.ForgetSession();
}
