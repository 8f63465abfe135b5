// The keypad in the host beside the phone plug-in, against the phone simulator: numbers typed
// on the screen and the keyboard and dialled with the strip's call button, the IMEI code, paste
// and backspace, key tones by profile, and DTMF during a call.

#include "../../phone/tests/PhoneHostFixture.h"

#include "plugins/keypad/KeypadDlg.h"
#include "plugins/keypad/KeypadService.h"
#include "plugins/phone/PhonePreferences.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"

#include "platform/base/LocalMemory.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Input.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace phonetest;

namespace {

struct Tone {
    std::wstring file;
    DWORD volume;
};

// Every sound played, from whatever thread plays it.
class ToneRecorder {
public:
    ToneRecorder() {
        platform::sound::SetPlaybackObserver([this](const platform::sound::PlaybackRecord& r) {
            std::scoped_lock guard(lock);
            tones.push_back({r.file, r.volume});
        });
    }
    ~ToneRecorder() { platform::sound::SetPlaybackObserver(nullptr); }
    std::vector<Tone> Take() {
        std::scoped_lock guard(lock);
        return std::exchange(tones, {});
    }
    std::size_t Count() {
        std::scoped_lock guard(lock);
        return tones.size();
    }

private:
    std::mutex lock;
    std::vector<Tone> tones;
};

std::wstring ProfilesWithKeypadLevel(int level) {
    std::wstring hex;
    for (int profile = 0; profile < PhonePreferences::kProfileCount; ++profile) {
        const int values[] = {3, 0, profile == 0 ? level : 0};
        for (int value : values) {
            wchar_t pair[16];
            std::swprintf(pair, 16, L"%s%02x,%02x", hex.empty() ? L"" : L",", value & 0xFF,
                          (value >> 8) & 0xFF);
            hex += pair;
        }
    }
    return L"\"Profiles\"=hex:" + hex + L"\n";
}

class KeypadTest : public PhoneHostTest {
protected:
    std::vector<std::pair<std::wstring, std::wstring>> OtherServices() const override {
        return {{L"20", L"Tapgrid.dll"}};
    }
    std::wstring ExtraSeed() const override {
        return Registry(L"\\Phone", ProfilesWithKeypadLevel(2));
    }

    void StartKeypad() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(LoggedOn());
        ASSERT_NE(Service(), nullptr);
        ASSERT_NE(CUIManager::m_uimanager->SwitchView(L"CKeypadService"), nullptr);
        PumpKeys();
    }

    CKeypadService* Service() const {
        return static_cast<CKeypadService*>(
            CServiceManager::GetServiceManager()->GetService(L"CKeypadService"));
    }
    CKeypadDlg* Keypad() const { return Service()->GetKeypad(); }
    std::wstring Number() const { return Keypad()->GetNumber().GetString(); }

    // The program's own loop: the frame sees every key before it is dispatched.
    void PumpKeys() {
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!app->PreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }

    // Taps a key of the keypad where a user's stylus would.
    void TapKey(UINT id) {
        CWnd* skin = Keypad()->GetDlgItem(CKeypadDlg::kSkinWindowId);
        ASSERT_NE(skin, nullptr);
        CWnd* key = skin->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(key, nullptr) << id;
        CRect rect;
        key->GetWindowRect(&rect);
        platform::ui::InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        PumpKeys();
    }
    void TapKeys(const std::wstring& keys) {
        for (wchar_t c : keys) {
            UINT id = 0;
            if (c >= L'0' && c <= L'9')
                id = CKeypadDlg::kFirstKeyId + static_cast<UINT>(c - L'0');
            else if (c == L'#')
                id = CKeypadDlg::kHashKeyId;
            else if (c == L'*')
                id = CKeypadDlg::kStarKeyId;
            else if (c == L'+')
                id = CKeypadDlg::kPlusKeyId;
            TapKey(id);
        }
    }
    void Type(const std::wstring& text) {
        platform::ui::InjectText(text);
        PumpKeys();
    }
    void Press(UINT key) {
        platform::ui::InjectKey(key, true);
        platform::ui::InjectKey(key, false);
        PumpKeys();
    }
    CString StripNumber() { return Phone()->GetDisplayHelper()->getnumber(); }

