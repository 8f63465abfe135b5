// The connection writer against the real registry, TAPI and phone-book stand-ins of a fresh
// device root: what a GPRS connection leaves in the platform, and what an edit reads back.

#include "controlpanel/Connection.h"
#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/telephony/Ras.h"
#include "platform/telephony/Tapi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The provider's list of connections. A connection's name is appended as the last key, so "Mobile
// 1" is read from the key Mobile 1 below Connections.
const CString kConnections = CString(platform::kConnectionProvidersKey) + L"\\" +
                             platform::kConnectionProviderId + L"\\Connections";

// Gprs fills the three records, Apply writes them through the connection, and the tests read the
// result back from the registry, the phone book or LoadConnection. GoogleTest builds a new fixture
// for each test, so the records and the device root start afresh every time.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SeedHandheldSettings());
        CRegistry modem;
        // The modem that the entries name: FriendlyName equals the m_strDeviceName that Gprs sets.
        // The port is written with a colon here and without one in the entry.
        ASSERT_EQ(modem.CreateKey(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        modem.SetStrValue(L"FriendlyName", tandrel::kDataModem);
        modem.SetStrValue(L"Port", L"MUX1:");
        connection.m_dwShutdownRetryMs = 1;
    }

    // The wizard's records for a new connection.
    void Gprs(const CString& name, const CString& apn, const CString& commands) {
        // Assigning new records drops what an earlier call left in them. A test that wants another
        // type, dial number or DNS text has to set it after this call, or it is lost.
        settings = CConnectionSettings{};
        settings.m_strName = name;
        settings.m_nType = CConnectionSettings::GPRS;
        settings.m_strAccessPointName = apn;
        settings.m_strAdditionalCommands = commands;
        entry = CConnectionEntry{};
        entry.m_strEntryName = entry.m_strDisplayName = name;
        entry.m_strDeviceName = tandrel::kDataModem;
        entry.m_strPort = L"MUX1";
        overrides = CDialOverrides{};
    }

    // Writes the records in the order destination, proxy, phone-book entry, dial pattern, link to
    // the destination, active connection. A failed assertion leaves only this helper, so the
    // calling test still runs on.
    void Apply() {
        CConnectionSetup setup{&settings, &entry, &overrides};
        ASSERT_TRUE(connection.SetDestination(tandrel::kDestinationName, tandrel::kDestinationId));
        ASSERT_TRUE(connection.SetProxyDestination(tandrel::kDestinationId, 0));
        ASSERT_TRUE(connection.SetupModem(nullptr, setup, tandrel::kDataModem));
        ASSERT_TRUE(connection.SetDialPattern());
        ASSERT_TRUE(connection.SetModemToDestination(
            entry.m_strEntryName, settings.m_bPasswordRequired, false, tandrel::kDestinationId));
        ASSERT_TRUE(connection.SetActiveConnection(entry.m_strEntryName, tandrel::kDestinationId));
    }

    static RASENTRY ReadEntry(const wchar_t* name, CString& modifier) {
        RASENTRY read{};
        DWORD size = sizeof read;
        std::vector<BYTE> config(2048, 0);
        DWORD configSize = static_cast<DWORD>(config.size());
        // EXPECT and not ASSERT, because a function that returns a value can't use the fatal form.
        // After a failure the decoding below still runs.
        EXPECT_EQ(RasGetEntryProperties(nullptr, name, &read, &size, config.data(), &configSize),
                  0u);
        modifier = CConnection::ReadDialModifier(config.data(), configSize);
        return read;
    }

    static DWORD Number(const CString& path, const wchar_t* value) {
        CRegistry key;
        // Stays 0xFFFF if the key can't be opened. Zero would not do as the start value, since
        // several expectations are for 0 and would then pass without a key.
        DWORD number = 0xFFFF;
        if (key.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS)
            key.GetNumValue(value, &number);
        return number;
    }
    static CString Text(const CString& path, const wchar_t* value) {
        CRegistry key;
        // Tells a key that can't be opened from a value that is there but empty.
        CString text = L"<missing>";
        if (key.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS)
            key.GetStrValue(value, text);
        return text;
    }

    // Declared first, so the device root exists before the connection is constructed and is
    // destroyed after it.
    platform::testing::TempDeviceRoot root;
    CConnection connection;
    CConnectionSettings settings;
    CConnectionEntry entry;
    CDialOverrides overrides;
};

