// CInterpolation00: samples <-> level-0 scaling-function coefficients.
//
// Evaluate is the plain convolution f(i) = sum_j phi(j) c[i - j], j ascending
// from -origin to a-origin-1, with the index wrapped into 0..count-1 when
// periodic.
//
// Interpolate divides by the kernel's spectrum block by block (B = 512
// points, M = B - 2a new samples per block) and adds the blocks together
// (overlap-add). In a block holding samples pos..pos+n-1 the deconvolved
// result has the block's own coefficients at 0..n-1, a spill into the
// following samples at n..n+a-1 and a spill into the a preceding samples at
// B-a..B-1. Left spills are added to the output already written, right
// spills to the next block; when periodic, the last block's right spill wraps
// to the start and the first block's left spill to the end. The answer is as
// good as the inverse kernel has decayed within a samples.
#include "CInterpolation00.h"

#include <cstdint>
#include <new>

#include "CFft00.h"

CInterpolation00::CInterpolation00() : m_pFft(new (std::nothrow) CFft00) {}

CInterpolation00::~CInterpolation00()
{
    delete m_pFft;
    delete[] m_pBuffer;
}

bool CInterpolation00::Prepare()
{
    delete[] m_pBuffer;
    m_pBuffer = new (std::nothrow) double[7 * kBlock + 256];
    if (!m_pBuffer) {
        m_pRe = m_pIm = m_pKerRe = m_pKerIm = m_pPrev = m_pFirst = nullptr;
        return false;
    }
    m_pRe = m_pBuffer;
    m_pIm = m_pRe + kBlock;
    m_pKerRe = m_pIm + kBlock;
    m_pKerIm = m_pKerRe + kBlock;
    m_pPrev = m_pKerIm + kBlock;
    m_pFirst = m_pPrev + kBlock;
    return m_pFft && m_pFft->Prepare(kBlockPow);
}

bool CInterpolation00::Interpolate(double* out, const double* in, int count,
                                   const double* kernel, int a, int origin, int periodic)
{
    const int B = kBlock;
    if (!m_pBuffer || !m_pFft || a < 1 || B - 2 * a < 1 || origin < 0 || origin > a)
        return false;
    const int M = B - 2 * a;
    for (int k = 0; k < B; ++k)
        m_pPrev[k] = 0.0;

    int pos = 0;
    int n = 0;
    while (pos < count) {
        n = count - pos < M ? count - pos : M;
        for (int k = 0; k < B; ++k) {
            m_pRe[k] = k < n ? in[pos + k] : 0.0;
            m_pIm[k] = 0.0;
            m_pKerRe[k] = 0.0;
            m_pKerIm[k] = 0.0;
        }
        for (int k = 0; k < a - origin; ++k)
            m_pKerRe[k] = kernel[origin + k];
        for (int k = 0; k < origin; ++k)
            m_pKerRe[B - origin + k] = kernel[k];
        if (!m_pFft->Transform(m_pRe, m_pIm, 1) || !m_pFft->Transform(m_pKerRe, m_pKerIm, 1))
            return false;
        for (int k = 0; k < B; ++k) {
            const double kr = m_pKerRe[k], ki = m_pKerIm[k];
            const double den = ki * ki + kr * kr;
            if (den == 0.0)
                return false;
            const double sr = m_pRe[k], si = m_pIm[k];
            m_pRe[k] = (si * ki + sr * kr) / den;
            m_pIm[k] = (si * kr - sr * ki) / den;
        }
        if (!m_pFft->Transform(m_pRe, m_pIm, -1))
            return false;

        if (pos == 0) {
            for (int k = 0; k < B; ++k)
                m_pFirst[k] = m_pRe[k];
        } else {
            for (int k = 0; k < a; ++k)
                if (pos - a + k >= 0)
                    out[pos - a + k] += m_pRe[B - a + k];
        }
        for (int k = 0; k < a; ++k)
            m_pRe[k] += m_pPrev[M + k];
        for (int k = 0; k < B; ++k)
            m_pPrev[k] = m_pRe[k];
        for (int k = 0; k < n; ++k)
            out[pos + k] = m_pRe[k];
        pos += n;
    }

    if (periodic && count > 0) {
        for (int k = 0; k < a && k < count; ++k)
            out[k] += m_pRe[n + k];
        for (int k = 0; k < a; ++k)
            if (count - a + k >= 0)
                out[count - a + k] += m_pFirst[B - a + k];
    }
    return true;
}

bool CInterpolation00::Evaluate(double* out, const double* coef, int count,
                                const double* kernel, int a, int origin, int periodic)
{
    for (int i = 0; i < count; ++i) {
        double s = 0.0;
        // 64-bit bounds and index: exact for any origin and a.
        const int64_t jLast = static_cast<int64_t>(a) - origin - 1;
        for (int64_t j = -static_cast<int64_t>(origin); j <= jLast; ++j) {
            int64_t idx = i - j;
            if (periodic) {
                idx %= count;
                if (idx < 0)
                    idx += count;
            } else if (idx < 0 || idx >= count) {
                continue;
            }
            s += kernel[j + origin] * coef[idx];
        }
        out[i] = s;
    }
    return true;
}
