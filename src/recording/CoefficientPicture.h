#pragma once
// The coefficient picture: the magnitudes of the wavelet coefficients of the
// visible stretch of one channel, a row per level (finest on top), coloured
// by what the thresholds of the last run (or preview) do to them: kept,
// shrunk or removed. The thresholds are given, never recomputed from what
// is visible, so the picture does not change its verdicts with the zoom.
//
// Up to 2^16 frames are one block around the stretch; longer stretches are
// tiled with blocks of that size, or sampled by kMaxBlocks of them spread
// over the stretch, so the work is bounded whatever the zoom.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Shrink.h"
#include "TimeFrequencyLane.h"

namespace recording {

enum class Fate : std::uint8_t { Passed = 0, Kept = 1, Shrunk = 2, Removed = 3 };

struct CoefficientRequest {
    std::string wavelet = "ri-spline";
    int levels = 7;
    int blockPow = 16;                  // the run's block size: blocks are at most min(2^blockPow, 2^16)
    std::vector<double> thresholds;     // per level 1 ... levels (index 0 unused); NaN or missing: passed
    denoise::Shape shape = denoise::Shape::Soft;
    int sampleRate = 44100;
    double fullScale = 32768.0;         // 0 dB
    double first = 0.0, count = 0.0;    // the stretch shown, in frames
    int width = 0;                      // columns
};

struct ThresholdMark {
    int level;
    double db;
};

struct CoefficientPicture {
    int levels = 0, width = 0;
    // Per cell (row j - 1 is level j): the largest magnitude before the
    // thresholds in dB (-infinity for zeros) and what happens to it.
    std::vector<float> db;
    std::vector<Fate> fate;
    double topDb = 0.0, floorDb = -90.0;  // the colour scale
    static constexpr double kRangeDb = 90.0;
    std::vector<ThresholdMark> marks;   // levels with a threshold
    std::vector<std::string> rowLabels; // "11–22 kHz" per level
    int blocks = 0;                     // blocks analysed
    bool sampled = false;               // blocks spread over the stretch rather than tiling it
};

// Stops with the error "cancelled" at the next block once *cancel is set.
bool computeCoefficientPicture(const SampleReader& read, std::int64_t frames, const CoefficientRequest& request,
                               CoefficientPicture& out, std::string& error,
                               const std::atomic<bool>* cancel = nullptr);

// Kept and passed coefficients in the heat scale, shrunk ones in a green
// scale, removed ones in grey; t in 0 ... 1 from the floor to the top.
std::uint32_t fateColour(Fate fate, double t);
void paintCoefficients(const CoefficientPicture& picture, std::vector<std::uint32_t>& pixels);
// "11–22 kHz", "172–345 Hz"
std::string bandText(int level, int sampleRate);

constexpr int kMaxCoefficientBlocks = 16;

// Rows for labels wanted at rows want (in any order), at least gap apart
// and within [lo, hi] where they fit, each moved no further than the others
// make it; in the order given. The scale's threshold labels of levels with
// nearly equal thresholds would otherwise be drawn over each other.
std::vector<double> spreadLabels(const std::vector<double>& want, double gap, double lo, double hi);

} // namespace recording
