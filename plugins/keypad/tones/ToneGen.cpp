// Synthesises the keypad's key tones as 16-bit mono PCM wave files:
//   tapgrid_tonegen <output folder>
// writes "0.wav" to "9.wav", "S.wav" (star) and "H.wav" (hash): each key's pair of DTMF
// frequencies, its low-group row tone and its high-group column tone sounded together.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSeconds = 0.12;
constexpr double kLevel = 0.5;
// A few milliseconds of fade at each end keep the tone from clicking.
constexpr double kEdgeSeconds = 0.004;

struct Key {
    const char* file;
    double low;
    double high;
};

// The keypad's rows (697, 770, 852, 941 Hz) and columns (1209, 1336, 1477 Hz).
constexpr Key kKeys[] = {
    {"1.wav", 697, 1209}, {"2.wav", 697, 1336}, {"3.wav", 697, 1477}, {"4.wav", 770, 1209},
    {"5.wav", 770, 1336}, {"6.wav", 770, 1477}, {"7.wav", 852, 1209}, {"8.wav", 852, 1336},
    {"9.wav", 852, 1477}, {"S.wav", 941, 1209}, {"0.wav", 941, 1336}, {"H.wav", 941, 1477},
};

std::vector<int16_t> Render(const Key& key) {
    const int count = static_cast<int>(kSeconds * kRate);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double edge = std::fmin(1.0, std::fmin(t, kSeconds - t) / kEdgeSeconds);
        const double value =
            (std::sin(2 * kPi * key.low * t) + std::sin(2 * kPi * key.high * t)) / 2;
        samples.push_back(static_cast<int16_t>(value * kLevel * edge * 32767));
    }
    return samples;
}

bool WriteWave(const std::filesystem::path& file, const std::vector<int16_t>& samples) {
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&out](uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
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
    for (int16_t s : samples)
        put16(static_cast<uint16_t>(s));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const Key& key : kKeys) {
        if (!WriteWave(folder / key.file, Render(key))) {
            std::fprintf(stderr, "cannot write %s\n", (folder / key.file).string().c_str());
            return 1;
        }
    }
    return 0;
}