    void SetClipboardText(const std::wstring& text) {
        ASSERT_TRUE(OpenClipboard(Keypad()->GetSafeHwnd()));
        EmptyClipboard();
        const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
        HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
        std::memcpy(block, text.c_str(), bytes);
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }

    // An outgoing call dialled from the keypad and answered by the far side.
    void CallAnswered(const std::wstring& number) {
        TapKeys(number);
        TapStripControl(CPhoneDlg::kCallButtonId);
        ASSERT_TRUE(Sim().WaitForLog("ATD" + platform::ToUtf8(number)));
        ASSERT_TRUE(PumpUntil([&] { return Sim().Ctl("answer") == ""; }));
        ASSERT_TRUE(PumpUntil([&] { return Service()->IsInCall(); }));
    }
};

TEST_F(KeypadTest, ANumberTypedOnTheKeysIsShownAndDialledByTheCallButton) {
    StartKeypad();
    EXPECT_EQ(Number(), L"i");
    TapKeys(L"0701234567");
    EXPECT_EQ(Number(), L"i0701234567");
    EXPECT_EQ(StripNumber(), CString(L"i0701234567"));
    EXPECT_TRUE(Shows(L"", L"0701234567"));
    TapStripControl(CPhoneDlg::kCallButtonId);
    EXPECT_TRUE(Sim().WaitForLog("ATD0701234567"));
    // The call's start empties the keypad for the next number.
    EXPECT_TRUE(PumpUntil([&] { return Number() == L"i"; }));
}

TEST_F(KeypadTest, EditingKeysAndTheKeyboard) {
    StartKeypad();
    ToneRecorder tones;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::wstring number;
    };
    auto paste = [&](const std::wstring& text) {
        SetClipboardText(text);
        TapKey(CKeypadDlg::kPasteKeyId);
    };
    const std::vector<Step> silentSteps = {
        {"backspace on the empty number", [&] { TapKey(CKeypadDlg::kBackspaceKeyId); }, L"i"},
        {"keyboard backspace on the empty number", [&] { Press(VK_BACK); }, L"i"},
        {"paste keeps plus and digits", [&] { paste(L"+46 (70) 123-45 67"); }, L"i+46701234567"},
        {"backspace", [&] { TapKey(CKeypadDlg::kBackspaceKeyId); }, L"i+4670123456"},
        {"clear", [&] { TapKey(CKeypadDlg::kClearKeyId); }, L"i"},
        {"paste of nothing dialable", [&] { paste(L"call me"); }, L"i"},
        {"paste replaces the number", [&] { paste(L"*#"); }, L"i*#"},
        {"escape clears", [&] { Press(VK_ESCAPE); }, L"i"},
    };
    const std::vector<Step> typedSteps = {
        {"typed characters, others dropped", [&] { Type(L"1a2+ *#x"); }, L"i12+*#"},
        {"keyboard backspace", [&] { Press(VK_BACK); }, L"i12+*"},
    };
    for (const auto* steps : {&silentSteps, &typedSteps}) {
        for (const Step& step : *steps) {
            step.act();
            EXPECT_EQ(Number(), step.number) << step.what;
            EXPECT_EQ(StripNumber(), CString(step.number.c_str())) << step.what;
        }
        if (steps != &silentSteps)
            continue;
        // None of the editing sounded: the first tone heard is the next key's.
        TapKeys(L"7");
        ASSERT_TRUE(PumpUntil([&] { return tones.Count() >= 1; }));
        const auto played = tones.Take();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_NE(played[0].file.find(L"\\Keypad\\7.wav"), std::wstring::npos);
        TapKey(CKeypadDlg::kClearKeyId);
    }
}

TEST_F(KeypadTest, KeyboardCharactersCountOnlyWhileTheKeypadIsShown) {
    StartKeypad();
    Type(L"5");
    EXPECT_EQ(Number(), L"i5");
    ASSERT_NE(CUIManager::m_uimanager->SwitchView(0), nullptr);
    Type(L"6");
    EXPECT_EQ(Number(), L"i5");
}

