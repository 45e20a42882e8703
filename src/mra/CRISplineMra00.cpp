// RI(4,3)-spline MRA: a periodic, multi-level spline wavelet transform with
// complex coefficients. The real part is the cubic (order 4) analysis of the
// signal prefiltered by PreRe, the imaginary part the quadratic (order 3)
// analysis of the signal prefiltered by PreIm; the reconstruction synthesises
// each part and returns their sum.
//
// Layout: for L = nCoarse * 2^J the coefficients of each part are a pyramid,
//   [0, L >> J)               approximation of level J
//   [L >> j, L >> (j - 1))    detail of level j (1 = finest, the upper half).
// Every sequence of length n is periodic: index k reads element k mod n,
// the remainder taken in [0, n), however often k wraps (short signals wrap
// the filters several times).
//
// Summation order, which fixes the rounding: every output value is one
// running double, starting at 0.0, to which the terms are added one at a
// time: prefilter, PhiCentered, PhiInverse and Phi by ascending tap index m
// (input index i - m); DecLow and DecHigh by descending m (input index 2k - m
// ascending); synthesis by ascending coefficient index k, all RecLow terms
// before all RecHigh terms. Taps outside a filter's range are 0.0 and are
// left out: adding 0.0 * x (x finite) never changes a running sum that
// starts at +0.0.
//
// Speed: the taps sit in flat arrays filled by Init; each source sequence is
// first copied once into the reserve with its periodic wrap written out
// (split into even and odd samples for the decimating filters), so the inner
// loops index plainly and compute 16, 32 or 64 outputs side by side (SSE2,
// AVX2, AVX-512), each still in its own order. The synthesis computes the
// even and the odd outputs of a level as two plain runs and interleaves them
// (the fused AVX2 kernel sums them side by side and stores them interleaved).
#include "CRISplineMra00.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <utility>

#include "CancelPoll.h"
#include "SimdVec.h"

#if WB_SIMD_X86
#include <immintrin.h>
#endif

