/*
 * Checks the line calls against modems described in the registry: how many lines there are, their
 * names and versions, and the configuration record each modem answers. The fixture writes the
 * registry keys before each test body, so lineInitialize finds them when it counts. Two modems
 * result, and the tests address them as device 0, the serial port, and device 1, the data channel.
 * The variable-sized answers are read back through the offsets they carry.
 */
#include "platform/telephony/Tapi.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates the key when it is absent and stores the text with its terminator counted in. A failed
// assertion here returns from this helper only; the calling test goes on.
void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

void Callback(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// Returns "?" when the call fails or leaves the name out, so a comparison fails with readable
// text. The buffer is made of DWORDs to align the structure, and its 128 * 4 = 512 bytes leave
// room for the name after the fixed part.
std::wstring LineName(HLINEAPP app, DWORD device) {
    std::vector<DWORD> buffer(128, 0);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    if (lineGetDevCaps(app, device, kTapiHighVersion, 0, caps) != 0 || caps->dwLineNameSize == 0)
        return L"?";
    const auto* name = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(caps) +
                                                         caps->dwLineNameOffset);
    std::wstring text;
    for (; *name; ++name)
        text.push_back(static_cast<wchar_t>(*name));
    return text;
}

class TapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A published serial port with its modem entry, and the data channel's modem.
        SetText(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\01", L"Key", L"Drivers\\BuiltIn\\Serial1");
        SetText(HKEY_LOCAL_MACHINE, L"Drivers\\BuiltIn\\Serial1\\Unimodem", L"FriendlyName",
                L"Serial Cable on COM1:");
        // This port's key has no "Unimodem" subkey, so it must not become a line; the count stays
        // at 2.
        SetText(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\02", L"Key", L"Drivers\\BuiltIn\\NoModem");
        SetText(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", L"FriendlyName", L"Tandrel Data");
        SetText(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", L"Port", L"MUX1:");
    }
    // Members are built before SetUp runs, so the fresh root is in place when the keys are
    // written.
    platform::testing::TempDeviceRoot root;
};

TEST_F(TapiTest, OneLinePerModemNamedAfterItsFriendlyName) {
    HLINEAPP app = 0;
    DWORD devices = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, Callback, nullptr, &devices), 0);
    ASSERT_EQ(devices, 2u);
    EXPECT_EQ(LineName(app, 0), L"Serial Cable on COM1:");
    EXPECT_EQ(LineName(app, 1), L"Tandrel Data");

    DWORD version = 0;
    // The highest version both sides speak is chosen: the caller's 0x10000 to 0x1FFFF against the
    // lines' 0x10000 to 0x20000 gives 0x1FFFF. A range starting at 0x30000 has no overlap, and
    // device 2 is one past the last line.
    EXPECT_EQ(lineNegotiateAPIVersion(app, 1, 0x10000, 0x1FFFF, &version, nullptr), 0);
    EXPECT_EQ(version, 0x1FFFFu);
    EXPECT_EQ(lineNegotiateAPIVersion(app, 1, 0x30000, 0x3FFFF, &version, nullptr),
              static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));
    EXPECT_EQ(lineNegotiateAPIVersion(app, 2, 0x10000, 0x1FFFF, &version, nullptr),
              static_cast<LONG>(LINEERR_BADDEVICEID));

    LINEDEVCAPS tiny{};
    tiny.dwTotalSize = 8;
    EXPECT_EQ(lineGetDevCaps(app, 0, version, 0, &tiny),
              static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));
    // Room for the fixed part only: filled, the name left out, the size it needs told.
    LINEDEVCAPS fixed{};
    fixed.dwTotalSize = sizeof fixed;
    EXPECT_EQ(lineGetDevCaps(app, 1, version, 0, &fixed), 0);
    EXPECT_EQ(fixed.dwLineNameSize, 0u);
    // 64 bytes of fixed part plus 12 characters and the terminator at 2 bytes each: 64 + 26 = 90.
    EXPECT_EQ(fixed.dwNeededSize, sizeof fixed + (std::wstring(L"Tandrel Data").size() + 1) * 2);

    EXPECT_EQ(lineShutdown(app), 0);
    // A handle ends with its first shutdown, so a second shutdown and any later call with it must
    // be refused.
    EXPECT_EQ(lineShutdown(app), static_cast<LONG>(LINEERR_INVALAPPHANDLE));
    EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x10000, 0x1FFFF, &version, nullptr),
              static_cast<LONG>(LINEERR_INVALAPPHANDLE));
}