TEST_F(KeypadTest, TheImeiCodeShowsThePhonesImei) {
    StartKeypad();
    TapKeys(L"*#06#");
    EXPECT_TRUE(Shows(L"IMEI 351234567890123", L""));
    EXPECT_EQ(Number(), L"i");
    // Only the code itself: with more before it, it is a number like any other.
    TapKeys(L"1*#06#");
    EXPECT_EQ(Number(), L"i1*#06#");
}

TEST_F(KeypadTest, KeyTonesFollowTheProfilesKeypadLevel) {
    StartKeypad();
    ToneRecorder tones;
    PhonePreferences* preferences = Phone()->GetPhonePreferences();
    struct Case {
        const char* what;
        int profile;
        short level; // written into profile 0's record; -1 keeps the stored one
        wchar_t key;
        const wchar_t* file; // null: nothing plays
        int volume;
    };
    const Case cases[] = {
        {"level 2 from the stored profiles", 0, -1, L'5', L"5.wav", 2 * 9362},
        {"level 0 plays nothing", 0, 0, L'6', nullptr, 0},
        {"Passive uses profile 0's level", PhonePreferences::kPassiveProfile, 3, L'#', L"H.wav",
         3 * 9362},
        {"plus never sounds", 0, 4, L'+', nullptr, 0},
    };
    for (const Case& c : cases) {
        preferences->m_nCurrentProfile = c.profile;
        if (c.level >= 0)
            preferences->SetKeypadTone(0, c.level);
        TapKeys(std::wstring(1, c.key));
        if (c.file == nullptr) {
            // A later key that does sound shows that nothing came before it.
            preferences->SetKeypadTone(0, 1);
            TapKeys(L"0");
            ASSERT_TRUE(PumpUntil([&] { return tones.Count() >= 1; })) << c.what;
            const auto played = tones.Take();
            ASSERT_EQ(played.size(), 1u) << c.what;
            EXPECT_NE(played[0].file.find(L"0.wav"), std::wstring::npos) << c.what;
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return tones.Count() >= 1; })) << c.what;
        const auto played = tones.Take();
        ASSERT_EQ(played.size(), 1u) << c.what;
        const std::wstring expected = std::wstring(L"\\Keypad\\") + c.file;
        EXPECT_EQ(played[0].file.substr(played[0].file.size() - expected.size()), expected)
            << c.what;
        EXPECT_EQ(static_cast<int>(played[0].volume & 0xFFFF), c.volume) << c.what;
    }
}

TEST_F(KeypadTest, AMissingToneFileLeavesTheKeyWorking) {
    std::error_code error;
    std::filesystem::remove_all(
        root.path() / "Program Files" / "Quorvane" / "Kestrune GSM" / "Keypad", error);
    StartKeypad();
    TapKeys(L"12");
    EXPECT_EQ(Number(), L"i12");
}

TEST_F(KeypadTest, KeysDuringACallGoOutAsDtmfInOrder) {
    StartKeypad();
    TapKeys(L"0701234567");
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATD0701234567"));
    // Pressed while the far side has not answered: never sent.
    ASSERT_TRUE(PumpUntil([&] { return Number() == L"i"; }));
    TapKeys(L"9");
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(PumpUntil([&] { return Service()->IsInCall(); }));

    TapKeys(L"12+3#4");
    EXPECT_TRUE(PumpUntil([&] { return Sim().Ctl("get tones") == "123#4"; }))
        << Sim().Ctl("get tones");
    EXPECT_EQ(Number(), L"i912+3#4");

    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(PumpUntil([&] { return !Service()->IsInCall(); }));
    EXPECT_EQ(Number(), L"i");
    // After the hang-up keys stay queued and are not sent.
    TapKeys(L"7");
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Sim().Ctl("get tones"), "123#4");
}

