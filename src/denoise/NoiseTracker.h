#pragma once
// Noise per level, tracked over time.
//
// Every detail level gets its own noise estimate from its own coefficients
// (a robust scale of the real and the imaginary parts), so coloured noise
// is met level by level without assuming a white spectrum. A block whose
// level is full of signal would read the signal as noise, so the estimate
// of a block is taken from the quietest blocks around it whose
// coefficients look like Gaussian noise (minimum statistics over a window
// of blocks). The robust scale needs no calibration of the transform: a
// Gaussian coefficient's median magnitude is 0.6745 of its deviation
// whatever the correlation between neighbouring coefficients.
//
// Thread contract: pure functions. measureLevels runs on the core's workers
// at once, each on its own block; trackNoise and trackNoiseOfBlock on the
// run's thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "CoefPair.h"

namespace denoise {

// Per level the deviation of the real and of the imaginary parts (0 for a
// real engine's imaginary part); deviations, not variances, so that noise
// near the largest doubles does not overflow.
struct LevelNoise {
    // Levels 1 ... J; index 0 the band below level J (the approximation),
    // 0 where nothing is known of it.
    std::vector<double> devRe, devIm;
    // From a noise profile, per level (index 0 unused; an empty entry: not
    // known) the noise's power per sub-band (see SubbandWiener.h).
    std::shared_ptr<const std::vector<std::vector<double>>> subbands;
};

// What one block shows of one level.
struct LevelStats {
    double sRe = 0.0, sIm = 0.0;  // robust deviations of the parts
    int count = 0;                // coefficients measured
    bool noiseLike = false;       // their spread is that of Gaussian noise
    double inner = 0.0, outer = 0.0;  // q75 / q25 and q90 / q50 of the real parts' magnitudes
};

// Measures levels 1 ... J (and in entry 0 the approximation) of a block of `length` coefficients in the
// pyramid layout, using at level j the coefficients of the samples [first,
// first + count) (k 2^j in that range; the whole band when that leaves
// fewer than 16). out gets J + 1 entries. A level that does not look like
// noise as a whole is measured in its quietest noise-like stretch (a pause
// in speech) instead, when it has one.
void measureLevels(const CoefPair& coef, int length, int levels, bool complex, int first, int count,
                   std::vector<LevelStats>& out);
// The same, every level as a whole (for noise-only recordings).
void measureWholeLevels(const CoefPair& coef, int length, int levels, bool complex, int first, int count,
                        std::vector<LevelStats>& out);

struct TrackOptions {
    int halfWindow = 4;  // blocks on each side of the one estimated
    // Blocks on each side searched for noise-like ones where the window
    // holds none (at least halfWindow): the low decile of those stands in.
    int reach = 16;
    // Per level (index 0 unused) the variance gRe + gIm that unit white
    // noise at the input gives; empty: no spectral bound. With it, a
    // block's noise is bounded level by level by a power law in frequency
    // (from white to steeper than brown noise) lying under every level's
    // estimate: real noise is broadband and smooth, so a level whose
    // "noise" stands far above that law is taken for dense signal (chords,
    // sustained tones) rather than for noise.
    std::vector<double> whiteGain;
};

// stats[b][j]: block b's measurement of level j. Writes per block the
// tracked noise of every level. A level with no noise-like block in the
// window takes the low decile of the noise-like blocks within `reach`
// blocks; one with none there either takes its noise from the neighbouring
// levels of the same block (noise spectra are smooth), and 0 (nothing to
// remove) when no level looks like noise: a clean recording stays as it
// is. So a block's noise depends on the blocks within `reach` of it only.
void trackNoise(const std::vector<std::vector<LevelStats>>& stats, int levels, const TrackOptions& options,
                std::vector<LevelNoise>& out);

// Block b's tracked noise as trackNoise gives it, from the blocks measured
// so far: stats holds blocks 0 ... m - 1 of a recording of `blocks` blocks.
// True once m reaches min(b + halfWindow + 1, blocks) and every level that
// counts (1 ... J, and entry 0 when lowBand) has a noise-like block within
// the window, and in any case once m reaches min(b + reach + 1, blocks);
// false before. Without lowBand, entry 0 may differ from trackNoise's.
bool trackNoiseOfBlock(const std::vector<std::vector<LevelStats>>& stats, std::int64_t blocks, std::int64_t b,
                       int levels, const TrackOptions& options, bool lowBand, LevelNoise& out);

// The blocks on each side that a block's noise is tracked over, for blocks
// `stride` frames apart: about 1.4 s at 48 kHz, whatever the block size.
int trackHalfWindow(std::int64_t stride);

// The blocks on each side that a block's noise may depend on (TrackOptions::
// reach): about 11 s at 48 kHz, from trackHalfWindow up to 32 blocks.
int trackReach(std::int64_t stride);

} // namespace denoise
