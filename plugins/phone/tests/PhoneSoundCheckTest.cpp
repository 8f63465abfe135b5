// The phone's start-up sound check: while the system keeps programs silent (bit 2 of HKCU
// "ControlPanel\Volume" "Mute" clear) the phone sets the bit, asks the user to review the sound
// settings and opens the control panel's volume page; otherwise it says nothing.

#include "PhoneHostFixture.h"

#include "platform/ui/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <optional>

using namespace phonetest;

namespace {

constexpr const wchar_t* kReviewCaption = L"Review your settings";

struct MuteCase {
    const char* name;
    std::optional<DWORD> stored; // none: no "Mute" value
    bool asked;
    std::optional<DWORD> after;
};

class PhoneSoundCheckTest : public PhoneHostTest, public testing::WithParamInterface<MuteCase> {};

TEST_P(PhoneSoundCheckTest, AsksOnlyWhileProgramSoundsAreOff) {
    const MuteCase c = GetParam();
    CRegistry volume;
    ASSERT_EQ(volume.CreateKey(HKEY_CURRENT_USER, L"ControlPanel\\Volume", KEY_ALL_ACCESS), 0);
    if (c.stored) {
        ASSERT_EQ(volume.SetNumValue(L"Mute", *c.stored), 0);
    }

    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    int asked = 0;
    for (const auto& box : boxes)
        if (box.caption == kReviewCaption) {
            ++asked;
            EXPECT_NE(box.text.find(L"\"Programs\""), std::wstring::npos);
        }
    EXPECT_EQ(asked, c.asked ? 1 : 0);

    DWORD now = 0;
    const bool present = volume.GetNumValue(L"Mute", &now) == 0;
    EXPECT_EQ(present, c.after.has_value());
    if (c.after) {
        EXPECT_EQ(now, *c.after);
    }

    if (c.asked) {
        // The control panel host started with the volume applet; headless it has no applets
        // and says so in its own box, which a key press ends.
        HWND box = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            box = FindWindow(L"KvMessageBox", L"Control Panel");
            return box != nullptr && IsWindowVisible(box);
        })) << "the control panel did not open";
        PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(
            PumpUntil([] { return FindWindow(L"KvMessageBox", L"Control Panel") == nullptr; }));
    }
}

INSTANTIATE_TEST_SUITE_P(MuteValues, PhoneSoundCheckTest,
                         testing::Values(MuteCase{"NoValue", std::nullopt, false, std::nullopt},
                                         MuteCase{"ProgramsOn", 0x2, false, 0x2},
                                         MuteCase{"AllOn", 0x7, false, 0x7},
                                         MuteCase{"ProgramsOff", 0x5, true, 0x7}),
                         [](const testing::TestParamInfo<MuteCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
