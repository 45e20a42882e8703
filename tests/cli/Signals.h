#pragma once
// Test recordings: tones with Gaussian noise, and the alsa-utils voice files.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "CliHarness.h"

namespace clitest {

inline const std::string kAlsa = "/usr/share/sounds/alsa/";

// Tones of amplitude amp (a different pitch per channel), plus Gaussian noise
// of the given sigma, all in units of full scale / 32768 times scale;
// rounded to integers when round is set, clamped to +-limit.
inline Channels toneNoise(std::size_t frames, int channels, double amp, double sigma, std::uint32_t seed,
                          double limit, bool round, Channels* clean = nullptr)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    Channels out(static_cast<std::size_t>(channels), std::vector<double>(frames));
    if (clean)
        clean->assign(out.size(), std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < out.size(); ++c) {
            const double t = static_cast<double>(i) / 44100.0;
            const double f = 440.0 * (1.0 + 0.5 * static_cast<double>(c));
            const double s = amp * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(2 * M_PI * 2.7 * f * t + 1.0));
            double v = s + (sigma > 0 ? noise(rng) : 0.0);
            if (round)
                v = std::nearbyint(v);
            out[c][i] = std::fmin(limit, std::fmax(-limit - (round ? 1 : 0), v));
            if (clean)
                (*clean)[c][i] = s;
        }
    return out;
}

} // namespace clitest
