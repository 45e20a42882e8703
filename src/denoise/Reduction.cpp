#include "Reduction.h"

#include <cmath>

namespace denoise {

void limitRemoval(const double* origRe, const double* origIm, double* dRe, double* dIm, int n, double keep)
{
    const double most = 1.0 - keep;  // the largest share that may go
    for (int k = 0; k < n; ++k) {
        const double c2 = origRe[k] * origRe[k] + (origIm ? origIm[k] * origIm[k] : 0.0);
        const double d2 = dRe[k] * dRe[k] + (dIm ? dIm[k] * dIm[k] : 0.0);
        // share = |d| / |c|; NaN and zero bands are left as they are.
        if (!(d2 > most * most * c2) || !(c2 > 0)) continue;
        const double scale = most * std::sqrt(c2 / d2);
        dRe[k] *= scale;
        if (dIm) dIm[k] *= scale;
    }
}

} // namespace denoise
