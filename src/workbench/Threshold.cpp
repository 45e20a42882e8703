// Thresholding of the detail coefficients, level by level, on the complex
// magnitude: the approximation is copied, each detail band either copied
// (level off) or passed through the hard, soft or raised-cosine rule.
#include "Main1.h"
#include "Shrink.h"

void TForm1::ThresholdCoefficients(int nLevel, int nLength, const CoefPair& src, const CoefPair& dst)
{
    const int nApprox = PyramidBandStart(nLength, nLevel);
    for (int i = 0; i < nApprox; ++i) {
        dst.re[i] = src.re[i];
        dst.im[i] = src.im[i];
    }
    if (m_nThreshMode < 0 || m_nThreshMode > 2) return;

    const auto shape = static_cast<denoise::Shape>(m_nThreshMode);
    for (int j = 1; j <= nLevel; ++j) {
        const int n = PyramidBandStart(nLength, j);
        if (n == 0) break;
        const bool bOn = j <= kMaxThreshLevel && m_bLevelOn[j];
        if (!bOn) {
            for (int k = n; k < 2 * n; ++k) {
                dst.re[k] = src.re[k];
                dst.im[k] = src.im[k];
            }
            continue;
        }
        denoise::shrinkBand(shape, m_dThresh[j], src.re + n, src.im + n, dst.re + n, dst.im + n, n);
    }
}
