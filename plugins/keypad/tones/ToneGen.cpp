// Synthesises the keypad's key tones as 16-bit mono PCM wave files:
//   tapgrid_tonegen <output folder>
// writes "0.wav" to "9.wav", "S.wav" (star) and "H.wav" (hash): each key's pair of DTMF
// frequencies, its low-group row tone and its high-group column tone sounded together.

#include "plugins/phone/sounds/ToneSynth.h"

#include <cstdio>
#include <filesystem>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const Key& key : kKeys) {
        const tonesynth::Note tone = {{key.low, key.high}, kSeconds, 0};
        if (!tonesynth::WriteWave(folder / key.file,
                                  tonesynth::Render({tone}, kLevel, kEdgeSeconds))) {
            std::fprintf(stderr, "cannot write %s\n", (folder / key.file).string().c_str());
            return 1;
        }
    }
    return 0;
}
