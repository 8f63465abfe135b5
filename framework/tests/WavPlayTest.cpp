/*
 * Checks three ways of playing WAV files: a single play, a ring with rising volume and a repeating
 * thread. Sounds go to a null device, while an observer records each play with its file and
 * starting volume, and a trace sink collects the log lines. Tests start a sound, wait for a number
 * of recorded plays or for silence, then compare the records, the device volume and the lines.
 * Records and lines arrive from other threads, so both lists are guarded by a mutex.
 */
#include "framework/WavPlay.h"

#include "framework/Trace.h"
#include "platform/sound/Sound.h"
#include "platform/sound/tests/WavFixture.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using platform::sound::testing::MakeWav;
using platform::sound::testing::WriteDeviceFile;

namespace {

// Collects ordinary and critical messages in one list, in order of arrival, and drops the part and
// the second argument.
class LineSink : public CTraceSink {
public:
    void Write(CPartTrace*, const CString&, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.emplace_back(message.View());
    }
    void WriteCritical(CPartTrace*, const CString& message) override {
        Write(nullptr, CString(), message);
    }
    // Returns a copy made under the lock, so a test can walk through it while threads go on
    // tracing.
    std::vector<std::wstring> Lines() {
        std::scoped_lock guard(lock);
        return lines;
    }

private:
    std::mutex lock;
    std::vector<std::wstring> lines;
};

// Every play goes to the silent sink; the test sees each play's file and starting volume.
class WavPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before the first sound is played, or the play could go to a real device.
        setenv("KV_SOUND_DEVICE", "null", 1);
        sink = new LineSink;
        GetTraceManager()->SetSink(sink);
        GetCommonTrace().SetCurrentTypes(0xFF);
        // The callback captures the fixture, so TearDown must remove it before the fixture is
        // destroyed.
        platform::sound::SetPlaybackObserver([this](const platform::sound::PlaybackRecord& r) {
            std::scoped_lock guard(lock);
            plays.push_back(r);
        });
        // Lengths are in milliseconds: 20 ends almost at once, 600000 is ten minutes and ends in a
        // test only by being cut.
        shortFile = WriteDeviceFile("tone.wav", MakeWav(20));
        longFile = WriteDeviceFile("ring.wav", MakeWav(600000));
    }
    void TearDown() override {
        // The order matters: cut the sound, wait until nothing plays, and only then remove the
        // observer and the sink that a running play may still use.
        PlaySound(nullptr, nullptr, 0);
        platform::sound::WaitUntilQuiet();
        platform::sound::SetPlaybackObserver(nullptr);
        GetTraceManager()->SetSink(nullptr);
    }
    std::vector<platform::sound::PlaybackRecord> Plays() {
        std::scoped_lock guard(lock);
        return plays;
    }
    // Returns once at least this many plays are recorded; there may be more by then. It has no
    // time limit, so ask only for a count that the started sound is sure to reach.
    void WaitForPlays(std::size_t count) {
        while (Plays().size() < count)
            std::this_thread::yield();
    }
    std::vector<DWORD> PlayVolumes() {
        std::vector<DWORD> volumes;
        for (const auto& play : Plays())
            volumes.push_back(play.volume);
        return volumes;
    }

    platform::testing::TempDeviceRoot root;
    LineSink* sink = nullptr;
    std::mutex lock;
    std::vector<platform::sound::PlaybackRecord> plays;
    std::wstring shortFile;
    std::wstring longFile;
};

// The low word is the left channel and the high word the right one, so 0x90009000 means 0x9000 on
// both.
DWORD DeviceVolume() {
    DWORD volume = 0;
    waveOutGetVolume(nullptr, &volume);
    return volume;
}

