#pragma once

// The suite's generated sounds: notes of sine tones mixed and shaped, written as 16-bit mono PCM
// wave files. Used by the build's sound and key tone generators.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tonesynth {

inline constexpr int kRate = 22050;

// One note: frequencies sounded together, a length, and how fast it fades.
struct Note {
    std::vector<double> frequencies; // empty: silence
    double seconds;
    double decay; // 0 keeps the level; larger fades faster
};

// The notes one after the other at `level` (0 to 1). Each note rises and falls over
// `edgeSeconds` at its ends, so that it does not click.
std::vector<std::int16_t> Render(const std::vector<Note>& notes, double level, double edgeSeconds);

// Writes the samples as a wave file, making the folders above it.
bool WriteWave(const std::filesystem::path& file, const std::vector<std::int16_t>& samples);

} // namespace tonesynth