TEST_F(TapiTest, DeviceConfigurationIsTheModemRecordWithItsSize) {
    HLINEAPP app = 0;
    DWORD devices = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, Callback, nullptr, &devices), 0);
    using platform::ModemConfig;
    std::vector<BYTE> buffer(sizeof(VARSTRING) + ModemConfig::kSize, 0);
    auto* config = reinterpret_cast<VARSTRING*>(buffer.data());

    // One byte short of the 24-byte header plus the 534-byte record, 557 of 558, to pin the exact
    // limit. The failed call must still tell the full size.
    config->dwTotalSize = sizeof(VARSTRING) + ModemConfig::kSize - 1;
    EXPECT_EQ(lineGetDevConfig(1, config, L"comm/datamodem"),
              static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));
    EXPECT_EQ(config->dwNeededSize, buffer.size());
    config->dwTotalSize = static_cast<DWORD>(buffer.size());
    // The class must match as a whole; a longer name that begins with the known one is refused.
    EXPECT_EQ(lineGetDevConfig(1, config, L"comm/datamodem/dialout"),
              static_cast<LONG>(LINEERR_INVALDEVICECLASS));
    EXPECT_EQ(lineGetDevConfig(7, config, L"comm/datamodem"),
              static_cast<LONG>(LINEERR_BADDEVICEID));
    ASSERT_EQ(lineGetDevConfig(1, config, L"comm/datamodem"), 0);
    ASSERT_EQ(config->dwStringSize, ModemConfig::kSize);
    const BYTE* record = buffer.data() + config->dwStringOffset;
    DWORD size = 0;
    DWORD baud = 0;
    // Copied out because the record is a run of bytes at an offset, which need not be aligned for
    // a DWORD.
    std::memcpy(&size, record, 4);
    std::memcpy(&baud, record + ModemConfig::kBaudRateOffset, 4);
    EXPECT_EQ(size, ModemConfig::kSize);
    EXPECT_EQ(baud, ModemConfig::kDefaultBaudRate);

    // A record the modem keeps is answered as stored; one whose size lies is not.
    std::vector<BYTE> stored(ModemConfig::kSize, 0);
    const DWORD storedSize = ModemConfig::kSize;
    const DWORD fast = 115200;
    std::memcpy(stored.data(), &storedSize, 4);
    std::memcpy(stored.data() + ModemConfig::kBaudRateOffset, &fast, 4);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegSetValueEx(key, L"DevConfig", 0, REG_BINARY, stored.data(),
                  static_cast<DWORD>(stored.size()));
    // The record was stored after lineInitialize, so the answer must come from the key as it is at
    // the time of the call.
    ASSERT_EQ(lineGetDevConfig(1, config, L"comm/datamodem"), 0);
    std::memcpy(&baud, buffer.data() + config->dwStringOffset + ModemConfig::kBaudRateOffset, 4);
    EXPECT_EQ(baud, fast);
    // Keeps only the first 40 bytes, while the first DWORD still says 534. The mismatch must make
    // the line answer the default record, so the rate falls from 115200 back to 19200.
    RegSetValueEx(key, L"DevConfig", 0, REG_BINARY, stored.data(), 40);
    RegCloseKey(key);
    ASSERT_EQ(lineGetDevConfig(1, config, L"comm/datamodem"), 0);
    std::memcpy(&baud, buffer.data() + config->dwStringOffset + ModemConfig::kBaudRateOffset, 4);
    EXPECT_EQ(baud, ModemConfig::kDefaultBaudRate);
    lineShutdown(app);
}

} // namespace
