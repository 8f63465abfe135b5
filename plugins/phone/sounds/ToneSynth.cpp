/*
 * Turns notes into samples and samples into a wave file. Render starts each note at time 0 and
 * appends it, so notes share no phase. WriteWave puts out every number low byte first, whatever
 * the machine's own order.
 */
#include "plugins/phone/sounds/ToneSynth.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tonesynth {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::vector<std::int16_t> Render(const std::vector<Note>& notes, double level, double edgeSeconds) {
    std::vector<std::int16_t> samples;
    for (const Note& note : notes) {
        // Fractions of a sample are dropped: 0.05 s gives 1102, not 1102.5.
        const int count = static_cast<int>(note.seconds * kRate);
        samples.reserve(samples.size() + static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double value = 0;
            for (double f : note.frequencies)
                value += std::sin(2 * kPi * f * t);
            // Averaging keeps a chord within -1 to 1; silence must skip the division by zero.
            if (!note.frequencies.empty())
                value /= static_cast<double>(note.frequencies.size());
            // The smallest factor wins: 0.001 s into a note with 0.005 s edges it is 0.2.
            // edgeSeconds must be above zero.
            const double edge = std::min({1.0, t / edgeSeconds, (note.seconds - t) / edgeSeconds});
            value *= level * edge * std::exp(-note.decay * t);
            samples.push_back(static_cast<std::int16_t>(value * 32767));
        }
    }
    return samples;
}

bool WriteWave(const std::filesystem::path& file, const std::vector<std::int16_t>& samples) {
    // Not checked here: if the folder is missing, the stream fails to open and the result is
    // false.
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The 36 bytes are the header after this size field.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (std::int16_t s : samples)
        put16(static_cast<std::uint16_t>(s));
    return static_cast<bool>(out);
}

} // namespace tonesynth
