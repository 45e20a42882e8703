/*
 * Turns the settings and a transform's reach into the block geometry the pipeline runs on.
 * checkSettings makes the transform by name, checks every setting in turn and then calls makePlan
 * with that transform's reach at the chosen depth. makePlan rounds the reach up to the margin,
 * picks the fade and derives the stride, refusing blocks too small for either. blockCount,
 * blockSpan and mirror then place each block of a recording of F frames, and leastBlockPow and
 * defaultBlockPow search block exponents against the same margin rules.
 */
#include "BlockPlan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AutoRules.h"
#include "Limits.h"
#include "NumberText.h"
#include "Transform.h"

namespace denoise {

namespace {

// Smallest K with 2^K >= n (n > 0, at most 2^62).
int ceilPow2(std::int64_t n)
{
    // Doubles until 2^k reaches n: n = 5 gives 3, n = 1 gives 0.
    int k = 0;
    while ((std::int64_t{1} << k) < n) ++k;
    return k;
}

std::int64_t marginFor(std::int64_t reach, int levels)
{
    const std::int64_t step = std::int64_t{1} << levels;
    // Rounds the reach up to a multiple of 2^levels so that every block still starts on a step;
    // reach 10 at 3 levels gives 16.
    return (reach + step - 1) / step * step;
}

Status checkRanges(const Settings& s)
{
    // The first out-of-range field is returned, in the order levels, block size, cross-fade,
    // factor.
    if (s.levels < kMinLevels || s.levels > kMaxLevels)
        return Status::invalid("levels", "level " + numberText(s.levels) + " is out of range: levels go from " +
                                             numberText(kMinLevels) + " to " + numberText(kMaxLevels));
    if (s.blockPow < kMinBlockPow || s.blockPow > kMaxBlockPow)
        return Status::invalid("blockPow", "block size 2^" + numberText(s.blockPow) + " is out of range: 2^" +
                                               numberText(kMinBlockPow) + " to 2^" + numberText(kMaxBlockPow));
    // A cross-fade of -1 is let through: makePlan reads any negative fade as the default one.
    if (s.crossfade < -1)
        return Status::invalid("crossfade",
                               "crossfade " + numberText(s.crossfade) + " is out of range: 0 or more samples");
    if (!std::isfinite(s.factor) || s.factor < 0)
        return Status::invalid("factor", "threshold factor " + numberText(s.factor) +
                                             " is out of range: a finite number of 0 or more");
    return {};
}

Status checkFixed(const FixedSettings& f)
{
    if (!std::isfinite(f.reference))
        return Status::invalid("fixed", "fixed reference value " + numberText(f.reference) + " is not a finite number");
    // Only entries 1 to kFixedLevels are checked; entry 0 is not read here.
    for (int j = 1; j <= kFixedLevels; ++j) {
        if (!std::isfinite(f.factor[j]))
            return Status::invalid("fixed", "fixed factor of level " + numberText(j) + " (" +
                                                numberText(f.factor[j]) + ") is not a finite number");
    }
    const int shape = static_cast<int>(f.shape);
    if (shape < 0 || shape > 2)
        return Status::invalid("fixed", "fixed shape " + numberText(shape) + " is out of range: hard, soft or smooth");
    return {};
}

} // namespace

int leastBlockPow(std::int64_t reach, int levels)
{
    const std::int64_t step = std::int64_t{1} << levels;
    const std::int64_t margin = marginFor(reach, levels);
    // Two conditions, each rounded up to a power of two: a centre of at least one step (2m + step)
    // and a centre of at least half the block (4m). Reach 10 at 3 levels: m = 16, so ceilPow2(40)
    // = 6 and ceilPow2(64) = 6, giving 2^6 with a 32-frame centre.
    return std::max(ceilPow2(2 * margin + step), ceilPow2(4 * margin));
}

int defaultBlockPow(std::int64_t reach, int levels, int maxPow)
{
    const int least = leastBlockPow(reach, levels);
    const std::int64_t margin = marginFor(reach, levels);
    int n = std::max(kDefaultLeastBlockPow, least);
    // The test 8(B - 2m) < 7B holds while B < 16m, so this stops at the first block of 16 margins
    // or more, or at maxPow; with m = 2048 it stops at 2^15. A least above maxPow is returned
    // unchanged.
    while (n < maxPow && 8 * ((std::int64_t{1} << n) - 2 * margin) < 7 * (std::int64_t{1} << n))
        ++n;
    return n;
}

int defaultBlockPow(const std::string& wavelet, int levels)
{
    std::string error;
    const std::unique_ptr<Transform> transform = makeTransform(wavelet, error);
    if (!transform || levels < kMinLevels || levels > kMaxLevels)
        return kDefaultLeastBlockPow;
    return defaultBlockPow(transform->reach(levels), levels, kDefaultMostBlockPow);
}

Status makePlan(const Settings& s, std::int64_t reach, Plan& plan)
{
    // The same three limits as leastBlockPow, but checked against the requested block, each with
    // its own setting named in the refusal.
    const std::int64_t step = std::int64_t{1} << s.levels;
    const std::int64_t block = std::int64_t{1} << s.blockPow;
    const std::int64_t margin = marginFor(reach, s.levels);
    const std::int64_t least = 2 * margin + step;
    if (block < least)
        return Status::invalid("levels", "level " + numberText(s.levels) + " needs blocks of at least 2^" +
                                             numberText(ceilPow2(least)) + " samples; the block is 2^" +
                                             numberText(s.blockPow));
    const std::int64_t room = block - 2 * margin;  // the widest centre
    if (2 * room < block)
        // Mostly margin: each block would recompute its neighbours' samples.
        return Status::invalid("blockPow", "blocks of 2^" + numberText(s.blockPow) + " would keep only " +
                                               numberText(room) + " of their " + numberText(block) +
                                               " samples at level " + numberText(s.levels) + " (margins of " +
                                               numberText(margin) + "); the smallest sensible block is 2^" +
                                               numberText(leastBlockPow(reach, s.levels)));
    // The fade fits in the stride, so it only ever blends two blocks.
    std::int64_t fade = s.crossfade;
    // Default fade: half the room, rounded down to a step, capped at kDefaultCrossfade; room 32 at
    // step 8 gives 16 before the cap.
    if (fade < 0) fade = std::min<std::int64_t>(kDefaultCrossfade, room / 2 / step * step);
    // The stride must cover the fade, rounded up to a step: a fade of 16 at step 8 needs 16, and a
    // fade of 5 needs 8.
    const std::int64_t strideNeeded = (std::max(step, fade) + step - 1) / step * step;
    if (room - fade < strideNeeded)
        return Status::invalid("crossfade", "a crossfade of " + numberText(s.crossfade) + " samples at level " +
                                                numberText(s.levels) + " needs blocks of at least 2^" +
                                                numberText(ceilPow2(2 * margin + fade + strideNeeded)) +
                                                " samples; the block is 2^" + numberText(s.blockPow));
    plan.block = static_cast<int>(block);
    plan.levels = s.levels;
    plan.margin = static_cast<int>(margin);
    plan.fade = static_cast<int>(fade);
    // Block 64, margin 16, step 8, fade 16: room 32, stride 16, centre 32, so block b reads [16b -
    // 16, 16b + 48) and keeps [16b, 16b + 32).
    plan.stride = static_cast<int>((room - fade) / step * step);
    return {};
}

Status checkSettings(const Settings& s, std::unique_ptr<Transform>& transform, Plan& plan)
{
    std::string error;
    transform = makeTransform(s.wavelet, error);
    if (!transform) return Status::invalid("wavelet", error);
    if (s.rule != "none" && s.rule != "fixed" && !isAutomaticRule(s.rule))
        return Status::invalid("rule", "unknown threshold rule '" + s.rule + "'; valid rules: " + joinNames(ruleNames()));
    if (Status st = checkRanges(s); !st) return st;
    if (s.rule == "fixed")
        if (Status st = checkFixed(s.fixed); !st) return st;
    // Only NaN and negatives are refused; an infinite limit passes and means no limit to the run.
    if (std::isnan(s.maxReductionDb) || s.maxReductionDb < 0)
        return Status::invalid("maxReductionDb", "maximum reduction " + numberText(s.maxReductionDb) +
                                                    " dB is out of range: 0 or more decibels");
    if (s.threads < 0 || s.threads > kMaxThreads)
        return Status::invalid("threads", "threads " + numberText(s.threads) + " is out of range: 0 (all cores) to " +
                                              numberText(kMaxThreads));
    // The plan is made last, from the reach of the transform just made.
    return makePlan(s, transform->reach(s.levels), plan);
}

std::int64_t mirror(std::int64_t e, std::int64_t frames)
{
    // Period 2F with half-sample symmetry: for F = 4, -1 maps to 0, 4 to 3, and -5 (remainder 3)
    // to 3.
    const std::int64_t period = 2 * frames;
    std::int64_t k = e % period;
    if (k < 0) k += period;
    return k < frames ? k : period - 1 - k;
}

std::int64_t blockCount(const Plan& plan, std::int64_t frames)
{
    const std::int64_t C = plan.centre();
    // One block covers the first C frames and each further one adds a stride: C = 32, S = 16, F =
    // 100 gives 1 + ceil(68 / 16) = 6.
    return frames <= C ? 1 : 1 + (frames - C + plan.stride - 1) / plan.stride;
}

BlockSpan blockSpan(const Plan& plan, std::int64_t frames, std::int64_t b)
{
    const std::int64_t B = plan.block, F = frames;
    const std::int64_t centre = b * plan.stride;
    BlockSpan s;
    s.span = B;
    s.start = centre - plan.margin;
    // Only the last block keeps fewer than C: in the example above, block 5 starts its centre at
    // 80 and keeps 20.
    s.keep = std::min<std::int64_t>(plan.centre(), F - centre);
    // Every block but the last stands for one stride; the last stands for everything from its
    // centre to the end.
    s.own = b + 1 < blockCount(plan, frames) ? plan.stride : F - centre;
    // The read window is B frames clamped into the signal, or the whole signal when it is no
    // longer than B; F = 100, B = 64 gives [0, 64) for block 0 and [36, 100) for block 5.
    if (F <= B) {
        s.lo = 0, s.hi = F;
    } else if (s.start < 0) {
        s.lo = 0, s.hi = B;
    } else if (s.start + B > F) {
        s.lo = F - B, s.hi = F;
    } else {
        s.lo = s.start, s.hi = s.start + B;
    }
    return s;
}

} // namespace denoise