namespace {

constexpr int kPreSlots = 256;
constexpr int kPreOrigin = 128;

// PreRe, k = 0 ... 31; value(-k) = value(k).
constexpr double kPreRe[] = {
    0.753107867808, -0.298756981267, 0.147442214619, -0.083695103622,
    0.0514885962, -0.032375989433, 0.019730500034, -0.011583529427,
    0.006830545907, -0.004063234733, 0.002428424925, -0.001451381897,
    0.000865696123, -0.000515751651, 0.000307321675, -0.000183205927,
    0.000109238414, -6.5132096e-5, 3.8830353e-5, -2.3148825e-5, 1.3800394e-5,
    -8.227391e-6, 4.90493e-6, -2.924101e-6, 1.7431e-6, -1.038896e-6,
    6.18862e-7, -3.6814e-7, 2.18203e-7, -1.28005e-7, 7.2549e-8, -3.5311e-8};
// PreIm, k = 0 ... 36; value(-1 - k) = value(k).
constexpr double kPreIm[] = {
    0.310498828942, -0.205356034324, 0.131333945767, -0.082829084249,
    0.050736413374, -0.029925906319, 0.017442614011, -0.010382673592,
    0.006213985653, -0.00371680167, 0.002217526462, -0.001320833184,
    0.000786813652, -0.000469044718, 0.00027969164, -0.000166770272,
    9.9425392e-5, -5.9271885e-5, 3.5335196e-5, -2.1065923e-5, 1.255912e-5,
    -7.487521e-6, 4.463955e-6, -2.661442e-6, 1.58694e-6, -9.46531e-7,
    5.65056e-7, -3.38154e-7, 2.03666e-7, -1.24662e-7, 7.936e-8, -5.4833e-8,
    1.8101e-8, -7.299e-9, 2.659e-9, -7.65e-10, 1.28e-10};
constexpr int kPreReCount = sizeof(kPreRe) / sizeof(kPreRe[0]);
constexpr int kPreImCount = sizeof(kPreIm) / sizeof(kPreIm[0]);

int WrapIndex(int k, int n)
{
    k %= n;
    return k < 0 ? k + n : k;
}

// Outputs are computed kVecs (AVX-512: kVecs512) vectors at a time, side by
// side, each lane one output with its own running sum held in a
// register; finished sums are stored as whole vectors. The vector width is
// that of the path chosen at run time (SSE2, AVX2 or AVX-512, see
// SimdPath.h); every path does the same multiplies and adds per lane.
constexpr int kVecs = 8;
constexpr int kVecs512 = 16;   // AVX-512 has 32 vector registers

// nVecs vectors of outputs from k on, each lane its own running sum.
template <bool bAdd, class Vec, int nVecs>
WB_INLINE void SumTermsBlock(double* out, int k, const double* pTap, const double* const* ppSrc, int nTerms)
{
    using simd::Load;
    using simd::Store;
    constexpr int kWidth = simd::Lanes<Vec>::n;
    Vec acc[nVecs];
    for (int v = 0; v < nVecs; ++v)
        acc[v] = Vec{};
    for (int t = 0; t < nTerms; ++t) {
        const double w = pTap[t];
        const double* p = ppSrc[t] + k;
        // Keeps p one register, so that each load is p plus a constant;
        // left alone, the compiler holds every p + kWidth v in its own
        // register, runs out and moves them in and out of vector registers.
        __asm__("" : "+r"(p));
        for (int v = 0; v < nVecs; ++v)
            acc[v] = w * Load<Vec>(p + kWidth * v) + acc[v];
    }
    for (int v = 0; v < nVecs; ++v) {
        double* o = out + k + kWidth * v;
        if constexpr (bAdd)
            Store(o, acc[v] + Load<Vec>(o));
        else
            Store(o, acc[v]);
    }
}

// out[k] = sum over t = 0 ... nTerms - 1, ascending, of pTap[t] * ppSrc[t][k]
// for k in [0, n); with bAdd the finished sum is added to what out holds.
// Blocks of nVecs vectors, then of 2, then single vectors, then single
// outputs: the order of every sum is the same in all.
template <bool bAdd, class Vec, int nVecs>
WB_INLINE void SumTermsBody(double* out, int n, const double* pTap, const double* const* ppSrc, int nTerms)
{
    constexpr int kWidth = simd::Lanes<Vec>::n;
    int k = 0;
    for (; k + nVecs * kWidth <= n; k += nVecs * kWidth)
        SumTermsBlock<bAdd, Vec, nVecs>(out, k, pTap, ppSrc, nTerms);
    for (; k + 2 * kWidth <= n; k += 2 * kWidth)
        SumTermsBlock<bAdd, Vec, 2>(out, k, pTap, ppSrc, nTerms);
    for (; k + kWidth <= n; k += kWidth)
        SumTermsBlock<bAdd, Vec, 1>(out, k, pTap, ppSrc, nTerms);
    for (; k < n; ++k) {
        double s = 0.0;
        for (int t = 0; t < nTerms; ++t)
            s = pTap[t] * ppSrc[t][k] + s;
        if constexpr (bAdd)
            out[k] = s + out[k];
        else
            out[k] = s;
    }
}

template <bool bAdd>
void SumTermsSse2(double* out, int n, const double* pTap, const double* const* ppSrc, int nTerms)
{
    SumTermsBody<bAdd, simd::Vec2, kVecs>(out, n, pTap, ppSrc, nTerms);
}

#if WB_SIMD_X86
template <bool bAdd>
WB_TARGET_AVX2 void SumTermsAvx2(double* out, int n, const double* pTap, const double* const* ppSrc, int nTerms)
{
    SumTermsBody<bAdd, simd::Vec4, kVecs>(out, n, pTap, ppSrc, nTerms);
}

template <bool bAdd>
WB_TARGET_AVX512 void SumTermsAvx512(double* out, int n, const double* pTap, const double* const* ppSrc,
                                     int nTerms)
{
    SumTermsBody<bAdd, simd::Vec8, kVecs512>(out, n, pTap, ppSrc, nTerms);
}
#endif

// The same sums with one fused multiply-add per term (simd::Fused), for the
// AVX2 + FMA and AVX-512 paths: a separate kernel, so the exact one above
// stays as it is.
// Built by GCC only: clang 14 refuses the vector arguments between the
// targeted and the plain inline helpers, and its builds (the fuzz targets)
// need no speed, so there the fused setting takes the exact kernels.
#if WB_SIMD_X86 && !defined(__clang__)
#define WB_FMA_KERNELS 1
namespace fma4 {
using V = simd::Vec4;
#define WB_FMA_LANES 4
#define WB_FMA_TARGET __attribute__((target("avx2,fma")))
#include "RISumFma.inc"
#undef WB_FMA_TARGET
#undef WB_FMA_LANES
} // namespace fma4
namespace fma8 {
using V = simd::Vec8;
#define WB_FMA_LANES 8
#define WB_FMA_TARGET __attribute__((target("avx512f,avx512dq")))
#include "RISumFma.inc"
#undef WB_FMA_TARGET
#undef WB_FMA_LANES
} // namespace fma8
#endif

template <bool bAdd>
void SumTerms(double* out, int n, const double* pTap, const double* const* ppSrc, int nTerms)
{
#if WB_SIMD_X86
#if WB_FMA_KERNELS
    const bool bFused = simd::Fused();
#endif
    switch (simd::Current()) {
    case simd::Path::Avx512:
#if WB_FMA_KERNELS
        if (bFused) {
            fma8::SumTerms(out, n, pTap, ppSrc, nTerms, bAdd);
            return;
        }
#endif
        SumTermsAvx512<bAdd>(out, n, pTap, ppSrc, nTerms);
        return;
    case simd::Path::Avx2:
#if WB_FMA_KERNELS
        if (bFused) {
            fma4::SumTerms(out, n, pTap, ppSrc, nTerms, bAdd);
            return;
        }
#endif
        SumTermsAvx2<bAdd>(out, n, pTap, ppSrc, nTerms);
        return;
    case simd::Path::Sse2:
        break;
    }
#endif
    SumTermsSse2<bAdd>(out, n, pTap, ppSrc, nTerms);
}

// SumTerms in chunks of CancelProbe::kChunk outputs, asking the poll before
// each; stops (outputs from there on unwritten) once it says cancel. A
// chunk splits no vector block, so every output is the same sum as in one
// call.
constexpr int kMaxTerms = 128;
static_assert(CancelProbe::kChunk % (kVecs512 * 8) == 0 && CancelProbe::kChunk % (kVecs * 4) == 0);

template <bool bAdd>
void SumTermsPolled(CancelPoll& poll, double* out, int n, const double* pTap, const double* const* ppSrc,
                    int nTerms)
{
    if (nTerms > kMaxTerms) {   // no room to shift the sources: one piece
        if (!poll.Stop())
            SumTerms<bAdd>(out, n, pTap, ppSrc, nTerms);
        return;
    }
    const double* ppShift[kMaxTerms];
    for (int k = 0; k < n; k += CancelProbe::kChunk) {
        if (poll.Stop())
            return;
        for (int t = 0; t < nTerms; ++t)
            ppShift[t] = ppSrc[t] + k;
        SumTerms<bAdd>(out + k, std::min(CancelProbe::kChunk, n - k), pTap, ppShift, nTerms);
    }
}

// Whether a synthesis level's two runs go through the kernel that stores
// them interleaved (fused multiply-add on, AVX2; the same sums as the two
// runs and the pass that interleaves them, so the same bits).
bool PairedSynthesis()
{
#if WB_FMA_KERNELS
    return simd::Fused() && simd::Current() == simd::Path::Avx2;
#else
    return false;
#endif
}

// out[2k] = the even run's sum k, out[2k + 1] the odd run's, k in [0, n),
// in chunks of CancelProbe::kChunk with the poll asked before each. Only
// where PairedSynthesis() says so.
void SumPairPolled(CancelPoll& poll, double* out, int n, const double* pTapE, const double* const* ppE, int nE,
                   const double* pTapO, const double* const* ppO, int nO)
{
#if WB_FMA_KERNELS
    if (nE > kMaxTerms || nO > kMaxTerms) {   // no room to shift the sources: one piece
        if (!poll.Stop())
            fma4::SumPair(out, n, pTapE, ppE, nE, pTapO, ppO, nO);
        return;
    }
    const double* apE[kMaxTerms];
    const double* apO[kMaxTerms];
    for (int k = 0; k < n; k += CancelProbe::kChunk) {
        if (poll.Stop())
            return;
        for (int t = 0; t < nE; ++t)
            apE[t] = ppE[t] + k;
        for (int t = 0; t < nO; ++t)
            apO[t] = ppO[t] + k;
        fma4::SumPair(out + 2 * k, std::min(CancelProbe::kChunk, n - k), pTapE, apE, nE, pTapO, apO, nO);
    }
#else
    (void)poll, (void)out, (void)n, (void)pTapE, (void)ppE, (void)nE, (void)pTapO, (void)ppO, (void)nO;
#endif
}

// dst[2u] = even[u], dst[2u + 1] = odd[u] for u in [0, n).
void Interleave(double* __restrict dst, const double* __restrict even, const double* __restrict odd, int n)
{
    for (int u = 0; u < n; ++u) {
        dst[2 * u] = even[u];
        dst[2 * u + 1] = odd[u];
    }
}

// dst[u] = src[(nFirst + nStep u) mod n] for u in [0, nCount); nStep is 1 or
// 2. Copies straight runs up to each wrap of the period.
void WrapCopy(double* dst, const double* src, int n, int nFirst, int nStep, int nCount)
{
    int idx = WrapIndex(nFirst, n);
    int u = 0;
    while (u < nCount) {
        int nRun = (n - idx - 1) / nStep + 1;   // reads before the wrap
        if (nRun > nCount - u)
            nRun = nCount - u;
        const double* s = src + idx;
        double* d = dst + u;
        if (nStep == 1)
            for (int r = 0; r < nRun; ++r)
                d[r] = s[r];
        else
            for (int r = 0; r < nRun; ++r)
                d[r] = s[2 * r];
        u += nRun;
        long long nNext = idx + static_cast<long long>(nRun) * nStep;
        while (nNext >= n)
            nNext -= n;
        idx = static_cast<int>(nNext);
    }
}

// out[i] (+)= sum over m = taps.nMin ... taps.nMax ascending of
// taps[m] * src[(i - m) mod n], i in [0, n). The source is first laid out in
// pScratch as ext[u] = src[(u - nMax) mod n], so term m of output i reads
// ext[i + nMax - m].
template <bool bAdd, class Run>
void PeriodicConvolve(CancelPoll& poll, double* out, const double* src, int n, const Run& taps, double* pScratch)
{
    const int nSpan = taps.nMax - taps.nMin;
    WrapCopy(pScratch, src, n, -taps.nMax, 1, n + nSpan);
    const double* ppSrc[Run::kCapacity];
    for (int t = 0; t < taps.nCount; ++t)
        ppSrc[t] = pScratch + nSpan - t;
    SumTermsPolled<bAdd>(poll, out, n, taps.a, ppSrc, taps.nCount);
}

// PeriodicConvolve for outputs [lo, hi) only: the wrapped copy covers just
// what those outputs read. Every output is the same sum as before.
template <bool bAdd, class Run>
void PeriodicConvolveRange(CancelPoll& poll, double* out, const double* src, int n, const Run& taps,
                           double* pScratch, int lo, int hi)
{
    if (lo >= hi)
        return;
    const int nSpan = taps.nMax - taps.nMin;
    // Where the reads do not wrap, they go to src itself: ext[u] is then
    // src[u - nMax].
    const double* pBase = src;
    int nShift = -taps.nMax;
    if (lo - taps.nMax < 0 || hi + nSpan - taps.nMax > n) {
        WrapCopy(pScratch + lo, src, n, lo - taps.nMax, 1, hi - lo + nSpan);
        pBase = pScratch;
        nShift = 0;
    }
    const double* ppSrc[Run::kCapacity];
    for (int t = 0; t < taps.nCount; ++t)
        ppSrc[t] = pBase + (nSpan - t + lo + nShift);
    SumTermsPolled<bAdd>(poll, out + lo, hi - lo, taps.a, ppSrc, taps.nCount);
}

} // namespace

