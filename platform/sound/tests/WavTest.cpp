/*
 * Checks ParseWav and LoadWav against wave files built in memory by MakeWav. The valid files must
 * come back with the format and length they were made with. Damaged ones are derived from one good
 * file by changing or cutting bytes at fixed header offsets, so each fails for a single reason.
 * Only the last test goes through the device root; the others hand the bytes straight to the
 * parser.
 */
#include "platform/sound/Wav.h"

#include "platform/sound/tests/WavFixture.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

using namespace platform::sound;
using platform::sound::testing::MakeWav;
using platform::sound::testing::PutLe;

TEST(WavTest, ReadsPcmFormatsAndDuration) {
    // At 16000 Hz, 250 ms of 16-bit stereo is 4000 frames of 4 bytes. The 0 ms case has an empty
    // data chunk, which must parse without error.
    struct Case {
        unsigned milliseconds, rate, bits, channels;
    } cases[] = {{1000, 8000, 8, 1}, {250, 16000, 16, 2}, {0, 11025, 16, 1}};
    for (const Case& c : cases) {
        WavData wav;
        ASSERT_EQ(ParseWav(MakeWav(c.milliseconds, c.rate, c.bits, c.channels), wav),
                  WavError::None)
            << c.rate;
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.sampleRate, c.rate);
        EXPECT_EQ(wav.bitsPerSample, c.bits);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(wav.Duration()).count(),
                  c.milliseconds);
    }
}

TEST(WavTest, SkipsOtherChunksWithTheirPadding) {
    std::string bytes = MakeWav(100);
    // A "LIST" chunk of odd size (padded) between the format and the samples.
    const std::size_t dataAt = bytes.find("data");
    // The size field says 3 while the chunk body takes 4 bytes with its padding; a parser that
    // steps by 3 would look for the next chunk one byte early.
    std::string list = "LIST";
    PutLe(list, 3, 4);
    list += "abc";
    list.push_back('\0');
    bytes.insert(dataAt, list);
    WavData wav;
    ASSERT_EQ(ParseWav(bytes, wav), WavError::None);
    // 100 ms at 8000 Hz, one byte a frame.
    EXPECT_EQ(wav.FrameCount(), 800u);
}

TEST(WavTest, DamagedFilesFailWithTheirReason) {
    const std::string good = MakeWav(100);
    std::string otherForm = good;
    otherForm.replace(8, 4, "AVI ");
    std::string compressed = good;
    compressed[20] = 2; // ADPCM format tag
    std::string noChannels = good;
    // Channels are a little-endian word at offset 22 whose high byte is already 0, so clearing one
    // byte makes the count 0.
    noChannels[22] = 0;
    std::string badAlign = good;
    // Mono 8-bit needs a block size of 1.
    badAlign[32] = 3;
    std::string dataFirst = "RIFF";
    PutLe(dataFirst, 12, 4);
    dataFirst += "WAVEdata";
    PutLe(dataFirst, 0, 4);
    std::string noData = good.substr(0, good.find("data"));

    struct Case {
        const char* name;
        std::string bytes;
        WavError error;
    } cases[] = {
        {"empty", "", WavError::NotRiff},
        {"text", "hello, this is not a sound file at all", WavError::NotRiff},
        {"other RIFF form", otherForm, WavError::NotWave},
        {"compressed", compressed, WavError::NotPcm},
        {"no channels", noChannels, WavError::BadFormat},
        {"wrong block size", badAlign, WavError::BadFormat},
        {"samples before format", dataFirst, WavError::NoFormat},
        {"no samples", noData, WavError::NoData},
        {"cut in the samples", good.substr(0, good.size() - 10), WavError::Truncated},
        {"cut in the format", good.substr(0, 30), WavError::Truncated},
        {"cut in a chunk header", good.substr(0, 16), WavError::Truncated},
    };
    for (const Case& c : cases) {
        WavData wav;
        EXPECT_EQ(ParseWav(c.bytes, wav), c.error) << c.name;
        // Even the file cut 10 bytes short, with 790 of its 800 sample bytes present, must hand
        // out no samples.
        EXPECT_TRUE(wav.samples.empty()) << c.name;
    }
}

TEST(WavTest, LoadsByHandheldPath) {
    // Must stand before WriteDeviceFile, which writes below the current DeviceRoot().
    platform::testing::TempDeviceRoot root;
    const std::wstring path = platform::sound::testing::WriteDeviceFile("ring.wav", MakeWav(50));
    WavData wav;
    EXPECT_EQ(LoadWav(path.c_str(), wav), WavError::None);
    EXPECT_EQ(LoadWav(L"\\missing.wav", wav), WavError::OpenFailed);
    EXPECT_EQ(LoadWav(nullptr, wav), WavError::OpenFailed);
    EXPECT_EQ(LoadWav(L"", wav), WavError::OpenFailed);
}
