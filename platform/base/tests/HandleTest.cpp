/*
 * Checks that closing a handle releases its object and makes the handle invalid, and that the last
 * error is kept per thread.
 */
#include "platform/base/Handle.h"
#include "platform/base/Error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Probe : platform::KernelObject {
    explicit Probe(bool& destroyed) : destroyed(destroyed) {}
    ~Probe() override { destroyed = true; }
    // Refers to the test's local flag, which must outlive the object because the destructor writes
    // to it.
    bool& destroyed;
};

TEST(Handle, ObjectLivesUntilItsHandleIsClosedAndAStaleHandleIsRefused) {
    bool destroyed = false;
    // The test keeps no shared_ptr of its own, so the flag turning true at CloseHandle means the
    // last owner let go.
    HANDLE handle = platform::RegisterHandle(std::make_shared<Probe>(destroyed));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_NE(platform::LookupHandleAs<Probe>(handle), nullptr);

    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_TRUE(destroyed);

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(platform::LookupHandle(handle), nullptr);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Handle, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Starts non-zero so that the expected 0 must have come from the other thread.
    DWORD seenByOther = 1;
    std::thread([&] { seenByOther = GetLastError(); }).join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
