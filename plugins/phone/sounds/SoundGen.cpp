// Synthesises the suite's ring and message tones as 16-bit mono PCM wave files:
//   dialmere_soundgen <output folder>
// writes Ringtone/, Messagetone/ and the loose sounds below the folder.

#include "plugins/phone/sounds/ToneSynth.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using tonesynth::Note;

// A short attack and release keep the notes from clicking.
constexpr double kEdgeSeconds = 0.005;
// Share of full scale passed to Render: samples stay within about 19660 of 32767.
constexpr double kLevel = 0.6;

// Appends whole copies of the phrase, pauses included: the bell's 0.05 s strike and 0.02 s pause,
// 20 times, make 1.4 s. Zero times gives no notes.
std::vector<Note> Repeat(const std::vector<Note>& phrase, int times) {
    std::vector<Note> notes;
    for (int i = 0; i < times; ++i)
        notes.insert(notes.end(), phrase.begin(), phrase.end());
    return notes;
}

} // namespace

// Returns 2 for a wrong argument count, 1 at the first file that cannot be written and 0 when all
// are done. Files written before a failure stay.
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
    // Each note gives its frequencies in hertz, its seconds and its decay; an empty frequency list
    // is a pause. Several ring tones end in one, which leaves a gap when they are repeated: Ring
    // Ring lasts 1.6 s, the last 0.6 s silent.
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
        if (!tonesynth::WriteWave(root / sound.path,
                                  tonesynth::Render(sound.notes, kLevel, kEdgeSeconds))) {
            std::fprintf(stderr, "cannot write %s\n", (root / sound.path).string().c_str());
            return 1;
        }
    }
    return 0;
}
