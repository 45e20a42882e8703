#pragma once
// Noise profiles: every level's noise learnt from a noise-only stretch (a
// recording of the room, the tape hiss before the music), used in place of
// the blind estimate, and kept as a small JSON file for later runs and for
// the recording window.
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Hum.h"
#include "NoiseTracker.h"

namespace denoise {

struct NoiseProfile {
    std::string wavelet;    // the transform it was measured with
    int levels = 0;         // its depth
    double sampleRate = 0;  // of the noise recording; 0: unknown
    // Per channel (a mono profile serves every channel) and level (index 0
    // unused): the noise's deviation of the real and imaginary parts, and the
    // shape of its magnitude distribution as the ratios q75 / q25 and
    // q90 / q50 of the real parts' magnitudes (3.61 and 2.44 for Gaussian
    // noise).
    std::vector<LevelNoise> channels;
    std::vector<std::vector<double>> inner, outer;
    // Per channel the mains hum of the noise (fundamental 0: none), whose
    // lines a run with the profile notches before the wavelet stage; the
    // levels above are measured with it notched out. Empty: none known.
    std::vector<Hum> hum;
    // Per channel and level (index 0 unused) the noise's mean power per
    // sub-band of the level (see SubbandWiener.h); an empty entry: not
    // known (profiles written before it).
    std::vector<std::vector<std::vector<double>>> subbands;
};

// Learns a profile from noise-only samples (planar channels of equal
// length, at least a few thousand frames) with the transform and depth of
// settings, and (when the rate is known) the hum in them. False with an
// error naming the cause.
bool learnProfile(const std::vector<std::vector<double>>& noise, const Settings& settings, double sampleRate,
                  NoiseProfile& profile, std::string& error);

// The JSON text of a profile, and back. readProfile's error names `name`.
std::string profileJson(const NoiseProfile& profile);
bool parseProfile(const std::string& text, const std::string& name, NoiseProfile& profile, std::string& error);

// Whether a profile fits a run: the same wavelet, at least the run's depth,
// the same rate (when both are known). The error names `name`.
bool profileFits(const NoiseProfile& profile, const Settings& settings, double sampleRate, const std::string& name,
                 std::string& error);

} // namespace denoise