CRISplineMra00::CRISplineMra00()
    : m_pSplineRe(new (std::nothrow) CBSpline00), m_pSplineIm(new (std::nothrow) CBSpline00)
{
}

CRISplineMra00::~CRISplineMra00()
{
    FreeBuffer();
    delete m_pSplineRe;
    delete m_pSplineIm;
}

void CRISplineMra00::FreeBuffer()
{
    delete[] m_pBuffer;
    m_pBuffer = m_pPreRe = m_pPreIm = m_pTemp1 = m_pTemp2 = m_pScratch = nullptr;
}

bool CRISplineMra00::Init(int nMaxLength)
{
    m_nMaxLength = nMaxLength;
    FreeBuffer();
    // Lengths near INT_MAX are refused like a failed allocation: the wrapped
    // copies add up to a filter span to a length and must stay within int.
    if (nMaxLength < 0 || nMaxLength > INT_MAX - 1024 || m_pSplineRe == nullptr || m_pSplineIm == nullptr)
        return false;

    const long long nSlots = 4LL * nMaxLength + 3 * kPreSlots;
    double* pBlock = new (std::nothrow) double[static_cast<std::size_t>(nSlots)];
    if (pBlock == nullptr)
        return false;
    m_pBuffer = pBlock;
    m_pPreRe = m_pBuffer;
    m_pPreIm = m_pBuffer + kPreSlots;
    m_pTemp1 = m_pBuffer + 2 * kPreSlots;
    m_pTemp2 = m_pTemp1 + nMaxLength;
    // The reserve, 2 nMaxLength + 256 doubles, holds the wrapped copies; the
    // longest is a full-length sequence plus one filter span.
    m_pScratch = m_pTemp2 + nMaxLength;

    if (!m_pSplineRe->SetOrder(4) || !m_pSplineIm->SetOrder(3)) {
        FreeBuffer();
        return false;
    }

    m_nPreReMin = -(kPreReCount - 1);
    m_nPreReMax = kPreReCount - 1;
    m_nPreReOrg = kPreOrigin;
    m_nPreImMin = -kPreImCount;
    m_nPreImMax = kPreImCount - 1;
    m_nPreImOrg = kPreOrigin;
    for (int k = 0; k < kPreSlots; ++k)
        m_pPreRe[k] = m_pPreIm[k] = 0.0;
    for (int k = 0; k < kPreReCount; ++k)
        m_pPreRe[kPreOrigin + k] = kPreRe[k];
    for (int k = 1; k < kPreReCount; ++k)
        m_pPreRe[kPreOrigin - k] = m_pPreRe[kPreOrigin + k];
    for (int k = 0; k < kPreImCount; ++k)
        m_pPreIm[kPreOrigin + k] = kPreIm[k];
    for (int k = 0; k < kPreImCount; ++k)
        m_pPreIm[kPreOrigin - 1 - k] = m_pPreIm[kPreOrigin + k];

    if (!BuildHalf(m_Re, m_pSplineRe, true) || !BuildHalf(m_Im, m_pSplineIm, false)) {
        FreeBuffer();
        return false;
    }
    m_bFftFilters = SetFftFilters();
    return true;
}

