// A store's notice is kept in the device root, not in the process that found the damage: a
// program without a screen (another process here) raises it, and the program that shows
// notices is woken and takes it, once.

#include "platform/base/StoreNotice.h"

#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using platform::StoreNotice;

// Counts the wakes of the program that shows notices.
class Wakes {
public:
    std::function<void()> Waker() {
        return [this] {
            std::scoped_lock guard(lock);
            ++count;
            changed.notify_all();
        };
    }
    bool WaitFor(int atLeast) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return count >= atLeast; });
    }
    int Count() {
        std::scoped_lock guard(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

// Raises `notice` in a process of its own, as the device manager or the SIM manager would.
void RaiseInAnotherProcess(const StoreNotice& notice) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(platform::RaiseStoreNotice(notice) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const StoreNotice kDamagedRegistry{
    "registry", true, 12, "/root/registry.db.corrupt-20260101-101010", {}, "settings"};

TEST(StoreNotice, ANoticeRaisedByAnotherProgramWakesTheShowingProgramAndIsTakenOnce) {
    platform::testing::TempDeviceRoot root;
    Wakes wakes;
    platform::SetStoreNoticeWaker(wakes.Waker());
    const int before = wakes.Count();
    RaiseInAnotherProcess(kDamagedRegistry);
    ASSERT_TRUE(wakes.WaitFor(before + 1));

    const std::vector<StoreNotice> notices = platform::TakeStoreNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].store, "registry");
    EXPECT_TRUE(notices[0].opened);
    EXPECT_EQ(notices[0].carried, 12);
    EXPECT_EQ(notices[0].file, kDamagedRegistry.file);
    EXPECT_EQ(notices[0].items, "settings");
    EXPECT_TRUE(platform::TakeStoreNotices().empty()) << "shown once";
    platform::SetStoreNoticeWaker({});
}

TEST(StoreNotice, NoticesKeptBeforeTheShowingProgramStartsWakeItAtOnceInTheOrderRaised) {
    platform::testing::TempDeviceRoot root;
    StoreNotice store{"object store", true, 3, "/root/objectstore.db.corrupt-1", {}};
    RaiseInAnotherProcess(kDamagedRegistry);
    RaiseInAnotherProcess(store);
    // A store that cannot be opened, found by two programs, waits once.
    StoreNotice unopened{"object store", false, 0, root.path() / "objectstore.db", "locked"};
    RaiseInAnotherProcess(unopened);
    RaiseInAnotherProcess(unopened);

    Wakes wakes;
    platform::SetStoreNoticeWaker(wakes.Waker());
    EXPECT_GE(wakes.Count(), 1) << "woken when it installs its waker";
    const std::vector<StoreNotice> notices = platform::TakeStoreNotices();
    platform::SetStoreNoticeWaker({});
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].store, "registry");
    EXPECT_EQ(notices[1].carried, 3);
    EXPECT_FALSE(notices[2].opened);
    EXPECT_EQ(notices[2].reason, "locked");
    EXPECT_EQ(platform::StoreNoticeCaption(notices[2]), L"Object store unavailable");
}

} // namespace
