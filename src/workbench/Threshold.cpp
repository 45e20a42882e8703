// Thresholding of the detail coefficients, level by level, on the complex
// magnitude: the approximation is copied, each detail band either copied
// (level off) or passed through the hard, soft or raised-cosine rule.
#include <cmath>

#include "Main1.h"

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

void TForm1::ThresholdCoefficients(int nLevel, int nLength, const CoefPair& src, const CoefPair& dst)
{
    const int nApprox = PyramidBandStart(nLength, nLevel);
    for (int i = 0; i < nApprox; ++i) {
        dst.re[i] = src.re[i];
        dst.im[i] = src.im[i];
    }
    if (m_nThreshMode < 0 || m_nThreshMode > 2) return;

    for (int j = 1; j <= nLevel; ++j) {
        const int n = PyramidBandStart(nLength, j);
        if (n == 0) break;
        const bool bOn = j <= kMaxThreshLevel && m_bLevelOn[j];
        const double t = j <= kMaxThreshLevel ? m_dThresh[j] : 0.0;
        for (int k = n; k < 2 * n; ++k) {
            const double a = src.re[k];
            const double b = src.im[k];
            if (!bOn) {
                dst.re[k] = a;
                dst.im[k] = b;
                continue;
            }
            const double sum = a * a + b * b;
            const double m = std::sqrt(sum);
            double re = 0.0, im = 0.0;
            switch (m_nThreshMode) {
            case 0:  // hard
                if (m > t) {
                    re = a;
                    im = b;
                }
                break;
            case 1:  // soft: shrink the magnitude by t, keep the phase
                if (m > t && m > 0) {
                    re = ((m - t) * a) / m;
                    im = ((m - t) * b) / m;
                }
                break;
            default:  // raised cosine: fade in below t, pass above
                if (!(m > 0)) {
                    break;
                } else if (m <= t) {
                    const double w = (1 - std::cos(kPi * m / t)) * 0.5;
                    re = a * w;
                    im = b * w;
                } else {
                    re = a;
                    im = b;
                }
                break;
            }
            dst.re[k] = re;
            dst.im[k] = im;
        }
    }
}
