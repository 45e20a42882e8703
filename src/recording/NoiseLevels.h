#pragma once
// "Learn noise": the noise of a noise-only stretch, level by level, for the
// window's profile table. Each level's noise is the median magnitude of its
// coefficients over the stretch, referred to the input through the
// transform's noise model: the deviation of white noise that would give the
// same median at that level. White noise reads the same at every level;
// coloured noise, hum and rumble show where they sit, each level with its
// band in Hz.
#include <cstdint>
#include <string>
#include <vector>

#include "NoiseProfile.h"
#include "TimeFrequencyLane.h"

namespace recording {

struct NoiseLevel {
    int level = 0;
    double lowHz = 0.0, highHz = 0.0;
    double sigma = 0.0;  // in the recording's units
    double db = 0.0;     // against full scale
};

struct NoiseProfile {
    std::string wavelet;
    int sampleRate = 0;
    std::int64_t first = 0, count = 0;  // the stretch learnt from
    std::vector<NoiseLevel> levels;     // levels 1 ... J, finest first
};

// Learns from frames [first, first + count) of read (one channel or their
// mix). False with an error when the stretch is shorter than 2^levels
// frames or the transform refuses.
bool learnNoise(const SampleReader& read, std::int64_t frames, std::int64_t first, std::int64_t count,
                const std::string& wavelet, int levels, int sampleRate, double fullScale, NoiseProfile& out,
                std::string& error);

// The levels of the core's profile as the table shows them: per level the
// channels' noise power averaged, referred to the input like learnNoise's.
bool levelsOfProfile(const denoise::NoiseProfile& profile, NoiseProfile& out, std::string& error);

// A small text file written beside its place and renamed over it (an
// existing file only with overwrite), and read back; errors name the file.
bool writeTextFile(const std::string& path, const std::string& text, bool overwrite, std::string& error);
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Lines of the window's profile table: "L3  2.76–5.51 kHz  -62.1 dB".
std::vector<std::string> profileLines(const NoiseProfile& profile);

} // namespace recording
