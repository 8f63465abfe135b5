#pragma once

// Wave files for tests: PCM bytes of a chosen length, and damaged variants of them.

#include "platform/base/DeviceRoot.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform::sound::testing {

inline void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 8-bit (or 16-bit) PCM file `milliseconds` long at `rate` samples a second.
inline std::string MakeWav(unsigned milliseconds, unsigned rate = 8000, unsigned bits = 8,
                           unsigned channels = 1) {
    const unsigned blockAlign = channels * bits / 8;
    const std::uint32_t dataBytes = rate * milliseconds / 1000 * blockAlign;
    std::string out = "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, bits, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        out.push_back(static_cast<char>(bits == 8 ? 128 + (i % 16) : (i % 7)));
    return out;
}

// Writes `bytes` as a file of the device root; returns its handheld path.
inline std::wstring WriteDeviceFile(const std::string& name, const std::string& bytes) {
    std::ofstream(platform::DeviceRoot() / name, std::ios::binary) << bytes;
    return L"\\" + std::filesystem::path(name).wstring();
}

} // namespace platform::sound::testing
