/*
 * Decomposes one block into out.re and out.im, lets the rule fill out.thresholds from those
 * coefficients, then shrinks copies band by band, so the raw and the shrunk coefficients both stay
 * available.
 */
#include "AnalyseBlock.h"

#include <algorithm>

#include "Transform.h"

namespace denoise {

Status analyseBlock(Transform& transform, const Rule& rule, const double* signal, int length, int levels,
                    double sigma, BlockAnalysis& out)
{
    const auto n = static_cast<std::size_t>(length);
    out.re.assign(n, 0.0);
    out.im.assign(n, 0.0);
    const CoefSpan c{out.re, out.im};
    if (!transform.decompose(c, signal, levels, length))
        return Status::fail(Code::EngineRefused, "the wavelet engine refused the block");
    rule.decide(c, length, levels, sigma, out.thresholds);
    // Copying first leaves the approximation and every level the rule leaves off unchanged.
    out.shrunkRe = out.re;
    out.shrunkIm = out.im;
    const LevelThresholds& lt = out.thresholds;
    for (int j = 1; j <= levels; ++j) {
        // Level j's band starts at length >> j and spans b entries; for length 512, level 3 covers
        // [64, 128).
        const int b = length >> j;
        if (lt.isOn(j))
            shrinkBand(lt.shapeAt(j), lt.t[static_cast<std::size_t>(j)], c.re + b, c.im + b, out.shrunkRe.data() + b,
                       out.shrunkIm.data() + b, b);
    }
    return {};
}

} // namespace denoise
