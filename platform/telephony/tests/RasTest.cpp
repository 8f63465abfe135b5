/*
 * Checks the phone book calls by what they give back: an entry with its device configuration, the
 * errors for bad arguments, and the dial parameters kept with an entry. The tests share one helper
 * that builds a valid entry, and each runs under its own fresh device root. Within a test the
 * order of calls matters, since later steps rely on what earlier ones stored or left in the size
 * variables.
 */
#include "platform/telephony/Ras.h"

#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

namespace {

// Zeroed first, so the fields not set here hold zero instead of stack contents.
RASENTRY Entry() {
    RASENTRY entry{};
    entry.dwSize = sizeof entry;
    entry.dwfOptions = RASEO_DialAsLocalCall | RASEO_RemoteDefaultGateway | RASEO_SwCompression;
    std::wcscpy(entry.szLocalPhoneNumber, L"*99#");
    entry.ipaddrDns = 0x0A000001;
    entry.dwfNetProtocols = RASNP_Ip;
    entry.dwFramingProtocol = RASFP_Ppp;
    std::wcscpy(entry.szDeviceType, RASDT_Modem);
    std::wcscpy(entry.szDeviceName, L"Tandrel Data");
    return entry;
}

class RasTest : public ::testing::Test {
protected:
    platform::testing::TempDeviceRoot root;
};

TEST_F(RasTest, EntryAndItsDeviceConfigurationComeBackAsWritten) {
    RASENTRY entry = Entry();
    // As long as a modem configuration record, 22 + 256 * 2 = 534 bytes, but its first DWORD does
    // not hold that size. The phone book must therefore keep the block as plain bytes.
    std::vector<BYTE> config(534, 0x5A);
    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Mobile 1", &entry, sizeof entry, config.data(),
                                    static_cast<DWORD>(config.size())),
              0u);

    RASENTRY read{};
    DWORD size = sizeof read;
    std::vector<BYTE> readConfig(1024, 0);
    // Goes in as the room offered, 1024, and comes back as the bytes stored, 534. The entry is
    // asked for in another letter case than it was written in, so names must match regardless of
    // case.
    DWORD configSize = static_cast<DWORD>(readConfig.size());
    ASSERT_EQ(
        RasGetEntryProperties(nullptr, L"mobile 1", &read, &size, readConfig.data(), &configSize),
        0u);
    EXPECT_EQ(read.dwfOptions, entry.dwfOptions);
    EXPECT_STREQ(read.szLocalPhoneNumber, L"*99#");
    EXPECT_EQ(read.ipaddrDns, 0x0A000001u);
    EXPECT_EQ(read.dwfNetProtocols, static_cast<DWORD>(RASNP_Ip));
    EXPECT_STREQ(read.szDeviceType, L"modem");
    EXPECT_STREQ(read.szDeviceName, L"Tandrel Data");
    ASSERT_EQ(configSize, config.size());
    EXPECT_EQ(std::vector<BYTE>(readConfig.begin(), readConfig.begin() + configSize), config);

    // Written again without a configuration: the entry keeps none.
    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Mobile 1", &entry, sizeof entry, nullptr, 0), 0u);
    // The earlier read left 534 here, so the full room is offered again before the count is
    // expected to drop to 0.
    configSize = static_cast<DWORD>(readConfig.size());
    ASSERT_EQ(
        RasGetEntryProperties(nullptr, L"Mobile 1", &read, &size, readConfig.data(), &configSize),
        0u);
    EXPECT_EQ(configSize, 0u);
}

TEST_F(RasTest, BadCallsAreRefused) {
    RASENTRY entry = Entry();
    struct Case {
        const wchar_t* book;
        const wchar_t* name;
        DWORD size;
        DWORD error;
    };
    // Each row has one thing wrong: an empty name, a name of 30 characters, a structure size 4
    // bytes short, and a phone book other than the null default.
    const Case cases[] = {
        {nullptr, L"", sizeof entry, static_cast<DWORD>(ERROR_INVALID_NAME)},
        {nullptr, L"A name much longer than twenty", sizeof entry,
         static_cast<DWORD>(ERROR_INVALID_NAME)},
        {nullptr, L"Mobile 1", sizeof entry - 4, static_cast<DWORD>(ERROR_INVALID_SIZE)},
        {L"\\Other.pbk", L"Mobile 1", sizeof entry,
         static_cast<DWORD>(ERROR_CANNOT_OPEN_PHONEBOOK)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RasSetEntryProperties(c.book, c.name, &entry, c.size, nullptr, 0), c.error)
            << static_cast<const void*>(c.name);

    RASENTRY read{};
    // No entry is stored yet, because every call above failed, so the size must be checked before
    // the name is looked up. The failed call writes the needed size back, and the next call
    // depends on that to get as far as the missing name.
    DWORD size = sizeof read - 1;
    EXPECT_EQ(RasGetEntryProperties(nullptr, L"Mobile 1", &read, &size, nullptr, nullptr),
              static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
    EXPECT_EQ(size, sizeof read);
    EXPECT_EQ(RasGetEntryProperties(nullptr, L"Missing", &read, &size, nullptr, nullptr),
              static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));

    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Mobile 1", &entry, sizeof entry, nullptr, 0), 0u);
    std::vector<BYTE> config(534, 1);
    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Mobile 1", &entry, sizeof entry, config.data(),
                                    static_cast<DWORD>(config.size())),
              0u);
    // 16 bytes against the 534 stored: the call fails but reports 534, so a caller can allocate
    // that much and ask again.
    BYTE small[16];
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RasGetEntryProperties(nullptr, L"Mobile 1", &read, &size, small, &smallSize),
              static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
    EXPECT_EQ(smallSize, config.size());
}

TEST_F(RasTest, DialParametersKeepOrRemoveThePassword) {
    RASENTRY entry = Entry();
    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Mobile 1", &entry, sizeof entry, nullptr, 0), 0u);
    RASDIALPARAMS params{};
    params.dwSize = sizeof params;
    std::wcscpy(params.szEntryName, L"Mobile 1");
    std::wcscpy(params.szUserName, L"web");
    std::wcscpy(params.szPassword, L"secret");
    ASSERT_EQ(RasSetEntryDialParams(nullptr, &params, FALSE), 0u);

    RASDIALPARAMS read{};
    read.dwSize = sizeof read;
    std::wcscpy(read.szEntryName, L"Mobile 1");
    BOOL hasPassword = FALSE;
    ASSERT_EQ(RasGetEntryDialParams(nullptr, &read, &hasPassword), 0u);
    EXPECT_STREQ(read.szUserName, L"web");
    EXPECT_TRUE(hasPassword);
    EXPECT_STREQ(read.szPassword, L"secret");

    // params still holds the password, so the TRUE flag must win over it. read holds it too, from
    // the call before, so the empty text proves that the getter overwrites the field.
    ASSERT_EQ(RasSetEntryDialParams(nullptr, &params, TRUE), 0u);
    ASSERT_EQ(RasGetEntryDialParams(nullptr, &read, &hasPassword), 0u);
    EXPECT_FALSE(hasPassword);
    EXPECT_STREQ(read.szPassword, L"");

    // Dial parameters belong to an existing entry; storing them under an unknown name must not
    // create one.
    std::wcscpy(params.szEntryName, L"Missing");
    EXPECT_EQ(RasSetEntryDialParams(nullptr, &params, TRUE),
              static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    EXPECT_EQ(RasDeleteEntry(nullptr, L"Mobile 1"), 0u);
    EXPECT_EQ(RasDeleteEntry(nullptr, L"Mobile 1"),
              static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
}

} // namespace