TEST_F(KeypadTest, TheViewClosedDuringACallTakesItsSenderWithIt) {
    StartKeypad();
    TapKeys(L"0701234567");
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATD0701234567"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(PumpUntil([&] { return Service()->IsInCall(); }));
    TapKeys(L"123");
    ASSERT_TRUE(Keypad()->DestroyWindow());
    EXPECT_EQ(Service()->GetKeypad(), nullptr);
    // The call goes on and ends without the view.
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    EXPECT_TRUE(PumpUntil([&] { return !Service()->IsInCall(); }));
}

TEST_F(KeypadTest, TheStripKeepsThePhonesCallTextsBesideTheKeypad) {
    StartKeypad();
    // Dialled, answered and ended by the far side: the phone's texts stay on the strip.
    TapKeys(L"0701234567");
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATD0701234567"));
    EXPECT_TRUE(PumpUntil([&] { return Line2() == L"Calling..."; }))
        << platform::ToUtf8(Line1()) << " / " << platform::ToUtf8(Line2());
    EXPECT_EQ(Number(), L"i");
    ASSERT_EQ(Sim().Ctl("answer"), "");
    EXPECT_TRUE(Shows(L"Connected", L""));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    EXPECT_TRUE(PumpUntil([&] { return Line1() == L"Length" && Line2().size() == 5; }))
        << platform::ToUtf8(Line1()) << " / " << platform::ToUtf8(Line2());
    // The length goes when its time is up, back to the network's name.
    EXPECT_TRUE(LoggedOn());

    // A busy far end.
    TapKeys(L"0707654321");
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATD0707654321"));
    ASSERT_EQ(Sim().Ctl("busy"), "");
    EXPECT_TRUE(Shows(L"Busy", L""));
    EXPECT_TRUE(LoggedOn());

    // The network goes and comes back while nothing else is shown.
    ASSERT_EQ(Sim().Ctl("reg 0"), "");
    EXPECT_TRUE(Shows(L"No Network", L"Not ready"));
    ASSERT_EQ(Sim().Ctl("reg 1"), "");
    EXPECT_TRUE(LoggedOn());
}

TEST_F(KeypadTest, PassiveIsRefusedWhileACallIsUpAndTheCallGoesOn) {
    StartKeypad();
    CallAnswered(L"0701234567");
    CSessionBase* session = CSessionManager::GetManager()->GetSession(0);
    boxes.clear();
    Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"End the call"), std::wstring::npos);
    EXPECT_EQ(CSessionManager::GetManager()->GetSession(0), session);
    EXPECT_EQ(Phone()->GetPhonePreferences()->GetCurrentProfile(), 0);
    EXPECT_EQ(Dlg()->GetSelectedProfileItem(), CPhoneDlg::kFirstProfileItem);
    // The call is still up: keys go out as tones and the strip's end button ends it.
    TapKeys(L"5");
    EXPECT_TRUE(PumpUntil([&] { return Sim().Ctl("get tones") == "5"; }));
    TapStripControl(CPhoneDlg::kHangupButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATH"));
    ASSERT_TRUE(PumpUntil([&] { return !Service()->IsInCall(); }));
    // Without a call the change is made.
    Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
    EXPECT_TRUE(PumpUntil([&] {
        CSessionBase* now = CSessionManager::GetManager()->GetSession(0);
        return now != nullptr && now->isnclass(L"CGSMOffSession");
    }));
}

TEST_F(KeypadTest, TheSenderLetsGoOfASessionReplacedDuringACall) {
    StartKeypad();
    CallAnswered(L"0701234567");
    TapKeys(L"1");
    ASSERT_TRUE(PumpUntil([&] { return Sim().Ctl("get tones") == "1"; }));
    ASSERT_TRUE(Keypad()->GetDtmfSender().HasSession());
    // The session is replaced under the call, as a profile change did before it was refused.
    Dlg()->SetSession(false);
    EXPECT_FALSE(Keypad()->GetDtmfSender().HasSession());
    EXPECT_FALSE(Service()->IsInCall());
    // A key now goes nowhere, and reads no freed session.
    TapKeys(L"2");
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Sim().Ctl("get tones"), "1");
}

} // namespace
