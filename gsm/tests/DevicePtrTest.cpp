/*
 * Checks the counting pointer to the device of which a process has one at a time. The first test
 * follows the count through copies, assignments and a move on one thread. The other two use
 * createptr() from several threads, once with a reference held throughout and once with none, so
 * that the device can come and go between rounds.
 */
#include "gsm/GSMDevice.h"
#include "gsm/GSMPreferences.h"

#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 500;

class DevicePtrTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before preferences is built and is destroyed after it.
    platform::testing::TempDeviceRoot root;
    GSMPreferences preferences;
};

TEST_F(DevicePtrTest, CopiesCountAndTheLastReleaseDestroys) {
    Ptr<CGSMDevice> first = CGSMDevice::createptr(&preferences);
    ASSERT_FALSE(first.isnull());
    EXPECT_EQ(first->refcount(), 1);
    {
        Ptr<CGSMDevice> copy = first;
        Ptr<CGSMDevice> assigned;
        assigned = copy;
        EXPECT_EQ(first->refcount(), 3);
        Ptr<CGSMDevice>& alias = assigned;
        assigned = alias; // self-assignment keeps the reference
        EXPECT_EQ(first->refcount(), 3);
        // A move hands the reference over: copy ends up null and the count stays at 3, held by
        // first, assigned and moved.
        Ptr<CGSMDevice> moved = std::move(copy);
        EXPECT_TRUE(copy.isnull());
        EXPECT_EQ(first->refcount(), 3);
    }
    EXPECT_EQ(first->refcount(), 1);
    EXPECT_EQ(CGSMDevice::create(&preferences), first.get()) << "one device per process";
}

TEST_F(DevicePtrTest, ThreadsCopyingThePointerKeepAnExactCount) {
    // This reference keeps the device alive, so every createptr() in the threads must return the
    // same one.
    Ptr<CGSMDevice> held = CGSMDevice::createptr(&preferences);
    std::vector<std::thread> threads;
    std::atomic<int> otherDevices{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                Ptr<CGSMDevice> mine = CGSMDevice::createptr(&preferences);
                Ptr<CGSMDevice> copy = mine;
                // Releases one reference and takes another on the same device, which adds more
                // concurrent counting to each round.
                copy = held;
                if (mine.get() != held.get())
                    ++otherDevices;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(otherDevices.load(), 0);
    // Read after the joins, when the threads' pointers are gone; a single lost increment or
    // decrement would leave something other than 1.
    EXPECT_EQ(held->refcount(), 1);
}

TEST_F(DevicePtrTest, ThreadsTakingTheLastReferenceNeverShareADyingDevice) {
    // Every thread takes and drops the only reference: devices are made and destroyed
    // concurrently, and no thread may get one that another is destroying.
    std::vector<std::thread> threads;
    std::atomic<int> badCounts{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Ptr<CGSMDevice> device = CGSMDevice::createptr(&preferences);
                // Other threads may hold the same device at this moment, so the count can exceed
                // 1, but this thread's own reference rules out anything lower.
                if (device.isnull() || device->refcount() < 1)
                    ++badCounts;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(badCounts.load(), 0);
}

} // namespace
