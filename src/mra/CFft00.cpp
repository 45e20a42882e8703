// CFft00: complex FFT of size n = 2^pow, radix 2, decimation in frequency
// (Gentleman-Sande), in place.
//
// Pass s (s = 0..pow-1) splits each of the 2^s groups of 2*half points
// (half = n / 2^(s+1)) into sums a + b at i1 = base + k and twiddled
// differences (a - b) * W^(k * groups) at i2 = i1 + half, W = e^(-+2 pi i/n)
// read from the tables. The result comes out in bit-reversed order and is
// put back into natural order through the scratch array; the inverse then
// divides by n.
// Tables: entry i holds sin and cos of (i * -+6.283185307179586) / n.
#include "CFft00.h"

#include <cmath>
#include <cstddef>
#include <new>

CFft00::~CFft00()
{
    delete[] m_pBuffer;
}

bool CFft00::Prepare(int pow)
{
    if (pow < 0 || pow > kMaxPow)
        return false;
    if (pow == m_nPow && m_pBuffer)
        return true;
    m_nPow = pow;
    const int n = 1 << pow;
    if (m_nCapacity < n) {
        m_nCapacity = 0;
        delete[] m_pBuffer;
        m_pBuffer = new (std::nothrow) double[5 * static_cast<size_t>(n) + 256];
        if (!m_pBuffer)
            return false;
        m_nCapacity = n;
    }
    m_nSize = n;
    m_pSinFwd = m_pBuffer;
    m_pCosFwd = m_pSinFwd + n;
    m_pSinInv = m_pCosFwd + n;
    m_pCosInv = m_pSinInv + n;
    m_pScratch = m_pCosInv + n;
    for (int i = 0; i < n; ++i) {
        const double fwd = (i * -6.283185307179586) / n;
        const double inv = (i * 6.283185307179586) / n;
        m_pSinFwd[i] = std::sin(fwd);
        m_pCosFwd[i] = std::cos(fwd);
        m_pSinInv[i] = std::sin(inv);
        m_pCosInv[i] = std::cos(inv);
    }
    return true;
}

bool CFft00::Transform(double* re, double* im, int dir)
{
    const double* C = dir == 1 ? m_pCosFwd : m_pCosInv;
    const double* S = dir == 1 ? m_pSinFwd : m_pSinInv;
    const int n = m_nSize;
    int groups = 1;
    int half = n;
    for (int s = 0; s < m_nPow; ++s) {
        half /= 2;
        for (int g = 0; g < groups; ++g) {
            const int base = 2 * half * g;
            for (int k = 0; k < half; ++k) {
                const int i1 = base + k;
                const int i2 = i1 + half;
                const int w = k * groups;
                const double ar = re[i1], ai = im[i1];
                const double br = re[i2], bi = im[i2];
                re[i1] = ar + br;
                im[i1] = ai + bi;
                const double dr = ar - br, di = ai - bi;
                re[i2] = dr * C[w] - di * S[w];
                im[i2] = dr * S[w] + di * C[w];
            }
        }
        groups *= 2;
    }
    BitReverse(m_pScratch, re, m_nPow);
    BitReverse(m_pScratch, im, m_nPow);
    if (dir != 1) {
        for (int i = 0; i < n; ++i) {
            re[i] /= n;
            im[i] /= n;
        }
    }
    return true;
}

void CFft00::BitReverse(double* scratch, double* x, int pow)
{
    if (pow < 0 || pow > 30)
        return;
    const unsigned n = 1u << pow;
    for (unsigned i = 0; i < n; ++i) {
        unsigned r = 0;
        for (int b = 0; b < pow; ++b)
            r |= ((i >> b) & 1u) << (pow - 1 - b);
        scratch[i] = x[r];
    }
    for (unsigned i = 0; i < n; ++i)
        x[i] = scratch[i];
}
