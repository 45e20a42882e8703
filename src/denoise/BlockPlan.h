#pragma once
// The geometry of a blockwise run, in frames of one channel (F frames,
// depth J, step 2^J):
//   B  block length 2^N
//   m  margin: the transform's reach rounded up to a multiple of 2^J, so the
//      periodic wrap of a block never reaches its kept centre
//   W  cross-fade width, C = S + W the kept centre, S the stride (a multiple
//      of 2^J, so every block starts at a multiple of 2^J and sees the same
//      transform)
// Block b covers [bS - m, bS - m + B) and keeps [bS, bS + C); the next block
// takes over at (b + 1)S, and [(b + 1)S, (b + 1)S + W) is the cross-fade of
// the two. Positions outside [0, F) are the signal mirrored about its ends
// (half-sample symmetric, repeatedly for short signals), so any length comes
// out with its own length.
//
// Pure functions of their arguments; safe from any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "Denoiser.h"
#include "Status.h"

namespace denoise {

class Transform;

struct Plan {
    int block = 0;   // B
    int levels = 0;  // J
    int margin = 0;  // m
    int fade = 0;    // W
    int stride = 0;  // S
    int centre() const { return stride + fade; }
};

// The plan for settings whose ranges are valid, with a transform of this
// reach at settings.levels. InvalidSetting "levels" when the block is too
// small for the depth, "crossfade" when the cross-fade does not fit.
Status makePlan(const Settings& settings, std::int64_t reach, Plan& plan);

// Every check of the settings alone, in a fixed order (wavelet, rule,
// levels, block size, cross-fade, factor, fixed, threads, then the plan);
// the transform made by name is handed out for the run.
Status checkSettings(const Settings& settings, std::unique_ptr<Transform>& transform, Plan& plan);

// The smallest block exponent depth `levels` needs with a transform of this
// reach (the default cross-fade adapts to any block): its kept centre holds
// a step of 2^levels and at least half the block (a block of mostly margin
// recomputes its neighbours' samples). It may lie above kMaxBlockPow.
int leastBlockPow(std::int64_t reach, int levels);

// The default block exponent: the smallest of at least 14 whose kept centre
// is at least 7/8 of the block, but no more than maxPow nor less than
// leastBlockPow. By wavelet name: at most 18 (2 MB per array of doubles),
// and 14 for a name or depth the core refuses.
constexpr int kDefaultLeastBlockPow = 14;
constexpr int kDefaultMostBlockPow = 18;
int defaultBlockPow(std::int64_t reach, int levels, int maxPow);
int defaultBlockPow(const std::string& wavelet, int levels);

// Half-sample symmetric extension with period 2F: the frame that position
// e stands for (frames > 0).
std::int64_t mirror(std::int64_t e, std::int64_t frames);

// How many blocks cover F frames (at least one).
std::int64_t blockCount(const Plan& plan, std::int64_t frames);

// Where block b lies.
struct BlockSpan {
    std::int64_t start = 0;  // first frame of the block (may be negative)
    std::int64_t keep = 0;   // frames of the centre within the signal
    std::int64_t own = 0;    // frames this block alone stands for
    // The frames the block's mirrored window touches, at most B of them.
    std::int64_t lo = 0, hi = 0;
    // The block lies inside the signal (no mirrored part).
    bool straight() const { return lo == start && hi - lo == span; }
    std::int64_t span = 0;   // B
};
BlockSpan blockSpan(const Plan& plan, std::int64_t frames, std::int64_t b);

} // namespace denoise
