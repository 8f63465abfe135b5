/*
 * Checks playback, cutting, volume keeping and observer removal through the public sound calls,
 * with real wave files in a temporary device root. The fixture's observer collects a record of
 * each sound that starts, and the tests compare those records with IsPlaying, the last error and
 * the stored volume. Long sounds stand for "still playing", so a test that needs one to end must
 * cut it. Some tests add a second thread or a child process to reach the cases where starting,
 * cutting and exiting overlap.
 */
#include "platform/sound/Sound.h"

#include "platform/base/Error.h"
#include "platform/sound/tests/WavFixture.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using platform::sound::testing::MakeWav;
using platform::sound::testing::WriteDeviceFile;

namespace {

// Every test plays into the silent sink, whatever card the machine has, and records what
// PlaySound started.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_SOUND_DEVICE", "null", 1);
        // The observer runs on whichever thread calls PlaySound, hence the lock. It captures the
        // fixture, so TearDown has to remove it before the fixture goes.
        platform::sound::SetPlaybackObserver([this](const platform::sound::PlaybackRecord& r) {
            std::scoped_lock guard(lock);
            records.push_back(r);
        });
    }
    void TearDown() override {
        // The cut comes first, since WaitUntilQuiet would sit through a long sound and never
        // return from a looping one. It also pays any owed volume while this test's device root
        // still exists.
        PlaySound(nullptr, nullptr, 0);
        platform::sound::WaitUntilQuiet();
        platform::sound::SetPlaybackObserver(nullptr);
    }
    // Returns a copy, so a test can look at it while another thread adds records.
    std::vector<platform::sound::PlaybackRecord> Records() {
        std::scoped_lock guard(lock);
        return records;
    }

    platform::testing::TempDeviceRoot root;
    std::mutex lock;
    std::vector<platform::sound::PlaybackRecord> records;
};

DWORD DeviceVolume() {
    DWORD volume = 0;
    EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    return volume;
}

} // namespace

TEST_F(SoundTest, SynchronousPlayReturnsWhenTheSoundHasEnded) {
    const std::wstring file = WriteDeviceFile("short.wav", MakeWav(60));
    EXPECT_TRUE(PlaySound(file.c_str(), nullptr, SND_FILENAME | SND_SYNC));
    EXPECT_FALSE(platform::sound::IsPlaying());
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].file, file);
    EXPECT_FALSE(Records()[0].async);
    EXPECT_EQ(Records()[0].duration, std::chrono::milliseconds(60));
}

