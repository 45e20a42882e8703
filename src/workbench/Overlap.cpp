// The Overlap command: the untouched input after the analysed window is
// copied into the output, and both ends of the window are cross-faded from
// the input into the processed output over M points.
#include <algorithm>
#include <cmath>

#include "Main1.h"
#include "SysUtils.h"

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

void TForm1::Button6Click()
{
    if (!m_bResultValid) return;   // nothing analysed of this input
    int M = StrToInt(Edit13->Text());
    m_nOverlap = M;
    const int L = m_nLength;
    if (M < 0) M = 0;
    if (M > L / 2) M = L / 2;
    m_nOverlap = M;
    if (M <= 0) return;

    const int nChannels = m_nChannels == 2 ? 2 : 1;
    const int nEnd = std::min<int>(m_nCount, kMaxSamples);
    for (int c = 0; c < nChannels; ++c)
        for (int i = L; i < nEnd; ++i) dOutput[c][i] = dInput[c][i];

    for (int i = 0; i < M; ++i) {
        const double w = (std::cos(kPi * i / M) + 1) * 0.5;
        for (int c = 0; c < nChannels; ++c) {
            double* out = dOutput[c];
            const double* in = dInput[c];
            out[i] = (1 - w) * out[i] + w * in[i];
            out[L - 1 - i] = (1 - w) * out[L - 1 - i] + w * in[L - 1 - i];
        }
    }
    DrawBackground();
    DrawWaveforms();
}
