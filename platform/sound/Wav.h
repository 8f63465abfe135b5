#pragma once

// RIFF wave files holding PCM samples, read whole: ring tones and message tones are small.

#include "platform/base/Types.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sound {

enum class WavError {
    None,
    OpenFailed, // the file cannot be opened or read
    TooLarge,   // more than kMaxWavFileBytes
    NotRiff,    // no "RIFF" header
    NotWave,    // a RIFF file of another form
    NoFormat,   // no "fmt " chunk before the samples
    NotPcm,     // compressed samples
    BadFormat,  // channels, rate, sample size or block size out of range
    NoData,     // no "data" chunk
    Truncated,  // a chunk runs past the end of the file
};

// Larger files are refused rather than read into memory.
inline constexpr std::size_t kMaxWavFileBytes = 64u * 1024u * 1024u;

struct WavData {
    WORD channels = 0;
    DWORD sampleRate = 0;
    WORD bitsPerSample = 0; // 8 (unsigned) or 16 (signed)
    WORD blockAlign = 0;    // bytes of one frame, all channels
    std::vector<std::uint8_t> samples;

    std::size_t FrameCount() const { return blockAlign ? samples.size() / blockAlign : 0; }
    std::chrono::microseconds Duration() const;
};

// Parses a wave file's bytes; `error` names what is wrong when the result is not None.
WavError ParseWav(std::string_view bytes, WavData& wav);
// Reads a file by its handheld path ("\My Documents\ring.wav") and parses it.
WavError LoadWav(const wchar_t* handheldPath, WavData& wav);

// A short English text for an error, for traces and test messages.
const wchar_t* WavErrorText(WavError error);

} // namespace platform::sound