TEST_F(ConnectionTest, AGprsConnectionLandsInEveryPartOfThePlatform) {
    Gprs(L"Mobile 1", L"internet", L"+CGQREQ=1");
    Apply();

    const CString key = kConnections + L"\\Mobile 1";
    EXPECT_EQ(Text(key, L"DestId"), tandrel::kDestinationId);
    EXPECT_EQ(Number(key, L"RequirePw"), 0u);
    EXPECT_EQ(Number(key, L"Enabled"), 1u);
    EXPECT_EQ(Number(key, L"EntryType"), 0u);
    // Platform version 3: the destination's identifier is its default value.
    EXPECT_EQ(Text(L"SOFTWARE\\Microsoft\\ConnMgr\\Destinations\\Tandrel Settings", L""),
              tandrel::kDestinationId);
    // The proxy's key is named after the destination it starts from, the same identifier that
    // SrcId repeats below.
    const CString proxy = CString(platform::kConnectionProvidersKey) + L"\\" +
                          platform::kProxyProviderId + L"\\HTTP-" + tandrel::kDestinationId;
    EXPECT_EQ(Number(proxy, L"Enable"), 1u);
    EXPECT_EQ(Number(proxy, L"Type"), 0u);
    EXPECT_EQ(Text(proxy, L"DestId"), L"{436EF144-B4FB-4863-A041-8F905A62C572}");
    EXPECT_EQ(Text(proxy, L"SrcId"), tandrel::kDestinationId);

    CString modifier;
    const RASENTRY read = ReadEntry(L"Mobile 1", modifier);
    // The comparison is exact, 0x20218 in all, so an option too many fails as well as a missing
    // one. RASEO_SpecificNameServers, which the DNS text switches on in the last test, must not be
    // among them.
    EXPECT_EQ(read.dwfOptions, 0x20010u | 0x8u | 0x200u);
    EXPECT_STREQ(read.szLocalPhoneNumber, L"*99#");
    EXPECT_STREQ(read.szDeviceType, L"modem");
    EXPECT_STREQ(read.szDeviceName, L"Tandrel Data");
    EXPECT_EQ(read.dwfNetProtocols, static_cast<DWORD>(RASNP_Ip));
    EXPECT_EQ(read.dwFramingProtocol, static_cast<DWORD>(RASFP_Ppp));
    // The access point name is wrapped in a command of its own, which comes first; a ";" then
    // separates it from the additional commands, stored as they were typed.
    EXPECT_EQ(modifier, L"+CGDCONT=1,\"IP\",\"internet\";+CGQREQ=1");

    // Editing reads back what was written.
    CConnectionSettings edited;
    CConnectionEntry editedEntry;
    CDialOverrides editedOverrides;
    // Separate records, so that nothing left in settings or entry can pass for a value that was
    // read back.
    CConnectionSetup setup{&edited, &editedEntry, &editedOverrides};
    ASSERT_TRUE(LoadConnection(L"Mobile 1", setup));
    EXPECT_EQ(edited.m_nType, CConnectionSettings::GPRS);
    EXPECT_EQ(edited.m_strAccessPointName, L"internet");
    EXPECT_EQ(edited.m_strAdditionalCommands, L"+CGQREQ=1");
    EXPECT_FALSE(edited.m_bPasswordRequired);
    EXPECT_TRUE(edited.m_bIPHeaderCompression);
    EXPECT_EQ(edited.m_strDNS, L"0.0.0.0");
    EXPECT_EQ(editedEntry.m_strDisplayName, L"Mobile 1");

    // A second connection becomes the default; the list marks only it.
    Gprs(L"Mobile 2", L"", L"");
    Apply();
    CStringArray names;
    ASSERT_TRUE(connection.GetConnections(tandrel::kDestinationId, names));
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], L"Mobile 1");
    EXPECT_EQ(names[1], L"* Mobile 2");
    ASSERT_TRUE(connection.SetActiveConnection(L"Mobile 1", tandrel::kDestinationId));
    names.RemoveAll();
    connection.GetConnections(L"", names);
    EXPECT_EQ(names[0], L"* Mobile 1");
    EXPECT_EQ(names[1], L"Mobile 2");
    // Deletes the connection that was just made active. The one that remains is then listed
    // without the "* " mark: deleting the default doesn't promote another connection.
    ASSERT_TRUE(connection.DeleteConnection(L"Mobile 1"));
    names.RemoveAll();
    connection.GetConnections(tandrel::kDestinationId, names);
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_EQ(names[0], L"Mobile 2");

    // One "Mobile" location however often the pattern is set.
    ASSERT_TRUE(connection.SetDialPattern());
    CRegistry dial;
    ASSERT_EQ(dial.OpenKey(HKEY_CURRENT_USER, platform::kDialKey, KEY_READ), ERROR_SUCCESS);
    DWORD high = 0, current = 0;
    dial.GetNumValue(L"HighLocID", &high);
    dial.GetNumValue(L"CurrentLoc", &current);
    // Apply has set the pattern twice and the call above makes three. If each call added a
    // location, HighLocID would have moved on past 2.
    EXPECT_EQ(high, 2u);
    EXPECT_EQ(current, 1u);
}