bool CRISplineMra00::SetFftFilters()
{
    // The decimating filters' runs are stored by descending index.
    double aRev[2][2][kTapCapacity];
    RIHalfTaps aTaps[2];
    const Half* apHalf[2] = {&m_Re, &m_Im};
    for (int h = 0; h < 2; ++h) {
        const Half& half = *apHalf[h];
        const TapRun* apDec[2] = {&half.decLow, &half.decHigh};
        RITaps* apOut[2] = {&aTaps[h].low, &aTaps[h].high};
        for (int b = 0; b < 2; ++b) {
            const TapRun& run = *apDec[b];
            for (int t = 0; t < run.nCount; ++t)
                aRev[h][b][t] = run.a[run.nCount - 1 - t];
            *apOut[b] = {aRev[h][b], run.nMin, run.nCount};
        }
        aTaps[h].pre = {half.pre.a, half.pre.nMin, half.pre.nCount};
    }
    m_bChunkedFilters = m_Chunked.SetFilters(aTaps[0], aTaps[1]) && m_Chunked.MaxLevels() >= 1;
    static const double kUnit = 1.0;
    RIHalfTaps aDeep[2] = {aTaps[0], aTaps[1]};
    for (RIHalfTaps& t : aDeep)
        t.pre = {&kUnit, 0, 1};
    m_bFftDeepFilters = m_FftDeep.SetFilters(aDeep[0], aDeep[1]);
    return m_Fft.SetFilters(aTaps[0], aTaps[1]);
}

bool CRISplineMra00::DeepRoute(int nDeep, int nCoarse) const
{
    // Measured: at 2^14 samples per half the FFT is 6 % faster than the
    // direct sums, at 2^15 a little slower.
    constexpr long long kMaxDeepLength = 1 << 14;
    return m_bFftDeepFilters && nDeep >= 1 && RIFftAnalysis::Pays(nDeep, nCoarse) &&
           (static_cast<long long>(nCoarse) << nDeep) <= kMaxDeepLength;
}

void CRISplineMra00::FinishApprox(const CoefPair& coef, const double* const* apApprox, int nCoarse, int bSampled)
{
    double* const apOut[2] = {coef.re, coef.im};
    const Half* const apHalf[2] = {&m_Re, &m_Im};
    for (int h = 0; h < 2; ++h) {
        if (bSampled)
            PeriodicConvolve<false>(m_Poll, apOut[h], apApprox[h], nCoarse, apHalf[h]->phiCentered, m_pScratch);
        else
            for (int i = 0; i < nCoarse; ++i)
                apOut[h][i] = apApprox[h][i];
    }
}

bool CRISplineMra00::ChunkedRoute(int nLevel, int nCoarse) const
{
    if (!m_bChunkedFilters || !simd::FastPaths() || nLevel < 1 || nCoarse <= 0)
        return false;
    const long long L = static_cast<long long>(nCoarse) << nLevel;
    return L >= 4LL * RIChunkedLevel::kSize && !RIFftAnalysis::Pays(nLevel, nCoarse);
}

bool CRISplineMra00::FftRoute(int nLevel, int nCoarse) const
{
    return m_bFftFilters && simd::FastPaths() && RIFftAnalysis::Pays(nLevel, nCoarse);
}

bool CRISplineMra00::BuildHalf(Half& half, const CBSpline00* pBank, bool bReal)
{
    using Getter = double (CBSpline00::*)(int) const;
    bool bFits = true;
    // Taps m = nMin ... nMax in ascending or descending order of m.
    auto fill = [&bFits](TapRun& run, int nMin, int nMax, bool bAscending, auto read) {
        run.nMin = nMin;
        run.nMax = nMax;
        run.nCount = nMax - nMin + 1;
        if (run.nCount < 0 || run.nCount > kTapCapacity) {
            run.nCount = 0;
            bFits = false;
            return;
        }
        for (int t = 0; t < run.nCount; ++t)
            run.a[t] = read(bAscending ? nMin + t : nMax - t);
    };
    auto bank = [pBank](Getter pGet) { return [pBank, pGet](int k) { return (pBank->*pGet)(k); }; };

    if (bReal)
        fill(half.pre, m_nPreReMin, m_nPreReMax, true, [this](int k) { return GetPreRe(k); });
    else
        fill(half.pre, m_nPreImMin, m_nPreImMax, true, [this](int k) { return GetPreIm(k); });
    fill(half.decLow, pBank->GetDecLowMin(), pBank->GetDecLowMax(), false, bank(&CBSpline00::GetDecLow));
    fill(half.decHigh, pBank->GetDecHighMin(), pBank->GetDecHighMax(), false, bank(&CBSpline00::GetDecHigh));
    fill(half.phiCentered, pBank->GetPhiCenteredMin(), pBank->GetPhiCenteredMax(), true,
         bank(&CBSpline00::GetPhiCentered));
    fill(half.phiInverse, pBank->GetPhiInverseMin(), pBank->GetPhiInverseMax(), true,
         bank(&CBSpline00::GetPhiInverse));
    fill(half.phi, pBank->GetPhiMin(), pBank->GetPhiMax(), true, bank(&CBSpline00::GetPhi));

    // Output i = 2h + r sums over k = h + d, d ascending within the window
    // [-q(Max) - 5, -q(Min) + 5] (q truncates toward zero), first RecLow
    // then RecHigh; only the d whose tap index r - 2d lies in range count.
    half.nLowLead = half.nLowTrail = half.nDetailLead = half.nDetailTrail = 0;
    for (int r = 0; r < 2; ++r) {
        SynthRun& run = half.synth[r];
        run.nCount = 0;
        for (int bDetail = 0; bDetail < 2; ++bDetail) {
            const int nMin = bDetail ? pBank->GetRecHighMin() : pBank->GetRecLowMin();
            const int nMax = bDetail ? pBank->GetRecHighMax() : pBank->GetRecLowMax();
            int& nLead = bDetail ? half.nDetailLead : half.nLowLead;
            int& nTrail = bDetail ? half.nDetailTrail : half.nLowTrail;
            for (int d = -(nMax / 2) - 5; d <= -(nMin / 2) + 5; ++d) {
                const int nTap = r - 2 * d;
                if (nTap < nMin || nTap > nMax)
                    continue;
                if (run.nCount == kSynthCapacity)
                    return false;
                run.aTap[run.nCount] = bDetail ? pBank->GetRecHigh(nTap) : pBank->GetRecLow(nTap);
                run.aOffset[run.nCount] = d;
                run.aDetail[run.nCount] = bDetail != 0;
                ++run.nCount;
                if (-d > nLead)
                    nLead = -d;
                if (d > nTrail)
                    nTrail = d;
            }
        }
    }
    return bFits;
}

