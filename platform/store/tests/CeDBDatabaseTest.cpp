/*
 * Drives one contacts database through its whole life: refused while missing, created, opened with
 * a window attached, written through a second raw handle, then deleted. The steps share one `db`
 * object and build on each other, so their order matters.
 */
#include "platform/store/CeDBDatabase.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

namespace {

constexpr CEPROPID kName = MAKELONG(CEVT_LPWSTR, 101);

TEST(CeDBDatabase, OpensWatchesAndClosesTheContactsDatabase) {
    platform::testing::TempDeviceRoot root;
    CCeDBDatabase db;
    EXPECT_FALSE(db.Open(L"Contacts Database"));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(CCeDBDatabase::Exists(L"Contacts Database"));
    ASSERT_TRUE(CCeDBDatabase::Create(L"Contacts Database"));
    // Database names match whatever their case: the lowercase form finds the one just created.
    EXPECT_TRUE(CCeDBDatabase::Exists(L"contacts database"));

    // A window on this thread hears a record written through another handle.
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = L"CeDBDatabaseWatcher";
    ASSERT_NE(RegisterClass(&windowClass), 0);
    HWND window = CreateWindow(L"CeDBDatabaseWatcher", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The window has to be attached before the write below, or no message would be waiting for it.
    ASSERT_TRUE(db.Open(L"Contacts Database", 0, window));
    EXPECT_NE(db.GetOid(), 0u);
    CEOID oid = db.GetOid();
    HANDLE writer = CeOpenDatabase(&oid, nullptr, 0, 0, nullptr);
    CEPROPVAL value{};
    value.propid = kName;
    value.val.lpwstr = const_cast<wchar_t*>(L"Anna");
    const CEOID record = CeWriteRecordProps(writer, 0, 1, &value);
    ASSERT_NE(record, 0u);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, window, DB_CEOID_CREATED, DB_CEOID_CHANGED, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(0x401));
    EXPECT_EQ(msg.wParam, record);
    EXPECT_EQ(db.GetNumRecords(), 1u);

    EXPECT_FALSE(CeDeleteDatabase(db.GetOid())) << "still open";
    CloseHandle(writer);
    // `writer` has to be closed first, but the handle `db` holds does not: Delete gives it up
    // itself and leaves `db` closed.
    EXPECT_TRUE(db.Delete());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(CCeDBDatabase::Exists(L"Contacts Database"));
    // Closing an already closed object succeeds.
    EXPECT_TRUE(db.Close());
    DestroyWindow(window);
}

} // namespace
