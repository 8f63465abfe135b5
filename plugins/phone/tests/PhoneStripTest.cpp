// What the phone strip does for a user beyond logging on and calls: the divert icon when the
// network diverts every call, the volume buttons, the ring tone at the profile's level (and none
// at level 0), and waiting for the Bluetooth radio before a logon on a Bluetooth port.

#include "PhoneHostFixture.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"

#include "gsm/GSMPreferences.h"

#include "platform/sound/Sound.h"

#include <algorithm>
#include <mutex>

using namespace phonetest;

namespace {

class PhoneDivertAtStartTest : public PhoneHostTest {
protected:
    std::string SimState() const override { return "forward 0 1 +46701111111\n"; }
};

TEST_F(PhoneDivertAtStartTest, AnUnconditionalDivertShowsItsIconAfterTheLogon) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    EXPECT_TRUE(PumpUntil([&] { return IconIndex(dialmere::ID_PH_DIVERT) >= 0; }));
    EXPECT_NE(Sim().Log().find("AT+CCFC=0,2"), std::string::npos) << Sim().Log();
}

// A phone whose speaker level is set with "+CLVL".
class PhoneVolumeTest : public PhoneHostTest {
protected:
    std::wstring ExtraSeed() const override {
        return Registry(L"\\GsmCore\\Devices\\Default",
                        L"\"ForceDevice\"=dword:" + std::to_wstring(DEVICETYPE_CARD_PHONE) + L"\n");
    }
};

TEST_F(PhoneVolumeTest, TheButtonsStepTheSpeakerAndShowTheLevel) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    ASSERT_NE(gsmpref, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gsmpref->m_nVolume >= 0; })) << "no volume read";
    // Low, so every step stays inside the simulated phone's range.
    gsmpref->m_nVolume = 20;

    struct Step {
        UINT button;
        int volume;
    };
    for (const Step step : {Step{CPhoneDlg::kVolumeUpId, 30}, Step{CPhoneDlg::kVolumeDownId, 20},
                            Step{CPhoneDlg::kVolumeDownId, 10}}) {
        const size_t sent = Sim().Log().rfind("AT+CLVL=");
        TapStripControl(step.button);
        EXPECT_TRUE(Shows(L"Volume", std::wstring(static_cast<size_t>(step.volume / 10), L'#')))
            << step.volume << ": " << platform::ToUtf8(Line2());
        EXPECT_EQ(gsmpref->m_nVolume, step.volume);
        EXPECT_TRUE(PumpUntil([&] {
            const size_t now = Sim().Log().rfind("AT+CLVL=");
            return now != std::string::npos && (sent == std::string::npos || now > sent);
        })) << "the level reached the phone";
    }
    // The message goes after its 2000 ms, the network's text comes back.
    EXPECT_TRUE(LoggedOn());
}

class PhoneRingTest : public PhoneHostTest {
protected:
    std::wstring ExtraSeed() const override {
        return Registry(L"\\Phone", L"\"RingToneDelay\"=dword:0\n");
    }
    void TearDown() override {
        platform::sound::SetPlaybackObserver(nullptr);
        PhoneHostTest::TearDown();
    }
    std::vector<platform::sound::PlaybackRecord> RingsSoFar() {
        std::scoped_lock guard(lock);
        std::vector<platform::sound::PlaybackRecord> rings;
        const std::wstring tone = Phone()->GetPhonePreferences()->m_strRingTone.GetString();
        for (const auto& play : plays) {
            const std::wstring& file = play.file;
            if (file.size() >= tone.size() &&
                std::equal(tone.rbegin(), tone.rend(), file.rbegin(),
                           [](wchar_t a, wchar_t b) { return towlower(a) == towlower(b); }))
                rings.push_back(play);
        }
        return rings;
    }
    void Ring(const std::string& number) {
        ASSERT_EQ(Sim().Ctl("call " + number), "");
        ASSERT_TRUE(ShowsFirstLine(L"Incoming Call"));
    }
    void FarSideGivesUp() {
        ASSERT_EQ(Sim().Ctl("hangup"), "");
        ASSERT_TRUE(PumpUntil([&] { return Line1() != L"Incoming Call"; }));
    }

    std::mutex lock;
    std::vector<platform::sound::PlaybackRecord> plays;
};

TEST_F(PhoneRingTest, TheRingPlaysAtTheProfilesLevelAndNotAtLevelZero) {
    platform::sound::SetPlaybackObserver([this](const platform::sound::PlaybackRecord& play) {
        std::scoped_lock guard(lock);
        plays.push_back(play);
    });
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    PhonePreferences* preferences = Phone()->GetPhonePreferences();
    ASSERT_FALSE(preferences->m_strRingTone.IsEmpty());

    preferences->SetRingVolume(preferences->GetCurrentProfile(), 0);
    Ring("+4670111222");
    FarSideGivesUp();

    preferences->SetRingVolume(preferences->GetCurrentProfile(), 3);
    Ring("+4670333444");
    ASSERT_TRUE(PumpUntil([&] { return !RingsSoFar().empty(); })) << "the second call rang";
    FarSideGivesUp();
    const auto rings = RingsSoFar();
    // Had the silent call rung, its tone would stand before the second call's.
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(rings.front().volume & 0xFFFF, 3u * PhonePreferences::kRingVolumeStep);
}

class PhoneBluetoothTest : public PhoneHostTest {};

TEST_F(PhoneBluetoothTest, ALogonWaitsWhileTheRadioIsOff) {
    const std::wstring device = L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default";
    CRegistry port;
    ASSERT_EQ(port.CreateKey(HKEY_LOCAL_MACHINE, device.c_str(), KEY_ALL_ACCESS), 0);
    ASSERT_EQ(port.SetStrValue(L"ComPort", L"BTC1:"), 0);
    ASSERT_EQ(port.SetNumValue(L"VirtualPort", 0UL), 0);
    CRegistry radio;
    ASSERT_EQ(radio.CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Compaq\\BTConfig", KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(radio.SetNumValue(L"AutostartRadio", 0UL), 0);

    ASSERT_TRUE(Start());
    ASSERT_TRUE(Shows(L"Bluetooth turned off", L"Not ready"));
    EXPECT_TRUE(Dlg()->GetDeviceInitThread().IsRunning());

    // The thread looks again every few seconds and goes on once the radio is on.
    ASSERT_EQ(radio.SetNumValue(L"AutostartRadio", 1UL), 0);
    EXPECT_TRUE(PumpUntil([&] { return Line1() != L"Bluetooth turned off"; }));
}

} // namespace