int CRISplineMra00::Admit(int nLevel, int nCoarse)
{
    // 64-bit, so no shift or product can overflow; a level outside 0 ... 31
    // is refused below and records length 0.
    long long nLength = 0;
    if (nLevel >= 0 && nLevel <= 31)
        nLength = static_cast<long long>(nCoarse) * (1LL << nLevel);
    m_nDepth = nLevel;
    m_nSignalLength = nLength > INT_MAX ? INT_MAX : nLength < INT_MIN ? INT_MIN : static_cast<int>(nLength);

    if (nLevel < 1 || nLevel > kMaxDepth || nLength > m_nMaxLength || m_pBuffer == nullptr)
        return -1;
    return nLength > 0 ? 1 : 0;
}

bool CRISplineMra00::Decompose(const CoefPair& coef, const double* signal, int nLevel, int nCoarse,
                               int bSampled)
{
    const int nAdmit = Admit(nLevel, nCoarse);
    if (nAdmit <= 0)
        return nAdmit == 0;
    if (signal == nullptr || coef.re == nullptr || coef.im == nullptr)
        return false;
    m_Poll.Begin(m_pCancel);
    if (FftRoute(nLevel, nCoarse)) {
        // The approximations of both halves come back in the two work
        // arrays; the details go straight to coef.
        if (m_Fft.Analyze(coef.re, coef.im, m_pTemp1, m_pTemp2, signal, m_nSignalLength, nLevel, nullptr,
                          m_Poll)) {
            const double* const apApprox[2] = {m_pTemp1, m_pTemp2};
            FinishApprox(coef, apApprox, nCoarse, bSampled);
            return !m_Poll.Stopped();
        }
        if (m_Poll.Stopped())
            return false;
    }
    if (ChunkedRoute(nLevel, nCoarse)) {
        // The first levels in pieces: the real half's last approximation to
        // m_pTemp1[0, n), the imaginary one's to m_pTemp1[L / 2, L / 2 + n)
        // until its turn; the details to coef.
        const int nPieces = std::min(nLevel, m_Chunked.MaxLevels());
        const int L = m_nSignalLength, n = L >> nPieces;
        IndexSpan aDetail[kMaxDepth + 1];
        for (int j = 1; j <= nPieces; ++j)
            aDetail[j] = {0, L >> j};
        if (m_Chunked.Run(signal, L, nPieces, aDetail, coef.re, coef.im, IndexSpan{0, n}, m_pTemp1, m_pTemp1 + L / 2,
                          m_Poll)) {
            if (DeepRoute(nLevel - nPieces, nCoarse)) {
                if (m_FftDeep.AnalyzePair(coef.re, coef.im, m_pTemp2, m_pTemp2 + nCoarse, m_pTemp1, m_pTemp1 + L / 2,
                                          n, nLevel - nPieces, nullptr, m_Poll)) {
                    const double* const apApprox[2] = {m_pTemp2, m_pTemp2 + nCoarse};
                    FinishApprox(coef, apApprox, nCoarse, bSampled);
                    return !m_Poll.Stopped();
                }
                if (m_Poll.Stopped())
                    return false;
            }
            DecomposeHalf(m_Re, coef.re, signal, nLevel, bSampled, nPieces + 1);
            if (m_Poll.Stopped())
                return false;
            std::copy(m_pTemp1 + L / 2, m_pTemp1 + L / 2 + n, m_pTemp1);
            DecomposeHalf(m_Im, coef.im, signal, nLevel, bSampled, nPieces + 1);
            return !m_Poll.Stopped();
        }
        if (m_Poll.Stopped())
            return false;
    }
    DecomposeHalf(m_Re, coef.re, signal, nLevel, bSampled);
    DecomposeHalf(m_Im, coef.im, signal, nLevel, bSampled);
    return !m_Poll.Stopped();
}

bool CRISplineMra00::Reconstruct(double* signal, const CoefPair& coef, int nLevel, int nCoarse, int bSampled)
{
    const int nAdmit = Admit(nLevel, nCoarse);
    if (nAdmit <= 0)
        return nAdmit == 0;
    if (signal == nullptr || coef.re == nullptr || coef.im == nullptr)
        return false;
    m_Poll.Begin(m_pCancel);
    ReconstructHalf(m_Re, signal, coef.re, nLevel, bSampled, false);
    ReconstructHalf(m_Im, signal, coef.im, nLevel, bSampled, true);
    return !m_Poll.Stopped();
}

