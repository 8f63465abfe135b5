#pragma once

// The keypad view: sixteen skinned keys on a skinned window. The keys build a number shown on
// the phone strip; digits sound a key tone at the profile's level, and during a call every key
// is also sent as a DTMF tone by the sender thread.

#include "plugins/keypad/SendDtmfThread.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinObject.h"
#include "platform/ui/FrameWnd.h"

#include <array>
#include <memory>

class CKeypadService;
class WavPlayThreadEx;

class CKeypadDlg : public CFormView {
    DECLARE_DYNAMIC(CKeypadDlg)
public:
    static constexpr UINT IDD = 210;
    static constexpr const wchar_t* kSection = L"Keypad";
    static constexpr UINT kSkinWindowId = 1600;
    static constexpr UINT kFirstKeyId = 1500; // "0" to "9" are 1500 to 1509
    static constexpr UINT kHashKeyId = 1510;
    static constexpr UINT kStarKeyId = 1511;
    static constexpr UINT kPlusKeyId = 1512;
    static constexpr UINT kClearKeyId = 1513;
    static constexpr UINT kPasteKeyId = 1514;
    static constexpr UINT kBackspaceKeyId = 1515;
    static constexpr int kKeyCount = 16;
    // The empty number: the leading "i" tells the phone to dial the digits as they are.
    static constexpr const wchar_t* kEmptyNumber = L"i";
    static constexpr const wchar_t* kImeiCode = L"*#06#";
    // The tone player's volume for one keypad-tone level.
    static constexpr int kToneVolumeStep = 9362;

    explicit CKeypadDlg(CKeypadService* service);
    ~CKeypadDlg() override;

    void OnInitialUpdate() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // A key of the keypad or the keyboard: accepted only for "0"-"9", "*", "#" and "+".
    void TypedKey(const CString& key);
    void Clear();
    void Backspace();
    void Paste();
    // Sets the buffer to "i" and shows it (the clear key).
    void ClearNumber();
    // Sets the buffer to "i" without touching the strip: a call's start and end leave the
    // strip to the phone's own texts ("Calling...", "Length", "Busy").
    void ForgetNumber();

    void StartDtmf();
    void StopDtmf();
    // The session is about to go: the sender stops and lets go of it before it is freed.
    void SessionGone();

    CString GetNumber() const { return m_strNumber; }
    CSendDtmfThread& GetDtmfSender() { return m_dtmf; }
    // The characters of `text` a number may hold, in order.
    static CString DialableCharacters(const CString& text);
    // The tone file name of a key ("1.wav", "S.wav" for "*", "H.wav" for "#"); empty for none.
    static CString ToneFileName(const CString& key);

protected:
    void ShowNumber();
    void PlayTone(const CString& key);
    void CheckImei();
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    CKeypadService* m_pService = nullptr;
    CSendDtmfThread m_dtmf;
    CString m_strNumber = kEmptyNumber;
    CSkinWindow m_skinWindow;
    std::array<CSkinButton, kKeyCount> m_keys;
    std::unique_ptr<WavPlayThreadEx> m_pTonePlayer;
};
