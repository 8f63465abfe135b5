// Synthesises the suite's ring and message tones as 16-bit mono PCM wave files:
//   dialmere_soundgen <output folder>
// writes Ringtone/, Messagetone/ and the loose sounds below the folder.

#include <algorithm>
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

// One note: frequencies sounded together, a length, and how fast it fades.
struct Note {
    std::vector<double> frequencies; // empty: silence
    double seconds;
    double decay; // 0 keeps the level; larger fades faster
};

std::vector<int16_t> Render(const std::vector<Note>& notes, double level) {
    std::vector<int16_t> samples;
    for (const Note& note : notes) {
        const int count = static_cast<int>(note.seconds * kRate);
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double value = 0;
            for (double f : note.frequencies)
                value += std::sin(2 * kPi * f * t);
            if (!note.frequencies.empty())
                value /= static_cast<double>(note.frequencies.size());
            // A short attack and release keep the notes from clicking.
            const double edge = std::min({1.0, t / 0.005, (note.seconds - t) / 0.005});
            value *= level * edge * std::exp(-note.decay * t);
            samples.push_back(static_cast<int16_t>(value * 32767));
        }
    }
    return samples;
}

bool WriteWave(const std::filesystem::path& file, const std::vector<int16_t>& samples) {
    std::filesystem::create_directories(file.parent_path());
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

std::vector<Note> Repeat(const std::vector<Note>& phrase, int times) {
    std::vector<Note> notes;
    for (int i = 0; i < times; ++i)
        notes.insert(notes.end(), phrase.begin(), phrase.end());
    return notes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    struct Sound {
        const char* path;
        std::vector<Note> notes;
    };
    const std::vector<Sound> sounds = {
        {"Ringtone/Classic Bell.wav", Repeat({{{1400, 1750}, 0.05, 3}, {{}, 0.02, 0}}, 20)},
        {"Ringtone/Low.wav", Repeat({{{330, 415}, 0.4, 1}, {{}, 0.2, 0}}, 2)},
        {"Ringtone/Ring Ring.wav",
         {{{440, 480}, 0.4, 0}, {{}, 0.2, 0}, {{440, 480}, 0.4, 0}, {{}, 0.6, 0}}},
        {"Ringtone/Trio.wav", {{{659}, 0.15, 2}, {{784}, 0.15, 2}, {{988}, 0.3, 2}, {{}, 0.3, 0}}},
        {"Messagetone/Cash Register.wav",
         {{{2093, 2637}, 0.08, 8}, {{}, 0.03, 0}, {{2637, 3136}, 0.25, 6}}},
        {"Messagetone/Morse (SMS).wav",
         {{{880}, 0.06, 0},
          {{}, 0.06, 0},
          {{880}, 0.06, 0},
          {{}, 0.06, 0},
          {{880}, 0.06, 0},
          {{}, 0.18, 0},
          {{880}, 0.18, 0},
          {{}, 0.06, 0},
          {{880}, 0.18, 0},
          {{}, 0.18, 0},
          {{880}, 0.06, 0},
          {{}, 0.06, 0},
          {{880}, 0.06, 0},
          {{}, 0.06, 0},
          {{880}, 0.06, 0}}},
        {"Messagetone/Notify.wav", {{{988}, 0.12, 4}, {{1319}, 0.25, 4}}},
        {"Rooster.wav",
         {{{523}, 0.12, 0},
          {{659}, 0.12, 0},
          {{784}, 0.12, 0},
          {{880}, 0.5, 1.5},
          {{698}, 0.3, 2}}},
    };
    for (const Sound& sound : sounds) {
        if (!WriteWave(root / sound.path, Render(sound.notes, 0.6))) {
            std::fprintf(stderr, "cannot write %s\n", (root / sound.path).string().c_str());
            return 1;
        }
    }
    return 0;
}