void CRISplineMra00::DecomposeHalf(const Half& half, double* out, const double* signal, int nLevel,
                                   int bSampled, int nFirst)
{
    const int L = m_nSignalLength;
    if (nFirst == 1)
        PeriodicConvolve<false>(m_Poll, m_pTemp1, signal, L, half.pre, m_pScratch);

    // Both decimating filters read x[(2k - m) mod 2n]. With M the larger of
    // their highest indices, E[v] = x[(2v - M) mod 2n] and
    // O[v] = x[(2v + 1 - M) mod 2n] hold the wrapped even and odd samples,
    // and x[2k - M + a] is E[k + a / 2] for even a, O[k + a / 2] for odd a.
    const TapRun& low = half.decLow;
    const TapRun& high = half.decHigh;
    const int M = low.nMax > high.nMax ? low.nMax : high.nMax;
    const int nLowest = low.nMin < high.nMin ? low.nMin : high.nMin;
    const double* ppSrc[kTapCapacity];
    for (int j = nFirst; j <= nLevel; ++j) {
        if (m_Poll.Stop())
            return;
        const int n = L >> j;
        const int nPhase = n + (M - nLowest) / 2 + 1;
        double* E = m_pScratch;
        double* O = m_pScratch + nPhase;
        WrapCopy(E, m_pTemp1, 2 * n, -M, 2, nPhase);
        WrapCopy(O, m_pTemp1, 2 * n, 1 - M, 2, nPhase);
        for (int t = 0; t < low.nCount; ++t) {
            const int a = M - low.nMax + t;
            ppSrc[t] = ((a & 1) ? O : E) + a / 2;
        }
        // E and O hold all this level reads, so the approximation may
        // overwrite its input in place.
        SumTermsPolled<false>(m_Poll, m_pTemp1, n, low.a, ppSrc, low.nCount);
        for (int t = 0; t < high.nCount; ++t) {
            const int a = M - high.nMax + t;
            ppSrc[t] = ((a & 1) ? O : E) + a / 2;
        }
        // The detail of level j stays in m_pTemp2[n, 2n): later levels
        // write only below n.
        SumTermsPolled<false>(m_Poll, m_pTemp2 + n, n, high.a, ppSrc, high.nCount);
    }

    const int nCoarse = L >> nLevel;
    if (m_Poll.Stop())   // out is written only by a finished analysis
        return;
    if (bSampled)
        PeriodicConvolve<false>(m_Poll, out, m_pTemp1, nCoarse, half.phiCentered, m_pScratch);
    else
        for (int i = 0; i < nCoarse; ++i)
            out[i] = m_pTemp1[i];
    const int nDetailEnd = L >> (nFirst - 1);
    for (int i = nCoarse; i < nDetailEnd; ++i)
        out[i] = m_pTemp2[i];
}

void CRISplineMra00::ReconstructHalf(const Half& half, double* signal, const double* in, int nLevel,
                                     int bSampled, bool bAdd)
{
    const int L = m_nSignalLength;
    const int nCoarse = L >> nLevel;
    if (bSampled)
        PeriodicConvolve<false>(m_Poll, m_pTemp1, in, nCoarse, half.phiInverse, m_pScratch);
    else
        for (int i = 0; i < nCoarse; ++i)
            m_pTemp1[i] = in[i];
    for (int i = nCoarse; i < L; ++i)
        m_pTemp1[i] = in[i];

    // Level j: approximation A = m_pTemp1[0, e), detail D = m_pTemp1[e, 2e),
    // both laid out wrapped in the reserve so that coefficient h + d of
    // either reads ext[h + lead + d].
    const double* ppSrc[2][kSynthCapacity];
    const bool bPaired = PairedSynthesis();
    for (int j = nLevel; j >= 1; --j) {
        if (m_Poll.Stop())
            return;
        const int e = L >> j;
        if (e <= 0)
            continue;
        double* pLow = m_pScratch;
        const int nLowCount = e + half.nLowLead + half.nLowTrail;
        double* pDetail = m_pScratch + nLowCount;
        WrapCopy(pLow, m_pTemp1, e, -half.nLowLead, 1, nLowCount);
        WrapCopy(pDetail, m_pTemp1 + e, e, -half.nDetailLead, 1, e + half.nDetailLead + half.nDetailTrail);
        for (int r = 0; r < 2; ++r) {
            const SynthRun& run = half.synth[r];
            for (int t = 0; t < run.nCount; ++t)
                ppSrc[r][t] = run.aDetail[t] ? pDetail + half.nDetailLead + run.aOffset[t]
                                             : pLow + half.nLowLead + run.aOffset[t];
        }
        // Every read goes to the reserve, so the outputs may go straight to
        // m_pTemp1.
        if (bPaired) {
            SumPairPolled(m_Poll, m_pTemp1, e, half.synth[0].aTap, ppSrc[0], half.synth[0].nCount,
                          half.synth[1].aTap, ppSrc[1], half.synth[1].nCount);
            continue;
        }
        for (int r = 0; r < 2; ++r)
            SumTermsPolled<false>(m_Poll, m_pTemp2 + r * e, e, half.synth[r].aTap, ppSrc[r], half.synth[r].nCount);
        // Even outputs sit in m_pTemp2[0, e), odd ones in [e, 2e).
        Interleave(m_pTemp1, m_pTemp2, m_pTemp2 + e, e);
    }

    if (bAdd)
        PeriodicConvolve<true>(m_Poll, signal, m_pTemp1, L, half.phi, m_pScratch);
    else
        PeriodicConvolve<false>(m_Poll, signal, m_pTemp1, L, half.phi, m_pScratch);
}

