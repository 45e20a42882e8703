/*
 * Sets the decomposition depth from the sample rate unless given, then the matching default block
 * size, and checks the result.
 */
#include "Depth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "BlockPlan.h"

namespace denoise {

int levelsForRate(double rate)
{
    if (!std::isfinite(rate) || !(rate > 0)) return 7;
    const double octaves = std::log2(rate / kLowestDetailHz);
    if (!(octaves > 2)) return 1;
    if (octaves > 17) return 16;
    // At 44100 Hz, log2(44100 / 40) ≈ 10.1 rounds to 10, so J = 9.
    return static_cast<int>(std::lround(octaves)) - 1;
}

bool fitToRate(Settings& settings, double rate, bool levelsGiven, bool blockGiven, std::string& error)
{
    if (!levelsGiven) settings.levels = levelsForRate(rate);
    // Runs after the depth is chosen, since the default block depends on it.
    if (!blockGiven) settings.blockPow = defaultBlockPow(settings.wavelet, settings.levels);
    return validate(settings, error);
}

} // namespace denoise
