// The "+CPMS" replies the synchronisation reads: each is a storage status or fails, never a
// storage of 0 of 0 that would end the listing as if it were complete.

#include "plugins/sms/SmsSyncThread.h"

#include <gtest/gtest.h>

namespace {

TEST(SmsSyncParsing, CurrentStorage) {
    struct Case {
        const wchar_t* reply;
        bool ok;
        const wchar_t* name;
        int used, total;
    };
    const Case cases[] = {
        {L"\"SM\",3,20,\"SM\",3,20,\"SM\",3,20", true, L"SM", 3, 20},
        {L"+CPMS: \"ME\",0,30,\"SM\",0,20,\"SM\",0,20", true, L"ME", 0, 30},
        {L"", false, L"", 0, 0},
        {L"SM,3,20", false, L"", 0, 0}, // no quotes
        {L"\"SM\"", false, L"", 0, 0},  // no fields
        {L"\"SM\",x,20", false, L"", 0, 0},
        {L"\"SM\",-1,20", false, L"", 0, 0},
    };
    for (const Case& c : cases) {
        SmsStorageStatus status;
        EXPECT_EQ(ParseCurrentStorage(c.reply, status), c.ok) << c.reply;
        EXPECT_EQ(status.name, CString(c.name)) << c.reply;
        EXPECT_EQ(status.used, c.used) << c.reply;
        EXPECT_EQ(status.total, c.total) << c.reply;
    }
}

TEST(SmsSyncParsing, SelectedAndSupportedStorages) {
    SmsStorageStatus status;
    EXPECT_TRUE(ParseSelectedStorage(L"+CPMS: 2,30,0,20,0,20", status));
    EXPECT_EQ(status.used, 2);
    EXPECT_EQ(status.total, 30);
    EXPECT_FALSE(ParseSelectedStorage(L"", status));
    EXPECT_FALSE(ParseSelectedStorage(L"OK", status));

    std::vector<CString> names;
    ASSERT_TRUE(ParseSupportedStorages(
        L"+CPMS: (\"ME\",\"SM\",\"SR\",\"ME\"),(\"ME\",\"SM\"),(\"SM\")", names));
    EXPECT_EQ(names, (std::vector<CString>{L"ME", L"SM", L"SR"}));
    names.clear();
    EXPECT_FALSE(ParseSupportedStorages(L"", names));
    EXPECT_FALSE(ParseSupportedStorages(L"\"SM\"", names));
}

} // namespace