TEST_F(SoundTest, AsynchronousPlayRunsUntilCut) {
    const std::wstring file = WriteDeviceFile("long.wav", MakeWav(60000));
    EXPECT_TRUE(PlaySound(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    // Needs no wait: PlaySound counts the sound as playing before it starts the thread.
    EXPECT_TRUE(platform::sound::IsPlaying());
    // SND_NOSTOP refuses to cut the sound playing.
    EXPECT_FALSE(PlaySound(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
    platform::sound::WaitUntilQuiet();
    EXPECT_FALSE(platform::sound::IsPlaying());

    EXPECT_TRUE(PlaySound(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP));
    EXPECT_TRUE(PlaySound(file.c_str(), nullptr, SND_PURGE));
    platform::sound::WaitUntilQuiet();
    // Only the two plays that started are recorded; the refused one and both cuts leave no record.
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_TRUE(Records()[1].loop);
}

TEST_F(SoundTest, CutFromAnotherThreadEndsASynchronousPlay) {
    const std::wstring file = WriteDeviceFile("long.wav", MakeWav(600000));
    std::thread ringer([&] { PlaySound(file.c_str(), nullptr, SND_FILENAME); });
    // The record appears after the play has taken its generation number, so the cut below is sure
    // to hit it. A cut made earlier would miss, and the sound would run its full ten minutes.
    while (Records().empty())
        std::this_thread::yield();
    PlaySound(nullptr, nullptr, 0);
    ringer.join(); // a ten-minute sound: only the cut lets this return
    EXPECT_FALSE(platform::sound::IsPlaying());
}

TEST_F(SoundTest, BadFilesFailAndLeaveTheSoundPlaying) {
    const std::wstring playing = WriteDeviceFile("long.wav", MakeWav(60000));
    ASSERT_TRUE(PlaySound(playing.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    const std::string good = MakeWav(100);
    struct Case {
        std::wstring file;
        DWORD error;
    } cases[] = {
        {L"\\missing.wav", ERROR_FILE_NOT_FOUND},
        {WriteDeviceFile("text.wav", "not a wave file"), ERROR_BAD_FORMAT},
        {WriteDeviceFile("cut.wav", good.substr(0, good.size() / 2)), ERROR_BAD_FORMAT},
    };
    // PlaySound loads the new file before it cuts anything, so each failure must leave the first
    // sound running.
    for (const Case& c : cases) {
        EXPECT_FALSE(PlaySound(c.file.c_str(), nullptr, SND_FILENAME | SND_ASYNC)) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
        EXPECT_TRUE(platform::sound::IsPlaying()) << c.file;
    }
    EXPECT_FALSE(PlaySound(L"SystemDefault", nullptr, SND_ALIAS));
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(SoundTest, VolumeIsKeptPerDeviceRoot) {
    EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu);
    // The low word is the left channel, so this is about half volume on the left (0x8000) and a
    // quarter on the right (0x4000).
    EXPECT_EQ(waveOutSetVolume(nullptr, 0x40008000u), MMSYSERR_NOERROR);
    EXPECT_EQ(DeviceVolume(), 0x40008000u);
    const std::wstring file = WriteDeviceFile("short.wav", MakeWav(10));
    PlaySound(file.c_str(), nullptr, SND_FILENAME);
    EXPECT_EQ(Records().back().volume, 0x40008000u);
    {
        platform::testing::TempDeviceRoot other;
        EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(DeviceVolume(), 0x40008000u);

    DWORD volume = 0;
    EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(7), &volume), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetVolume(nullptr, nullptr), MMSYSERR_INVALPARAM);
    wchar_t text[MAXERRORLENGTH];
    EXPECT_EQ(waveOutGetErrorText(MMSYSERR_INVALHANDLE, text, MAXERRORLENGTH), MMSYSERR_NOERROR);
    EXPECT_NE(text[0], L'\0');
    // 999 lies past the end of the text table, so the call reports a bad number instead of reading
    // beyond it.
    EXPECT_EQ(waveOutGetErrorText(999, text, MAXERRORLENGTH), MMSYSERR_BADERRNUM);
}

TEST_F(SoundTest, OwedVolumeIsRestoredWhenTheSoundEndsOrIsStopped) {
    const std::wstring shortFile = WriteDeviceFile("short.wav", MakeWav(30));
    const std::wstring longFile = WriteDeviceFile("long.wav", MakeWav(60000));
    waveOutSetVolume(nullptr, 0x11111111u);

    // Ends by itself: the volume comes back after, not before.
    waveOutSetVolume(nullptr, 0x80008000u);
    ASSERT_TRUE(PlaySound(shortFile.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    // The 30 ms sound may already be over here; the restore is then paid at once and the checks
    // below still hold.
    platform::sound::RestoreVolumeWhenDone(0x11111111u);
    EXPECT_EQ(Records().back().volume, 0x80008000u);
    // The play thread pays the volume before it stops counting as playing, under one lock, so
    // quiet means restored.
    platform::sound::WaitUntilQuiet();
    EXPECT_EQ(DeviceVolume(), 0x11111111u);

    // Cut by the next sound: the restore is handed on with the older value.
    waveOutSetVolume(nullptr, 0x20002000u);
    ASSERT_TRUE(PlaySound(longFile.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    platform::sound::RestoreVolumeWhenDone(0x11111111u);
    waveOutSetVolume(nullptr, 0x30003000u);
    ASSERT_TRUE(PlaySound(longFile.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    // Ignored, because 0x11111111 is already owed from the first sound. The volume stays at
    // 0x30003000 until the cut below pays the older value.
    platform::sound::RestoreVolumeWhenDone(0x20002000u);
    EXPECT_EQ(DeviceVolume(), 0x30003000u);
    PlaySound(nullptr, nullptr, 0);
    EXPECT_EQ(DeviceVolume(), 0x11111111u);
}

// A program may end while a ring tone plays with a raised volume: the exit cuts the sound,
// pays the restore while the registry still stands, and the program ends cleanly.
TEST_F(SoundTest, ExitingWhileASoundPlaysRestoresTheVolumeAndEndsCleanly) {
    const std::wstring longFile = WriteDeviceFile("long.wav", MakeWav(60000));
    waveOutSetVolume(nullptr, 0x11111111u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        waveOutSetVolume(nullptr, 0x40004000u);
        PlaySound(longFile.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP);
        platform::sound::RestoreVolumeWhenDone(0x11111111u);
        // Runs the exit handler that cuts the sound, but does not unwind the stack, so the child
        // never reaches TearDown or removes the device root the parent still reads.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent reads the registry afresh, so it sees what the child wrote; 0x40004000 here would
    // mean the exit skipped the restore.
    EXPECT_EQ(DeviceVolume(), 0x11111111u);
}

// A test's recorder goes once it has removed its observer, while another thread may just be
// starting a sound (a key tone): the removal waits for an observer already running, so that
// it never runs on, or is called, with its owner gone.
TEST_F(SoundTest, AnObserverRemovedIsNoLongerRunningWhenTheRemovalReturns) {
    const std::wstring file = WriteDeviceFile("short.wav", MakeWav(20));
    std::mutex gate;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<bool> returned{false};
    // Stays inside the observer until released, and sets the flag as its last step, so the flag
    // tells whether the call had finished.
    platform::sound::SetPlaybackObserver([&](const platform::sound::PlaybackRecord&) {
        std::unique_lock guard(gate);
        inside = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        returned = true;
    });
    std::thread player([&] { PlaySound(file.c_str(), nullptr, SND_FILENAME | SND_SYNC); });
    {
        std::unique_lock guard(gate);
        // Makes sure the observer is running before the removal starts; otherwise the removal
        // would have nothing to wait for.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return inside; }));
    }
    std::atomic<bool> removed{false};
    bool returnedWhenRemoved = false;
    std::thread remover([&] {
        platform::sound::SetPlaybackObserver(nullptr);
        // Sampled right after the removal returns. The plain bool is read only after the join, so
        // it needs no atomic.
        returnedWhenRemoved = returned.load();
        removed = true;
    });
    // A removal that does not wait has returned by now; one that waits is let go below.
    for (int i = 0; i < 40 && !removed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        // Set under the gate, so the observer cannot miss the change between testing it and going
        // to sleep.
        std::scoped_lock guard(gate);
        release = true;
    }
    changed.notify_all();
    remover.join();
    player.join();
    // A removal that did not wait would have returned within the 200 ms of polling (40 times 5
    // ms), while the observer was still held, and left this false.
    EXPECT_TRUE(returnedWhenRemoved);
}
