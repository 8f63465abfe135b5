// The dialler against a real device registry: which connection is the default and where its
// modem is, and a dial whose port cannot be opened reported as such. The dial itself is tested
// with the multiplexer and the phone simulator beside the data monitor.

#include "platform/dialup/Dialer.h"

#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/telephony/Ras.h"
#include "platform/telephony/Tapi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <vector>

namespace {

using platform::dialup::CDialer;
using platform::dialup::FindDefaultConnection;
using platform::dialup::LinkState;

// The byte count takes two bytes for a character and includes the terminating null, so L"COM1:" is
// stored as (5 + 1) * 2 = 12 bytes. RegCreateKeyEx opens the key if it exists and creates it
// otherwise, so repeated calls add values to one key.
void SetValue(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

void SetNumber(const std::wstring& path, const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::wstring ConnectionKey(const std::wstring& name) {
    return std::wstring(platform::kConnectionProvidersKey) + L"\\" +
           platform::kConnectionProviderId + L"\\Connections\\" + name;
}

// A phone-book entry and its connection entry, as the GSM applet writes them.
void AddConnection(const std::wstring& name, const wchar_t* number, const wchar_t* device,
                   const std::wstring& modifier, bool enabled) {
    // The assertion below returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    RASENTRY entry{};
    entry.dwSize = sizeof entry;
    wcscpy(entry.szLocalPhoneNumber, number);
    wcscpy(entry.szDeviceType, RASDT_Modem);
    wcscpy(entry.szDeviceName, device);
    std::vector<BYTE> config(platform::ModemConfig::kSize);
    // The modifier is stored as 16-bit little-endian characters. Just the low byte is written, the
    // high one staying zero from the vector's fill, so the text must be ASCII: '+' becomes 2B 00.
    // The zeros after the last character end the string.
    for (std::size_t i = 0; i < modifier.size(); ++i)
        config[platform::ModemConfig::kDialModifierOffset + 2 * i] = static_cast<BYTE>(modifier[i]);
    ASSERT_EQ(RasSetEntryProperties(nullptr, name.c_str(), &entry, sizeof entry, config.data(),
                                    static_cast<DWORD>(config.size())),
              0u);
    SetValue(ConnectionKey(name), L"DestId", L"{436EF144-B4FB-4863-A041-8F905A62C572}");
    SetNumber(ConnectionKey(name), L"Enabled", enabled ? 1 : 0);
}

// GoogleTest builds a new fixture for each test, so the root exists before the body starts and is
// destroyed after it ends.
class Dialer : public ::testing::Test {
protected:
    platform::testing::TempDeviceRoot root;
};

} // namespace

TEST_F(Dialer, TheDefaultConnectionIsTheEnabledOneWithItsModemsPort) {
    EXPECT_FALSE(FindDefaultConnection().has_value()) << "none set up";
    SetValue(L"ExtModems\\GprsModem", L"Port", L"MUX1:");
    SetValue(L"ExtModems\\GprsModem", L"FriendlyName", L"Tandrel Data");
    SetValue(L"Drivers\\BuiltIn\\Serial", L"Port", L"COM1:");
    SetValue(L"Drivers\\BuiltIn\\Serial", L"FriendlyName", L"Serial Cable");
    ASSERT_NO_FATAL_FAILURE(AddConnection(L"Office", L"5551234", L"Serial Cable", L"", false));
    EXPECT_FALSE(FindDefaultConnection().has_value()) << "not the default";
    ASSERT_NO_FATAL_FAILURE(AddConnection(L"Internet", L"*99#", L"tandrel data",
                                          L"+CGDCONT=1,\"IP\",\"internet\";+CGQREQ=1", true));
    auto found = FindDefaultConnection();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, L"Internet");
    EXPECT_EQ(found->number, L"*99#");
    EXPECT_EQ(found->modifier, L"+CGDCONT=1,\"IP\",\"internet\";+CGQREQ=1");
    EXPECT_EQ(found->port, L"MUX1:") << "the modem's name is matched ignoring case";
    // Swapping the two flags shows that the lookup follows Enabled and not the order of creation.
    // It also moves the port's lookup from the ExtModems key to the one under Drivers.
    SetNumber(ConnectionKey(L"Internet"), L"Enabled", 0);
    SetNumber(ConnectionKey(L"Office"), L"Enabled", 1);
    found = FindDefaultConnection();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, L"COM1:");
    EXPECT_TRUE(found->modifier.empty());
}

TEST_F(Dialer, APortThatCannotBeOpenedEndsTheDialWithItsReason) {
    // The callback captures these three by reference. They are declared before the dialler so that
    // they are destroyed after it, and a late report still finds them alive.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<LinkState, std::wstring>> reports;
    CDialer dialer([&](LinkState state, const std::wstring& detail) {
        std::scoped_lock guard(lock);
        reports.emplace_back(state, detail);
        changed.notify_all();
    });
    platform::dialup::Connection connection{L"Internet", L"*99#", L"", L"MUX9:"};
    // Dial accepts the request even though the port cannot be opened; the failure arrives through
    // the callback.
    ASSERT_TRUE(dialer.Dial(connection));
    std::unique_lock guard(lock);
    // The predicate also covers a report that came before the wait began, and the timeout keeps a
    // lost report from hanging the test.
    ASSERT_TRUE(
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front().first, LinkState::Idle);
    EXPECT_NE(reports.front().second.find(L"MUX9:"), std::wstring::npos);
    // The callback takes this same lock, so it is released before HangUp; a report made meanwhile
    // would otherwise block on it.
    guard.unlock();
    dialer.HangUp();
    EXPECT_EQ(dialer.State(), LinkState::Idle);
    EXPECT_TRUE(dialer.Dial(connection)) << "a new dial after the failed one";
}