// Compares whole lines, so the expected text must include the trailing newline.
bool HasLine(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// The old play gave the saved volume back the moment the sound started, so the sound never
// played at the chosen volume.
TEST_F(WavPlayTest, FilePlayHoldsTheChosenVolumeUntilTheSoundEnds) {
    waveOutSetVolume(nullptr, 0x20002000u);
    WavFilePlay tone(CString(longFile.c_str()));
    // The level is a single 16-bit value that is applied to both channels: 0x9000 gives
    // 0x90009000.
    tone.setvolume(0x9000);
    ASSERT_TRUE(tone.play());
    EXPECT_EQ(Plays().back().volume, 0x90009000u);
    EXPECT_EQ(DeviceVolume(), 0x90009000u) << "the chosen volume holds while the sound plays";
    // Cuts the playing sound. The volume is read right after it without waiting, so it must be
    // restored by the time this call returns.
    PlaySound(nullptr, nullptr, 0);
    EXPECT_EQ(DeviceVolume(), 0x20002000u);

    // A sound that ends by itself gives the volume back too.
    WavFilePlay shortTone(CString(shortFile.c_str()));
    shortTone.setvolume(0x1000);
    ASSERT_TRUE(shortTone.play());
    platform::sound::WaitUntilQuiet();
    EXPECT_EQ(DeviceVolume(), 0x20002000u);

    // Volume -1 leaves the device alone.
    WavFilePlay keep(CString(shortFile.c_str()), true);
    // There is no play() call because the constructor's second argument already started the sound.
    platform::sound::WaitUntilQuiet();
    EXPECT_EQ(Plays().back().volume, 0x20002000u);
}

TEST_F(WavPlayTest, FilePlayOfABadFileFailsWithItsTraceAndKeepsTheVolume) {
    waveOutSetVolume(nullptr, 0x30003000u);
    const std::string wav = MakeWav(100);
    for (const std::wstring& file :
         {WriteDeviceFile("cut.wav", wav.substr(0, 50)), WriteDeviceFile("text.wav", "hello"),
          std::wstring(L"\\missing.wav")}) {
        WavFilePlay bad(CString(file.c_str()));
        bad.setvolume(0x100);
        EXPECT_FALSE(bad.play()) << file;
        EXPECT_EQ(DeviceVolume(), 0x30003000u) << file;
    }
    // The observer saw nothing: a file that cannot be played fails before a play begins.
    EXPECT_TRUE(Plays().empty());
    const auto lines = sink->Lines();
    // 11 and 2 are the Windows codes for a bad format and for a file not found.
    EXPECT_TRUE(HasLine(lines, L"PlaySound(\\cut.wav) error:(11)\n"));
    EXPECT_TRUE(HasLine(lines, L"PlaySound(\\missing.wav) error:(2)\n"));
}

TEST_F(WavPlayTest, RingRisesToTheMaximumAndGivesTheVolumeBack) {
    waveOutSetVolume(nullptr, 0x12341234u);
    WavPlayThreadEx ring;
    ring.setvolume(0x8000);
    ring.setincreasesteps(3);
    ring.start(CString(shortFile.c_str()), 0);
    // Three plays reach the maximum; the two after them show that the volume then stays there.
    WaitForPlays(5);
    ring.exit();
    const std::vector<DWORD> volumes = PlayVolumes();
    // The ring may play again before exit takes effect, so only the first five volumes are
    // compared. From 0x8000 in 3 steps it rises by 0x4000 to 0xC000, and the next rise ends at the
    // 0xFFFF limit.
    ASSERT_GE(volumes.size(), 5u);
    EXPECT_EQ(
        std::vector<DWORD>(volumes.begin(), volumes.begin() + 5),
        (std::vector<DWORD>{0x80008000u, 0xC000C000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(DeviceVolume(), 0x12341234u);
    const auto lines = sink->Lines();
    EXPECT_TRUE(HasLine(lines, L"Start PlaySound. \n"));
    EXPECT_TRUE(HasLine(lines, L"Stop PlaySound. \n"));
    EXPECT_TRUE(HasLine(lines, L"Setting audio volume to 49152 (0xc000)\n"));
}

// With 0 steps the volume never rises, and with 1 step the second play is already at full volume.
// With 4 steps from zero each play adds 0xFFFF / 3 = 0x5555, giving 0, 0x5555 and 0xAAAA.
TEST_F(WavPlayTest, IncrementForEachNumberOfSteps) {
    struct Case {
        int start, steps;
        std::vector<DWORD> volumes;
    } cases[] = {
        {0x4000, 0, {0x40004000u, 0x40004000u, 0x40004000u}},
        {0x4000, 1, {0x40004000u, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {0x0000, 4, {0x00000000u, 0x55555555u, 0xAAAAAAAAu}},
    };
    for (const Case& c : cases) {
        {
            // Emptied for each case so that WaitForPlays(3) counts only this ring's plays. The
            // exit at the end of the previous case keeps its ring from adding more.
            std::scoped_lock guard(lock);
            plays.clear();
        }
        WavPlayThreadEx ring;
        ring.setvolume(c.start);
        ring.setincreasesteps(c.steps);
        ring.start(CString(shortFile.c_str()), 0);
        WaitForPlays(3);
        ring.exit();
        const auto volumes = PlayVolumes();
        EXPECT_EQ(std::vector<DWORD>(volumes.begin(), volumes.begin() + 3), c.volumes) << c.steps;
    }
}

// At full volume the device reads 0xFFFFFFFF, which as the whole value is -1: the ring took it
// for "no volume held" and never gave the volume back.
TEST_F(WavPlayTest, RingFromFullVolumeGivesFullVolumeBack) {
    // Relies on the device standing at full volume when the test begins.
    EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu);
    WavPlayThreadEx ring;
    ring.setvolume(0x1000);
    ring.start(CString(shortFile.c_str()), 0);
    WaitForPlays(1);
    ring.exit();
    EXPECT_EQ(Plays().front().volume, 0x10001000u);
    EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu);

    // A fresh ring starts at the device's own volume: full, not "unchanged".
    WavPlayThreadEx fresh;
    fresh.setincreasesteps(2);
    fresh.start(CString(shortFile.c_str()), -1);
    WaitForPlays(2);
    fresh.exit();
    EXPECT_EQ(Plays().back().volume, 0xFFFFFFFFu);
}

TEST_F(WavPlayTest, SinglePlayStopsByItselfAndStartsAgain) {
    WavPlayThreadEx ring;
    ring.start(CString(shortFile.c_str()), -1);
    WaitForPlays(1);
    // Once the single play is over the ring accepts a new start; until then starts are ignored.
    while (Plays().size() < 2) {
        // A start made during a play is ignored, so the many calls of this loop add just one play,
        // and the total is 2.
        ring.start(CString(shortFile.c_str()), -1);
        std::this_thread::yield();
    }
    ring.exit();
    EXPECT_EQ(Plays().size(), 2u);
}

TEST_F(WavPlayTest, StartWhileRingingChangesNothingAndStopCutsTheSound) {
    WavPlayThreadEx ring;
    ring.start(CString(longFile.c_str()), 0);
    WaitForPlays(1);
    // Differs from the running ring in file and mode, so had it been accepted, the single record
    // of the long file checked below would not hold.
    ring.start(CString(shortFile.c_str()), -1);
    ring.setvolume(0x2000); // while ringing: the device volume at once
    EXPECT_EQ(DeviceVolume(), 0x20002000u);
    ring.stop(); // a ten-minute sound: only the cut ends the ring
    platform::sound::WaitUntilQuiet();
    ring.exit();
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, longFile);

    // While stopped, setvolume changes only the next ring's start.
    WavPlayThreadEx idle;
    // Differs from the level set next, so a change of the device would show.
    waveOutSetVolume(nullptr, 0x50005000u);
    idle.setvolume(0x0100);
    EXPECT_EQ(DeviceVolume(), 0x50005000u);
    idle.exit();
}

// Stop races with the start of the ring's thread, and twenty rounds give different timings a
// chance. The check is that no sound is left playing after exit.
TEST_F(WavPlayTest, StopBeforeTheRingBeginsPlaysNothing) {
    for (int i = 0; i < 20; ++i) {
        WavPlayThreadEx ring;
        ring.start(CString(longFile.c_str()), 0);
        ring.stop();
        ring.exit();
        EXPECT_FALSE(platform::sound::IsPlaying());
    }
}

TEST_F(WavPlayTest, RepeatingThreadPlaysUntilStoppedOrItsDurationEnds) {
    WavPlayThread thread;
    thread.start(5, CString(shortFile.c_str()));
    WaitForPlays(3);
    thread.stop();
    // Waits for the last sound to end before the records are cleared for the second half.
    platform::sound::WaitUntilQuiet();

    // With a duration the thread stops by itself; a later start works again.
    {
        std::scoped_lock guard(lock);
        plays.clear();
    }
    thread.start(5, CString(shortFile.c_str()), 30);
    WaitForPlays(1);
    // The thread starts its sounds asynchronously, so it is not blocked for the length of a sound.
    for (const auto& play : Plays())
        EXPECT_TRUE(play.async);
}

TEST_F(WavPlayTest, ThreadsTraceTheirLife) {
    {
        WavPlayThreadEx ring;
        ring.exit();
    }
    const auto lines = sink->Lines();
    EXPECT_TRUE(HasLine(lines, L"WavPlayThreadEx::WavPlayThreadEx() (ctor)\n"));
    EXPECT_TRUE(HasLine(lines, L"WavPlayThreadEx::~WavPlayThreadEx() (dtor)\n"));
    bool started = false;
    for (const auto& line : lines)
        started = started || line.rfind(L"  ** +WavPlayThreadEx: Thread id: 0x", 0) == 0;
    EXPECT_TRUE(started);
}
