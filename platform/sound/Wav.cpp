/*
 * Turns the bytes of a wave file into format fields and samples. LoadWav reads the whole file into
 * memory and passes it to ParseWav, which walks the chunks in file order, has ParseFormat check
 * the format chunk and copies the first data chunk. The format must come before the data, because
 * its block size decides how many sample bytes are kept. The result is cleared first, but a failed
 * parse can leave format fields behind, so use it only when the return value is None.
 */
#include "platform/sound/Wav.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"

#include <cstring>

namespace platform::sound {

namespace {

constexpr WORD kFormatPcm = 1;
constexpr WORD kMaxChannels = 8;
constexpr DWORD kMinSampleRate = 1000;
constexpr DWORD kMaxSampleRate = 192000;
constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kPcmFormatBytes = 16;

// Going through unsigned char keeps bytes from 0x80 up from turning negative, and the last byte is
// widened before its shift so that it cannot reach the sign bit of an int. Bytes 40 1F 00 00 give
// 0x1F40, which is 8000.
std::uint32_t ReadLe32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

std::uint16_t ReadLe16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Uses only the first 16 bytes, so a longer format chunk passes and its extra bytes are ignored.
// Fields are stored before they are checked.
WavError ParseFormat(std::string_view chunk, WavData& wav) {
    if (chunk.size() < kPcmFormatBytes)
        return WavError::BadFormat;
    if (ReadLe16(chunk.data()) != kFormatPcm)
        return WavError::NotPcm;
    wav.channels = ReadLe16(chunk.data() + 2);
    wav.sampleRate = ReadLe32(chunk.data() + 4);
    wav.blockAlign = ReadLe16(chunk.data() + 12);
    wav.bitsPerSample = ReadLe16(chunk.data() + 14);
    if (wav.channels == 0 || wav.channels > kMaxChannels)
        return WavError::BadFormat;
    if (wav.sampleRate < kMinSampleRate || wav.sampleRate > kMaxSampleRate)
        return WavError::BadFormat;
    if (wav.bitsPerSample != 8 && wav.bitsPerSample != 16)
        return WavError::BadFormat;
    // Two channels of 16 bits need a block of 4 bytes. With the checks above, this also proves
    // blockAlign is not zero, which ParseWav relies on when it divides by it.
    if (wav.blockAlign != wav.channels * (wav.bitsPerSample / 8))
        return WavError::BadFormat;
    return WavError::None;
}

} // namespace

std::chrono::microseconds WavData::Duration() const {
    if (sampleRate == 0)
        return std::chrono::microseconds(0);
    // Multiplying first keeps the fraction of a second: 480 frames at 8000 Hz give 60000
    // microseconds. The product is 64-bit because it soon outgrows 32 bits.
    return std::chrono::microseconds(static_cast<std::int64_t>(FrameCount()) * 1000000 /
                                     static_cast<std::int64_t>(sampleRate));
}

WavError ParseWav(std::string_view bytes, WavData& wav) {
    wav = WavData{};
    if (bytes.size() < kRiffHeaderBytes || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return WavError::NotRiff;
    if (std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return WavError::NotWave;
    // The RIFF size is not trusted: a file cut short says more than it holds, which the chunk
    // sizes below find.
    bool haveFormat = false;
    std::size_t offset = kRiffHeaderBytes;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < kChunkHeaderBytes)
            return WavError::Truncated;
        const char* header = bytes.data() + offset;
        const std::size_t size = ReadLe32(header + 4);
        offset += kChunkHeaderBytes;
        // Sizes are compared with what is left, not added to the offset, so a huge size in the
        // file cannot wrap around.
        const std::size_t left = bytes.size() - offset;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size > left)
                return WavError::Truncated;
            const WavError error = ParseFormat(bytes.substr(offset, size), wav);
            if (error != WavError::None)
                return error;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat)
                return WavError::NoFormat;
            if (size > left)
                return WavError::Truncated;
            // Drops a partial last frame: 10 bytes with a block of 4 keep 8. Chunks after the data
            // are not looked at.
            const std::size_t whole = size - size % wav.blockAlign;
            wav.samples.assign(bytes.data() + offset, bytes.data() + offset + whole);
            return WavError::None;
        } else if (size > left) {
            return WavError::Truncated;
        }
        // A chunk of 5 bytes moves on by 6. If the last one lacks its pad byte, the offset ends
        // one past the data and the loop stops.
        offset += size + (size & 1); // chunks are padded to an even length
    }
    return haveFormat ? WavError::NoData : WavError::NoFormat;
}

WavError LoadWav(const wchar_t* handheldPath, WavData& wav) {
    wav = WavData{};
    if (!handheldPath || !*handheldPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WavError::OpenFailed;
    }
    HANDLE file = CreateFileW(handheldPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return WavError::OpenFailed;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (high != 0 || low > kMaxWavFileBytes) {
        CloseHandle(file);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WavError::TooLarge;
    }
    std::string bytes(low, '\0');
    DWORD read = 0;
    const BOOL ok = low == 0 || ReadFile(file, bytes.data(), low, &read, nullptr);
    // Saved before CloseHandle, which may change the last error.
    const DWORD readError = GetLastError();
    CloseHandle(file);
    if (!ok) {
        SetLastError(readError);
        return WavError::OpenFailed;
    }
    // A short read would otherwise leave zero bytes at the end that look like file content.
    bytes.resize(read);
    const WavError error = ParseWav(bytes, wav);
    if (error != WavError::None)
        SetLastError(ERROR_BAD_FORMAT);
    return error;
}

const wchar_t* WavErrorText(WavError error) {
    switch (error) {
    case WavError::None:
        return L"no error";
    case WavError::OpenFailed:
        return L"the file cannot be read";
    case WavError::TooLarge:
        return L"the file is too large";
    case WavError::NotRiff:
        return L"not a RIFF file";
    case WavError::NotWave:
        return L"not a wave file";
    case WavError::NoFormat:
        return L"no format chunk";
    case WavError::NotPcm:
        return L"not PCM samples";
    case WavError::BadFormat:
        return L"unsupported sample format";
    case WavError::NoData:
        return L"no sample data";
    case WavError::Truncated:
        return L"the file is truncated";
    }
    return L"unknown error";
}

} // namespace platform::sound