// The window is worked out from the kept outputs backwards: the synthesis
// level by level from Phi up to level nActive, then the analysis from level
// nActive down to the prefilter. Each step takes the hull of what the two
// halves read; a range that would wrap around its period becomes the whole
// period, so a value is never left out (only needless ones are).
bool CRISplineMra00::PlanWindow(const WindowSpec& win, WindowPlan& w) const
{
    const int nLevel = win.nLevel, nCoarse = win.nCoarse, nActive = win.nActive;
    const int nFirst = win.nFirst, nCount = win.nCount;
    if (nLevel < 1 || nLevel > kMaxDepth || nCoarse <= 0 || m_pBuffer == nullptr)
        return false;
    const long long nLength = static_cast<long long>(nCoarse) << nLevel;
    if (nLength > m_nMaxLength)
        return false;
    const int L = static_cast<int>(nLength);
    if (nActive < 0 || nActive > nLevel || nCount <= 0 || nFirst < 0 || nFirst > L - nCount)
        return false;

    auto fit = [](long long lo, long long hi, int n) {
        IndexSpan r;
        if (lo >= hi)
            return r;
        if (lo < 0 || hi > n) {
            r.hi = n;
            return r;
        }
        r.lo = static_cast<int>(lo);
        r.hi = static_cast<int>(hi);
        return r;
    };
    const Half* const apHalf[2] = {&m_Re, &m_Im};
    w = WindowPlan{};
    w.nActive = nActive;
    w.out = {nFirst, nFirst + nCount};

    // Phi output i reads the level-0 values i - m.
    long long lo = LLONG_MAX, hi = LLONG_MIN;
    for (const Half* h : apHalf) {
        lo = std::min<long long>(lo, static_cast<long long>(nFirst) - h->phi.nMax);
        hi = std::max<long long>(hi, static_cast<long long>(nFirst) + nCount - h->phi.nMin);
    }
    w.level[0] = fit(lo, hi, L);
    // Synthesis output 2h + r of level j - 1 reads coefficients h + d of
    // level j, d from -lead to trail.
    for (int j = 1; j <= nActive; ++j) {
        const int e = L >> j;
        const IndexSpan need = w.level[j - 1];
        if (need.Empty())
            break;
        const IndexSpan hs{need.lo / 2, (need.hi + 1) / 2};
        w.synth[j] = hs;
        long long dlo = LLONG_MAX, dhi = LLONG_MIN, alo = LLONG_MAX, ahi = LLONG_MIN;
        for (const Half* h : apHalf) {
            dlo = std::min<long long>(dlo, hs.lo - h->nDetailLead);
            dhi = std::max<long long>(dhi, hs.hi + h->nDetailTrail);
            alo = std::min<long long>(alo, hs.lo - h->nLowLead);
            ahi = std::max<long long>(ahi, hs.hi + h->nLowTrail);
        }
        w.detail[j] = fit(dlo, dhi, e);
        if (j < nActive)
            w.level[j] = fit(alo, ahi, e);
    }
    // Analysis output k of level j (either band) reads the level-(j - 1)
    // values 2k - m.
    IndexSpan needApprox;
    for (int j = nActive; j >= 1; --j) {
        const int n = L >> j;
        w.approx[j] = needApprox;
        lo = LLONG_MAX, hi = LLONG_MIN;
        for (const Half* h : apHalf) {
            const IndexSpan& d = w.detail[j];
            if (!d.Empty()) {
                lo = std::min<long long>(lo, 2LL * d.lo - h->decHigh.nMax);
                hi = std::max<long long>(hi, 2LL * (d.hi - 1) - h->decHigh.nMin + 1);
            }
            if (!needApprox.Empty()) {
                lo = std::min<long long>(lo, 2LL * needApprox.lo - h->decLow.nMax);
                hi = std::max<long long>(hi, 2LL * (needApprox.hi - 1) - h->decLow.nMin + 1);
            }
        }
        needApprox = fit(lo, hi, 2 * n);
    }
    w.approx[0] = needApprox;
    return true;
}

bool CRISplineMra00::DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const
{
    WindowPlan w;
    return PlanWindow(win, w) && w.Detail(j, band);
}

bool CRISplineMra00::DecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win)
{
    WindowPlan w;
    if (!PlanWindow(win, w) || signal == nullptr || coef.re == nullptr || coef.im == nullptr)
        return false;
    Admit(win.nLevel, win.nCoarse);
    m_Poll.Begin(m_pCancel);
    if (w.nActive >= 1 && FftRoute(win.nLevel, win.nCoarse)) {
        if (m_Fft.Analyze(coef.re, coef.im, nullptr, nullptr, signal, m_nSignalLength, w.nActive, w.detail,
                          m_Poll))
            return true;
        if (m_Poll.Stopped())
            return false;
    }
    if (w.nActive >= 1 && ChunkedRoute(win.nLevel, win.nCoarse)) {
        // As many levels in pieces as the whole analysis takes, whatever the
        // window: the same grid, so the same bits.
        const int nPieces = std::min(win.nLevel, m_Chunked.MaxLevels());
        const int nHalf = m_nSignalLength / 2;
        // The levels below the pieces by FFT, as the whole analysis runs
        // them, need the whole approximation.
        const bool bDeep = w.nActive > nPieces && DeepRoute(win.nLevel - nPieces, win.nCoarse);
        const int n = m_nSignalLength >> nPieces;
        const IndexSpan a = bDeep ? IndexSpan{0, n} : w.approx[nPieces];
        if (m_Chunked.Run(signal, m_nSignalLength, nPieces, w.detail, coef.re, coef.im, a, m_pTemp1, m_pTemp1 + nHalf,
                          m_Poll)) {
            if (bDeep) {
                if (m_FftDeep.AnalyzePair(coef.re, coef.im, nullptr, nullptr, m_pTemp1, m_pTemp1 + nHalf, n,
                                          w.nActive - nPieces, w.detail + nPieces, m_Poll))
                    return true;
                if (m_Poll.Stopped())
                    return false;
            }
            DecomposeHalfWindow(m_Re, coef.re, signal, w, nPieces + 1);
            if (m_Poll.Stopped())
                return false;
            if (!a.Empty())
                std::copy(m_pTemp1 + nHalf + a.lo, m_pTemp1 + nHalf + a.hi, m_pTemp1 + a.lo);
            DecomposeHalfWindow(m_Im, coef.im, signal, w, nPieces + 1);
            return !m_Poll.Stopped();
        }
        if (m_Poll.Stopped())
            return false;
    }
    DecomposeHalfWindow(m_Re, coef.re, signal, w);
    DecomposeHalfWindow(m_Im, coef.im, signal, w);
    return !m_Poll.Stopped();
}

bool CRISplineMra00::ReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win)
{
    WindowPlan w;
    if (!PlanWindow(win, w) || signal == nullptr || coef.re == nullptr || coef.im == nullptr)
        return false;
    Admit(win.nLevel, win.nCoarse);
    m_Poll.Begin(m_pCancel);
    ReconstructHalfWindow(m_Re, signal, coef.re, w, false);
    ReconstructHalfWindow(m_Im, signal, coef.im, w, true);
    return !m_Poll.Stopped();
}