TEST_F(ConnectionTest, EditingKeepsWhatTheDialModifierHolds) {
    struct Case {
        int type;
        const wchar_t* apn;
        const wchar_t* commands;
    };
    // A GPRS connection without an access point name must not take its additional commands
    // for one, and a GSM connection keeps its commands past the first ";".
    const Case cases[] = {
        {CConnectionSettings::GPRS, L"", L"+CGQREQ=1,0,0,3,0,0;+CGEQMIN=1"},
        {CConnectionSettings::GPRS, L"web.example", L""},
        {CConnectionSettings::GSM, L"", L"+CBST=71,0,1;+CHSN=2"},
        {CConnectionSettings::GSM, L"", L""},
    };
    // All rows write the same entry name, so each one after the first also overwrites what the row
    // before stored. The third turns a GPRS entry into a GSM one, and the access point name
    // "web.example" of the second must be gone by then.
    for (const Case& c : cases) {
        Gprs(L"Edited", c.apn, c.commands);
        settings.m_nType = c.type;
        settings.m_strDialNumber = L"+46123444555";
        Apply();
        CConnectionSettings edited;
        CConnectionEntry editedEntry;
        CDialOverrides editedOverrides;
        CConnectionSetup setup{&edited, &editedEntry, &editedOverrides};
        ASSERT_TRUE(LoadConnection(L"Edited", setup));
        EXPECT_EQ(edited.m_nType, c.type) << c.commands;
        EXPECT_EQ(edited.m_strAccessPointName, c.apn) << c.commands;
        EXPECT_EQ(edited.m_strAdditionalCommands, c.commands) << c.commands;
        // The number has to come back for the GPRS rows too, not just for the GSM ones.
        EXPECT_EQ(edited.m_strDialNumber, L"+46123444555");
    }
}

TEST_F(ConnectionTest, RecordsAndAddresses) {
    // The dial modifier stays inside the record, whatever its length.
    using platform::ModemConfig;
    // The eight bytes past the record's size are a guard: they hold 0xEE, and a write beyond the
    // end would change them.
    std::vector<BYTE> record(ModemConfig::kSize + 8, 0xEE);
    // Old options to be rewritten. Storing the modifier must clear the high byte 0xAB, keep the
    // low bit and add 0x200, which gives the 0x00000201 expected below.
    const DWORD options = 0xAB000001;
    std::memcpy(record.data() + ModemConfig::kOptionsOffset, &options, 4);
    CString longText;
    for (int i = 0; i < 300; ++i)
        longText += L'x';
    CConnection::StoreDialModifier(record.data(), ModemConfig::kSize, longText);
    EXPECT_EQ(record[ModemConfig::kSize], 0xEE);
    // The 300 characters are cut to 255 and still end properly, or reading would not stop there.
    EXPECT_EQ(CConnection::ReadDialModifier(record.data(), ModemConfig::kSize).GetLength(), 255);
    DWORD stored = 0, baud = 0;
    std::memcpy(&stored, record.data() + ModemConfig::kOptionsOffset, 4);
    std::memcpy(&baud, record.data() + ModemConfig::kBaudRateOffset, 4);
    EXPECT_EQ(stored, 0x00000201u);
    EXPECT_EQ(baud, 115200u);
    // Here the stated size, 30 bytes, is smaller than the buffer and is the limit that counts.
    // Three characters fit, and byte 30, the first one outside, keeps its 0xEE.
    std::vector<BYTE> small(40, 0xEE);
    CConnection::StoreDialModifier(small.data(), 30, longText);
    EXPECT_EQ(small[30], 0xEE);
    EXPECT_EQ(CConnection::ReadDialModifier(small.data(), 30), L"xxx");

    struct Address {
        const wchar_t* text;
        DWORD value;
    };
    // Parts are placed from the high byte down. A missing last part counts as zero, so 192.168.1
    // gives 0xC0A80100; a part above 255 keeps its low eight bits, so 300, which is 0x12C, becomes
    // 0x2C; a fifth part is ignored.
    const Address addresses[] = {{L"10.0.0.1", 0x0A000001},  {L"0.0.0.0", 0},
                                 {L"192.168.1", 0xC0A80100}, {L"", 0},
                                 {L"300.1.2.3", 0x2C010203}, {L"1.2.3.4.5", 0x01020304}};
    for (const auto& a : addresses)
        EXPECT_EQ(CConnection::DottedToAddress(a.text), a.value) << a.text;
    EXPECT_EQ(CConnection::AddressToDotted(0xC0A80101), L"192.168.1.1");

    // The DNS option follows the DNS text; no line of the device's name still writes the entry.
    Gprs(L"NoLine", L"", L"");
    settings.m_strDNS = L"10.0.0.1";
    // SetUp registered no modem of this name. SetupModem must still succeed and keep the name in
    // the entry as it was given.
    entry.m_strDeviceName = L"Missing Modem";
    CConnectionSetup setup{&settings, &entry, &overrides};
    ASSERT_TRUE(connection.SetupModem(nullptr, setup, L""));
    CString modifier;
    const RASENTRY read = ReadEntry(L"NoLine", modifier);
    // Masked, because just this one option is in question here; the full set is compared in the
    // first test.
    EXPECT_EQ(read.dwfOptions & RASEO_SpecificNameServers,
              static_cast<DWORD>(RASEO_SpecificNameServers));
    // With neither an access point name nor commands there is no modifier at all, not even a lone
    // ";".
    EXPECT_EQ(modifier, L"");
    EXPECT_STREQ(read.szDeviceName, L"Missing Modem");
}

} // namespace
