/*
 * Runs identifycard() against simulated phones and checks what it leaves behind: the device type,
 * the GPRS flag and the two memory names in the preferences, and the speed of the port. Each test
 * prepares its conditions, opens the port and then identifies, because the outcome depends on what
 * the preferences and the registry hold by then. One test walks a table of phone profiles. The
 * others cover a registry entry, a type set beforehand, a port that is already fast and a phone
 * that stays silent.
 */
#include "gsm/tests/GSMDeviceFixture.h"

#include "platform/base/DeviceIdentity.h"
#include "platform/base/Registry.h"

#include <string>

namespace {

using gsm::testing::GSMDeviceFixture;

class CardIdentificationTest : public GSMDeviceFixture {
protected:
    // Leaves opening to the tests, so that a profile, m_dwDeviceType or m_dwSpeed can be put in
    // place before Open().
    bool OpenOnSetUp() const override { return false; }
};

TEST_F(CardIdentificationTest, EachProfileGivesItsDeviceTypeAndSideEffects) {
    struct Case {
        std::string profile;
        bool identified;
        DWORD type;
        DWORD baud;
        bool gprs;
        const wchar_t* phoneMemory;
        const wchar_t* simMemory;
    };
    const std::string data = KV_GSM_TEST_DATA;
    const Case cases[] = {
        // Makers the table does not know speak the generic dialect.
        {"generic", true, 0, 9600, false, L"ME", L"SM"},
        {"dialok", true, 0, 9600, false, L"ME", L"SM"},
        {"firstfone", true, 2, 9600, false, L"ME", L"SM"},
        {"wirelesspack", true, 15, 115200, true, L"", L"SM"},
        {"eds", true, 18, 115200, true, L"", L"SM"},
        {"mc35", true, 19, 115200, false, L"", L"SM"},
        {"t68", true, 4, 115200, true, L"ME", L"SM"},
        {"nokia6310", true, 8, 115200, true, L"ME", L"SM"},
        {"multiband", true, 11, 9600, false, L"ME", L"SM"},
        {"mo190", true, 24, 115200, true, L"ME", L"SM"},
        {"falcom", true, 12, 9600, false, L"ME", L"SM"},
        // Capitals miss the Nokia model row and reach the manufacturer test.
        {data + "/nokiacaps.profile", true, 8, 115200, true, L"ME", L"SM"},
        // The last manufacturer row identifies the phone like every other row.
        {data + "/motorola.profile", true, 22, 9600, false, L"", L"SM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        device = Ptr<CGSMDevice>();
        StartPhone(c.profile);
        // A type left by the previous round would count as a forced one and skip identification:
        // after "firstfone" the field holds 2, and "wirelesspack" could not reach 15. The port
        // name is set again after the reset.
        preferences->reset();
        preferences->m_strComPort = kPortName;
        ASSERT_TRUE(Open());
        // V1 asks for result codes in words and E1 for command echo, so each phone starts from the
        // same reply format.
        ASSERT_TRUE(device->execute_set(L"V1E1", 3000));

        EXPECT_EQ(device->identifycard(), c.identified);
        EXPECT_EQ(preferences->m_dwDeviceType, c.type);
        EXPECT_EQ(device->getbaudrate(), c.baud);
        EXPECT_EQ(preferences->m_bGPRS, c.gprs);
        EXPECT_EQ(preferences->m_strPhoneMemory, CString(c.phoneMemory));
        EXPECT_EQ(preferences->m_strSimMemory, CString(c.simMemory));
        // A second attempt agrees with the first.
        EXPECT_EQ(device->identifycard(), c.identified);
        // The line still works at the new speed.
        EXPECT_TRUE(device->execute_set(L"", 3000));
    }
}

TEST_F(CardIdentificationTest, MultibandCardBuiltIntoASymbolHandheldTakesItsOwnType) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    const std::wstring oem = L"Symbol PPT 2800";
    // The registry takes the size in bytes with the terminator included: 15 characters plus one,
    // at two bytes each, give 32.
    ASSERT_EQ(RegSetValueEx(key, L"OemInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(oem.c_str()),
                            static_cast<DWORD>((oem.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    StartPhone("multiband");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(device->identifycard());
    // The same profile gives 11 in the table above; the OemInfo value alone turns it into 13.
    EXPECT_EQ(preferences->m_dwDeviceType, 13u);
    EXPECT_EQ(device->getbaudrate(), 9600u);
}

TEST_F(CardIdentificationTest, ForcedTypeSkipsIdentificationAndTheSpeedChange) {
    StartPhone("t68");
    // Any other outcome would show: identified by its answers, this phone would give type 4 and
    // 115200.
    preferences->m_dwDeviceType = 12;
    ASSERT_TRUE(Open());
    EXPECT_TRUE(device->identifycard());
    EXPECT_EQ(preferences->m_dwDeviceType, 12u);
    EXPECT_EQ(device->getbaudrate(), 9600u);
    EXPECT_EQ(Sim().Log().find("CGMM"), std::string::npos) << "no question was asked";
}

TEST_F(CardIdentificationTest, AlreadyFastPortLeavesTheWhenRaisedFieldsAlone) {
    // The model of row 18 only empties the memory names when it raised the speed itself.
    StartPhone(std::string(KV_GSM_TEST_DATA) + "/nokia3650.profile");
    preferences->m_dwSpeed = 115200;
    ASSERT_TRUE(Open());
    EXPECT_TRUE(device->identifycard());
    EXPECT_EQ(preferences->m_dwDeviceType, 9u);
    EXPECT_EQ(preferences->m_strPhoneMemory, CString(L"ME"));
    EXPECT_EQ(preferences->m_strSimMemory, CString(L"SM"));
}

TEST_F(CardIdentificationTest, NoAnswerFailsWithTheTypeUnset) {
    ASSERT_TRUE(Open());
    // Silence starts only after Open() has succeeded, so the failure below belongs to
    // identification alone.
    ASSERT_EQ(Sim().Ctl("fault silence on"), "");
    device->SetEchoTimeout(300);
    EXPECT_FALSE(device->identifycard());
    // A generic phone also ends with type 0, so it is the false return that tells a failure from
    // an unknown maker.
    EXPECT_EQ(preferences->m_dwDeviceType, 0u);
}

} // namespace