// DecomposeHalf restricted to the window: the same sums for the values it
// computes; the approximation bands go straight to m_pTemp1 and the details
// straight to out.
void CRISplineMra00::DecomposeHalfWindow(const Half& half, double* out, const double* signal, const WindowPlan& w,
                                         int nFirst)
{
    const int L = m_nSignalLength;
    if (w.approx[0].Empty())
        return;
    if (nFirst == 1)
        PeriodicConvolveRange<false>(m_Poll, m_pTemp1, signal, L, half.pre, m_pScratch, w.approx[0].lo,
                                     w.approx[0].hi);

    const TapRun& low = half.decLow;
    const TapRun& high = half.decHigh;
    const int M = low.nMax > high.nMax ? low.nMax : high.nMax;
    const int nLowest = low.nMin < high.nMin ? low.nMin : high.nMin;
    const int nReach = (M - nLowest) / 2;   // output k reads E and O at k ... k + nReach
    const double* ppSrc[kTapCapacity];
    for (int j = nFirst; j <= w.nActive; ++j) {
        if (m_Poll.Stop())
            return;
        const int n = L >> j;
        const IndexSpan& a = w.approx[j];
        const IndexSpan& d = w.detail[j];
        if (a.Empty() && d.Empty())
            continue;
        const int vlo = a.Empty() ? d.lo : d.Empty() ? a.lo : std::min(a.lo, d.lo);
        const int vhi = (a.Empty() ? d.hi : d.Empty() ? a.hi : std::max(a.hi, d.hi)) + nReach;
        const int nPhase = n + nReach + 1;
        double* E = m_pScratch;
        double* O = m_pScratch + nPhase;
        if (2 * vlo - M >= 0 && 2 * vhi - M <= 2 * n) {
            // No wrap: both phases in one pass.
            const double* __restrict x = m_pTemp1 + (2 * vlo - M);
            double* __restrict e = E + vlo;
            double* __restrict o = O + vlo;
            for (int v = 0; v < vhi - vlo; ++v) {
                e[v] = x[2 * v];
                o[v] = x[2 * v + 1];
            }
        } else {
            WrapCopy(E + vlo, m_pTemp1, 2 * n, 2 * vlo - M, 2, vhi - vlo);
            WrapCopy(O + vlo, m_pTemp1, 2 * n, 2 * vlo + 1 - M, 2, vhi - vlo);
        }
        if (!a.Empty()) {
            for (int t = 0; t < low.nCount; ++t) {
                const int nA = M - low.nMax + t;
                ppSrc[t] = ((nA & 1) ? O : E) + nA / 2 + a.lo;
            }
            SumTermsPolled<false>(m_Poll, m_pTemp1 + a.lo, a.hi - a.lo, low.a, ppSrc, low.nCount);
        }
        if (!d.Empty()) {
            for (int t = 0; t < high.nCount; ++t) {
                const int nA = M - high.nMax + t;
                ppSrc[t] = ((nA & 1) ? O : E) + nA / 2 + d.lo;
            }
            SumTermsPolled<false>(m_Poll, out + n + d.lo, d.hi - d.lo, high.a, ppSrc, high.nCount);
        }
    }
}

// ReconstructHalf restricted to the window. The approximation of level
// nActive is zero (as the synthesis of zero coefficients gives: every sum
// of zero terms stays +0.0), so the deeper levels are not run.
void CRISplineMra00::ReconstructHalfWindow(const Half& half, double* signal, const double* in,
                                           const WindowPlan& w, bool bAdd)
{
    const int L = m_nSignalLength;
    if (w.nActive == 0)
        for (int i = w.level[0].lo; i < w.level[0].hi; ++i)
            m_pTemp1[i] = 0.0;
    const double* ppSrc[2][kSynthCapacity];
    // The window's part of level j's approximation: m_pTemp1 for the two runs
    // and the pass that interleaves them (staged in m_pTemp2); the paired
    // kernel writes the other array and the two swap, as its outputs would
    // overwrite values it still reads.
    const bool bPaired = PairedSynthesis();
    double* pCur = m_pTemp1;
    double* pNext = m_pTemp2;
    for (int j = w.nActive; j >= 1; --j) {
        if (m_Poll.Stop())
            return;
        const int e = L >> j;
        const IndexSpan& hs = w.synth[j];
        if (hs.Empty())
            continue;
        const int nLowCount = e + half.nLowLead + half.nLowTrail;
        double* pLow = m_pScratch;
        double* pDetail = m_pScratch + nLowCount;
        // Term d of output h reads band index h + d. Where those reads do
        // not wrap they go to the band itself, else to a wrapped copy.
        const int nLowSpan = hs.hi - hs.lo + half.nLowLead + half.nLowTrail;
        const double* pLowBase = pLow + half.nLowLead;
        if (j == w.nActive)
            for (int u = 0; u < nLowSpan; ++u)
                pLow[hs.lo + u] = 0.0;
        else if (hs.lo - half.nLowLead >= 0 && hs.hi + half.nLowTrail <= e)
            pLowBase = pCur;
        else
            WrapCopy(pLow + hs.lo, pCur, e, hs.lo - half.nLowLead, 1, nLowSpan);
        const double* pDetailBase = pDetail + half.nDetailLead;
        if (hs.lo - half.nDetailLead >= 0 && hs.hi + half.nDetailTrail <= e)
            pDetailBase = in + e;
        else
            WrapCopy(pDetail + hs.lo, in + e, e, hs.lo - half.nDetailLead, 1,
                     hs.hi - hs.lo + half.nDetailLead + half.nDetailTrail);
        for (int r = 0; r < 2; ++r) {
            const SynthRun& run = half.synth[r];
            for (int t = 0; t < run.nCount; ++t)
                ppSrc[r][t] = (run.aDetail[t] ? pDetailBase : pLowBase) + (run.aOffset[t] + hs.lo);
        }
        if (bPaired) {
            SumPairPolled(m_Poll, pNext + 2 * hs.lo, hs.hi - hs.lo, half.synth[0].aTap, ppSrc[0],
                          half.synth[0].nCount, half.synth[1].aTap, ppSrc[1], half.synth[1].nCount);
            std::swap(pCur, pNext);
            continue;
        }
        for (int r = 0; r < 2; ++r)
            SumTermsPolled<false>(m_Poll, m_pTemp2 + r * e + hs.lo, hs.hi - hs.lo, half.synth[r].aTap, ppSrc[r],
                                  half.synth[r].nCount);
        Interleave(m_pTemp1 + 2 * hs.lo, m_pTemp2 + hs.lo, m_pTemp2 + e + hs.lo, hs.hi - hs.lo);
    }

    if (bAdd)
        PeriodicConvolveRange<true>(m_Poll, signal, pCur, L, half.phi, m_pScratch, w.out.lo, w.out.hi);
    else
        PeriodicConvolveRange<false>(m_Poll, signal, pCur, L, half.phi, m_pScratch, w.out.lo, w.out.hi);
}
