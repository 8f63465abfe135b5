// The user's SMS folders in the registry of a temporary device root: ids from 8, never one of
// the fixed folders, never reused.

#include "plugins/sms/SmsPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

namespace {

class SmsPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        appmanager.m_hRegRoot = HKEY_LOCAL_MACHINE;
        appmanager.m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
    }
    void Write(const wchar_t* name, const wchar_t* value) {
        CRegistry key;
        ASSERT_EQ(
            key.CreateKey(app.GetRegRoot(), app.GetRegPath() + L"\\Sms\\Folders", KEY_ALL_ACCESS),
            0);
        ASSERT_EQ(key.SetStrValue(name, value), 0);
    }
    void WriteNext(DWORD next) {
        CRegistry key;
        ASSERT_EQ(key.CreateKey(app.GetRegRoot(), app.GetRegPath() + L"\\Sms", KEY_ALL_ACCESS), 0);
        ASSERT_EQ(key.SetNumValue(L"NextFolderId", next), 0);
    }

    platform::testing::TempDeviceRoot root;
    CAppManager& app = appmanager;
};

TEST_F(SmsPreferencesTest, SavedFoldersLoadBackAndIdsGrow) {
    SmsPreferences preferences;
    preferences.load();
    EXPECT_EQ(preferences.TakeNextFolderId(), 8);
    EXPECT_EQ(preferences.TakeNextFolderId(), 9);
    preferences.m_folders = {{8, L"Work"}, {9, L"Home"}};
    ASSERT_TRUE(preferences.save());

    SmsPreferences loaded;
    loaded.load();
    ASSERT_EQ(loaded.m_folders.size(), 2u);
    EXPECT_EQ(loaded.m_folders[1].name, CString(L"Home"));
    EXPECT_EQ(loaded.m_nNextFolderId, 10);
    // Deleting a folder frees no id.
    loaded.m_folders.erase(loaded.m_folders.begin());
    EXPECT_EQ(loaded.TakeNextFolderId(), 10);
}

// A damaged registry used to hand a user folder the id of Sent, Received, Outbox or Not Sent,
// and deleting that folder deleted their messages.
TEST_F(SmsPreferencesTest, DamagedIdsNeverReachTheFixedFolders) {
    Write(L"2", L"Looks like Received");
    Write(L"0", L"Zero");
    Write(L"12", L"Kept");
    Write(L"x7", L"Not a number");
    WriteNext(3);
    SmsPreferences preferences;
    preferences.load();
    ASSERT_EQ(preferences.m_folders.size(), 1u);
    EXPECT_EQ(preferences.m_folders[0].id, 12);
    EXPECT_EQ(preferences.TakeNextFolderId(), 13) << "raised past every id in use";

    WriteNext(0xFFFF);
    preferences.load();
    EXPECT_EQ(preferences.TakeNextFolderId(), 0xFFFF);
    EXPECT_EQ(preferences.TakeNextFolderId(), 0xFFFF) << "never wraps into 0-7";
}

} // namespace
