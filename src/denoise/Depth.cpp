#include "Depth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Transform.h"

namespace denoise {

int levelsForRate(double rate)
{
    if (!std::isfinite(rate) || !(rate > 0)) return 7;
    const double octaves = std::log2(rate / kLowestDetailHz);
    if (!(octaves > 2)) return 1;
    if (octaves > 17) return 16;
    return static_cast<int>(std::lround(octaves)) - 1;
}

bool fitToRate(Settings& settings, double rate, bool levelsGiven, bool blockGiven, std::string& error)
{
    if (!levelsGiven) settings.levels = levelsForRate(rate);
    std::string first;
    const bool fits = validate(settings, first);
    if (blockGiven) {
        error = first;
        return fits;
    }
    // Deep levels reach far: the block grows until its margins take at most
    // half of it, so that blocks do not mostly overlap.
    std::unique_ptr<Transform> transform = makeTransform(settings.wavelet, error);
    if (!transform) return false;
    const std::int64_t step = std::int64_t{1} << std::clamp(settings.levels, 0, 30);
    const std::int64_t margin = (transform->reach(settings.levels) + step - 1) / step * step;
    Settings wider = settings;
    for (int n = settings.blockPow; n <= 22; ++n) {
        wider.blockPow = n;
        std::string ignored;
        if (4 * margin <= (std::int64_t{1} << n) && validate(wider, ignored)) {
            settings = wider;
            return true;
        }
    }
    if (fits) return true;
    for (int n = settings.blockPow + 1; n <= 22; ++n) {
        wider.blockPow = n;
        std::string ignored;
        if (validate(wider, ignored)) {
            settings = wider;
            return true;
        }
    }
    error = first;
    return false;
}

} // namespace denoise
