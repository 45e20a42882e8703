// COrthoMra00: periodic multi-level DWT with an orthonormal filter.
//
// Taps: c(p) = h(p)/sqrt 2 over p = t..t+N-1 (low-pass) and
// gc(p) = g(p)/sqrt 2 over p = 2-N-t..1-t (high-pass), copied once at Init
// from the COrthoWavelet00 accessors into flat arrays.
//
// Analysis of one level, input x of period P = 2n, j = 0..n-1:
//   A_j = sum_p x[(2j + p) mod P] c(p),   D_j = sum_p x[(2j + p) mod P] gc(p),
// p ascending. A goes to [0, n), D to [n, 2n); level 1 (finest) first, each
// level working on the previous approximation, so the buffer ends in the
// pyramid layout: [0, T/2^J) approximation, [T/2^j, T/2^(j-1)) detail j.
// Synthesis of one level, bands a and d of period f, i = 0..2f-1:
//   x_i = sum_j a[j mod f] c(i - 2j) + sum_j d[j mod f] gc(i - 2j),
// one running sum: all low-pass terms, then all high-pass terms, each part
// over ascending j; coarsest level first. Terms whose tap is 0 are not formed.
// Every running sum starts at 0.0.
//
// Layout of the work: each level is split into even and odd samples (or the
// two bands are copied) into the temp buffer, padded on both sides with the
// periodic continuation; the sums then read plain contiguous arrays, 4 vectors
// of outputs of each band at a time in independent accumulators (2, 4 or 8
// doubles per vector: SSE2, AVX2 or AVX-512, chosen at run time), and write
// whole vectors straight into the work buffer. Legend: n, f band lengths; t first low-pass position; N taps.
#include "COrthoMra00.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>

#include "CInterpolation00.h"
#include "COrthoWavelet00.h"
#include "CancelPoll.h"
#include "SimdVec.h"

namespace {

// Largest m with 2m <= u.
int FloorHalf(int u)
{
    return (u - (u & 1)) / 2;
}

// k brought into 0..P-1 (P > 0).
int64_t Wrap(int64_t k, int64_t P)
{
    k %= P;
    return k < 0 ? k + P : k;
}

// Vectors of the path chosen at run time (SSE2, AVX2 or AVX-512, see
// SimdPath.h). Lanes never mix: each lane is one output's running sum, held
// in a register, so the order of its terms is that of the loops.
constexpr int kVecs = 4;   // vectors per band: 4 W outputs of each band

// outA[q] = sum_k srcA[k][q] * wA[k] and the same for B, q = 0..cnt-1, each
// sum in ascending k from 0.0. With kInterleave the results go to
// outA[2q] and outA[2q + 1] (outB unused).
template <bool kInterleave, class V>
WB_INLINE void SumTermsBody(double* __restrict outA, double* __restrict outB, int cnt,
                            const double* const* srcA, const double* wA, int kA,
                            const double* const* srcB, const double* wB, int kB)
{
    using simd::Load;
    using simd::Store;
    constexpr int W = simd::Lanes<V>::n;
    constexpr int U = kVecs * W;
    const int kBoth = kA < kB ? kA : kB;
    int q = 0;
    for (; q + U <= cnt; q += U) {
        V a[kVecs], b[kVecs];
        for (int i = 0; i < kVecs; ++i)
            a[i] = b[i] = V{};
        int k = 0;
        for (; k < kBoth; ++k) {
            const double* pa = srcA[k] + q;
            const double* pb = srcB[k] + q;
            const double ca = wA[k], cb = wB[k];
            for (int i = 0; i < kVecs; ++i) {
                a[i] += Load<V>(pa + W * i) * ca;
                b[i] += Load<V>(pb + W * i) * cb;
            }
        }
        for (int ka = k; ka < kA; ++ka)
            for (int i = 0; i < kVecs; ++i)
                a[i] += Load<V>(srcA[ka] + q + W * i) * wA[ka];
        for (int kb = k; kb < kB; ++kb)
            for (int i = 0; i < kVecs; ++i)
                b[i] += Load<V>(srcB[kb] + q + W * i) * wB[kb];
        for (int i = 0; i < kVecs; ++i) {
            if constexpr (kInterleave) {
                V lo, hi;
                simd::Interleave(a[i], b[i], lo, hi);
                Store(outA + 2 * (q + W * i), lo);
                Store(outA + 2 * (q + W * i) + W, hi);
            } else {
                Store(outA + q + W * i, a[i]);
                Store(outB + q + W * i, b[i]);
            }
        }
    }
    for (; q + W <= cnt; q += W) {
        V a = V{}, b = V{};
        for (int k = 0; k < kA; ++k)
            a += Load<V>(srcA[k] + q) * wA[k];
        for (int k = 0; k < kB; ++k)
            b += Load<V>(srcB[k] + q) * wB[k];
        if constexpr (kInterleave) {
            V lo, hi;
            simd::Interleave(a, b, lo, hi);
            Store(outA + 2 * q, lo);
            Store(outA + 2 * q + W, hi);
        } else {
            Store(outA + q, a);
            Store(outB + q, b);
        }
    }
    for (; q < cnt; ++q) {
        double a = 0.0, b = 0.0;
        for (int k = 0; k < kA; ++k)
            a += srcA[k][q] * wA[k];
        for (int k = 0; k < kB; ++k)
            b += srcB[k][q] * wB[k];
        if constexpr (kInterleave) {
            outA[2 * q] = a;
            outA[2 * q + 1] = b;
        } else {
            outA[q] = a;
            outB[q] = b;
        }
    }
}

#define WB_SUM_TERMS_ARGS                                                                          \
    double *__restrict outA, double *__restrict outB, int cnt, const double *const *srcA,          \
        const double *wA, int kA, const double *const *srcB, const double *wB, int kB
#define WB_SUM_TERMS_PASS outA, outB, cnt, srcA, wA, kA, srcB, wB, kB

template <bool kInterleave>
void SumTermsSse2(WB_SUM_TERMS_ARGS)
{
    SumTermsBody<kInterleave, simd::Vec2>(WB_SUM_TERMS_PASS);
}

#if WB_SIMD_X86
template <bool kInterleave>
WB_TARGET_AVX2 void SumTermsAvx2(WB_SUM_TERMS_ARGS)
{
    SumTermsBody<kInterleave, simd::Vec4>(WB_SUM_TERMS_PASS);
}

template <bool kInterleave>
WB_TARGET_AVX512 void SumTermsAvx512(WB_SUM_TERMS_ARGS)
{
    SumTermsBody<kInterleave, simd::Vec8>(WB_SUM_TERMS_PASS);
}
#endif

template <bool kInterleave>
void SumTerms(WB_SUM_TERMS_ARGS)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        SumTermsAvx512<kInterleave>(WB_SUM_TERMS_PASS);
        return;
    case simd::Path::Avx2:
        SumTermsAvx2<kInterleave>(WB_SUM_TERMS_PASS);
        return;
    case simd::Path::Sse2:
        break;
    }
#endif
    SumTermsSse2<kInterleave>(WB_SUM_TERMS_PASS);
}

// SumTerms in chunks of CancelProbe::kChunk outputs per band, asking the
// poll before each; stops (outputs from there on unwritten) once it says
// cancel. A chunk splits no vector block, so every output is the same sum
// as in one call.
constexpr int kMaxTerms = 128;
static_assert(CancelProbe::kChunk % (kVecs * 8) == 0);

// Outputs per piece of the windowed analysis: whole vector blocks, and the
// piece's split (16 KiB) stays in the first-level cache.
constexpr int kAnalysisPiece = 1024;
static_assert(CancelProbe::kChunk % kAnalysisPiece == 0 && kAnalysisPiece % (kVecs * 8) == 0);

template <bool kInterleave>
void SumTermsPolled(CancelPoll& poll, WB_SUM_TERMS_ARGS)
{
    if (kA > kMaxTerms || kB > kMaxTerms) {   // no room to shift the sources: one piece
        if (!poll.Stop())
            SumTerms<kInterleave>(WB_SUM_TERMS_PASS);
        return;
    }
    const double* shiftA[kMaxTerms];
    const double* shiftB[kMaxTerms];
    for (int q = 0; q < cnt; q += CancelProbe::kChunk) {
        if (poll.Stop())
            return;
        for (int k = 0; k < kA; ++k)
            shiftA[k] = srcA[k] + q;
        for (int k = 0; k < kB; ++k)
            shiftB[k] = srcB[k] + q;
        double* a = outA + (kInterleave ? 2 * q : q);
        double* b = kInterleave ? nullptr : outB + q;
        SumTerms<kInterleave>(a, b, std::min(CancelProbe::kChunk, cnt - q), shiftA, wA, kA, shiftB, wB, kB);
    }
}

#undef WB_SUM_TERMS_ARGS
#undef WB_SUM_TERMS_PASS

}  // namespace

COrthoMra00::COrthoMra00()
    : m_pWavelet(new (std::nothrow) COrthoWavelet00),
      m_pInterp(new (std::nothrow) CInterpolation00)
{
}

COrthoMra00::~COrthoMra00()
{
    FreeBlock();
    delete m_pInterp;
    delete m_pWavelet;
}

void COrthoMra00::FreeBlock()
{
    delete[] m_pBlock;
    m_pBlock = nullptr;
    m_pWorkBuf = m_pWorkBuf2 = m_pTempBuf = m_pPhiInt = m_pLow = m_pHigh = nullptr;
}

bool COrthoMra00::Init(int kind, int maxLength)
{
    m_nKind = kind;
    m_nMaxLength = maxLength;
    // The buffers of an earlier Init do not fit the new length: drop them
    // first so that a failure below leaves transforms refusing.
    FreeBlock();
    if (!m_pWavelet || !m_pInterp || maxLength < 0)
        return false;
    if (!m_pWavelet->Setup(kind, 0))
        return false;
    if (!m_pInterp->Prepare())
        return false;

    const COrthoWavelet00& w = *m_pWavelet;
    const int s = w.GetPhiStart(0);
    const int e = w.GetPhiEnd(0);
    m_nPhiOrigin = -s;
    m_nPhiLength = e - s + 1;

    const int N = w.GetTaps();
    m_nTaps = N;
    m_nLowFirst = w.GetRecLowStart();
    m_nHighFirst = w.GetRecHighStart();
    const int lowLast = w.GetRecLowEnd(), highLast = w.GetRecHighEnd();
    m_nAnaLo = FloorHalf(m_nLowFirst < m_nHighFirst ? m_nLowFirst : m_nHighFirst);
    m_nAnaHi = FloorHalf(lowLast > highLast ? lowLast : highLast);
    // Synthesis reads band index q - FloorHalf(p) for output 2q + (p & 1).
    m_nSynLo = -m_nAnaHi;
    m_nSynHi = -m_nAnaLo;
    const int anaPad = m_nAnaHi - m_nAnaLo;
    const int synPad = m_nSynHi - m_nSynLo;
    const int pad = anaPad > synPad ? anaPad : synPad;

    // work: maxLength; second work buffer: maxLength/2; temp: two padded
    // halves of at most maxLength/2 each; phi at the integers: N + 256;
    // taps: 2N.
    const size_t work = static_cast<size_t>(maxLength);
    const size_t work2 = work / 2 + 1;
    const size_t temp = work + 2 * static_cast<size_t>(pad) + 8;
    const size_t phi = static_cast<size_t>(m_nPhiLength) + 256;
    m_pBlock = new (std::nothrow) double[work + work2 + temp + phi + 2 * static_cast<size_t>(N)];
    if (!m_pBlock)
        return false;
    m_pWorkBuf = m_pBlock;
    m_pWorkBuf2 = m_pWorkBuf + work;
    m_pTempBuf = m_pWorkBuf2 + work2;
    m_pPhiInt = m_pTempBuf + temp;
    m_pLow = m_pPhiInt + phi;
    m_pHigh = m_pLow + N;

    for (int i = 0; i < m_nPhiLength; ++i)
        m_pPhiInt[i] = w.GetPhi(0, i - m_nPhiOrigin);
    for (int i = 0; i < N; ++i) {
        m_pLow[i] = w.GetRecLow(m_nLowFirst + i);
        m_pHigh[i] = w.GetRecHigh(m_nHighFirst + i);
    }
    return true;
}

bool COrthoMra00::Check(int nLevel, int nCoarse, int64_t& nTotal)
{
    const bool levelOk = nLevel >= 0 && nLevel <= kMaxLevels;
    // |nCoarse| * 2^32 <= 2^63: exact in 64 bits.
    nTotal = levelOk ? static_cast<int64_t>(nCoarse) * (int64_t{1} << nLevel) : 0;
    m_nTotal = nTotal;
    m_nLevels = nLevel;
    return levelOk && nTotal <= m_nMaxLength && m_pBlock;
}

void COrthoMra00::AnalysisLevel(int n)
{
    const int P = 2 * n;
    const double* x = m_pWorkBuf;
    const int lo = m_nAnaLo, hi = m_nAnaHi;
    const int ext = n + hi - lo;
    double* even = m_pTempBuf;      // even[m - lo] = x[2m mod P]
    double* odd = even + ext;       // odd[m - lo] = x[(2m + 1) mod P]
    for (int m = lo; m < 0; ++m) {
        even[m - lo] = x[Wrap(2 * int64_t{m}, P)];
        odd[m - lo] = x[Wrap(2 * int64_t{m} + 1, P)];
    }
    for (int m = 0; m < n; ++m) {
        even[m - lo] = x[2 * m];
        odd[m - lo] = x[2 * m + 1];
    }
    for (int m = n; m < n + hi; ++m) {
        even[m - lo] = x[Wrap(2 * int64_t{m}, P)];
        odd[m - lo] = x[Wrap(2 * int64_t{m} + 1, P)];
    }

    // Sample 2j + p is (p odd ? odd : even)[j + FloorHalf(p)].
    const double* srcLow[kMaxTaps];
    const double* srcHigh[kMaxTaps];
    for (int i = 0; i < m_nTaps; ++i) {
        const int p = m_nLowFirst + i;
        srcLow[i] = ((p & 1) ? odd : even) + (FloorHalf(p) - lo);
        const int r = m_nHighFirst + i;
        srcHigh[i] = ((r & 1) ? odd : even) + (FloorHalf(r) - lo);
    }
    SumTermsPolled<false>(m_Poll, m_pWorkBuf, m_pWorkBuf + n, n, srcLow, m_pLow, m_nTaps, srcHigh, m_pHigh,
                          m_nTaps);
}

void COrthoMra00::SynthesisLevel(int f)
{
    const int lo = m_nSynLo, hi = m_nSynHi;
    const int ext = f + hi - lo;
    double* a = m_pTempBuf;         // a[m - lo] = approximation[m mod f]
    double* d = a + ext;            // d[m - lo] = detail[m mod f]
    const double* approx = m_pWorkBuf;
    const double* detail = m_pWorkBuf + f;
    // The periodic ends one by one, the band itself as a plain copy.
    const int nStraightEnd = f < f + hi ? f : f + hi;
    for (int m = lo; m < f + hi; ++m) {
        if (m == 0 && nStraightEnd > 0) {
            for (int k = 0; k < nStraightEnd; ++k) {
                a[k - lo] = approx[k];
                d[k - lo] = detail[k];
            }
            m = nStraightEnd - 1;
            continue;
        }
        const int64_t k = Wrap(m, f);
        a[m - lo] = approx[k];
        d[m - lo] = detail[k];
    }

    // Output 2q + r takes the taps at positions p with p & 1 == r, in
    // descending p (ascending j = q - FloorHalf(p)), low-pass first.
    const double* src[2][2 * kMaxTaps];
    double wt[2][2 * kMaxTaps];
    int cnt[2] = {0, 0};
    for (int i = m_nTaps - 1; i >= 0; --i) {
        const int p = m_nLowFirst + i;
        const int r = p & 1;
        src[r][cnt[r]] = a + (-FloorHalf(p) - lo);
        wt[r][cnt[r]++] = m_pLow[i];
    }
    for (int i = m_nTaps - 1; i >= 0; --i) {
        const int p = m_nHighFirst + i;
        const int r = p & 1;
        src[r][cnt[r]] = d + (-FloorHalf(p) - lo);
        wt[r][cnt[r]++] = m_pHigh[i];
    }
    SumTermsPolled<true>(m_Poll, m_pWorkBuf, nullptr, f, src[0], wt[0], cnt[0], src[1], wt[1], cnt[1]);
}

bool COrthoMra00::Decompose(double* out, const double* in, int nLevel, int nCoarse,
                            int bSampled)
{
    int64_t T = 0;
    if (!Check(nLevel, nCoarse, T))
        return false;
    if (T <= 0)
        return true;
    if (out == nullptr || in == nullptr)
        return false;
    const int total = static_cast<int>(T);
    const std::less<const double*> before;
    const bool bApart = before(out + total, in + 1) || before(in + total, out + 1);
    if (bApart && nLevel >= 1) {
        // Level 1 reads the samples (or their level-0 coefficients) where
        // they are and every level writes its detail straight into out: the
        // same sums without two copies of the block. A cancel leaves out
        // partly written.
        if (bSampled)
            m_pInterp->Interpolate(m_pWorkBuf, in, total, m_pPhiInt, m_nPhiLength, m_nPhiOrigin, 1);
        m_Poll.Begin(m_pCancel);
        for (int level = 1; level <= nLevel && !m_Poll.Stop(); ++level) {
            const int n = total >> level;
            const double* x = level == 1 && !bSampled ? in : ApproxBuffer(level - 1);
            AnalysisRange(x, n, IndexSpan{0, n}, ApproxBuffer(level), out + n);
        }
        if (m_Poll.Stop())
            return false;
        const double* approx = ApproxBuffer(nLevel);
        std::copy(approx, approx + (total >> nLevel), out);
        return true;
    }
    if (bSampled)
        m_pInterp->Interpolate(m_pWorkBuf, in, total, m_pPhiInt, m_nPhiLength, m_nPhiOrigin, 1);
    else
        for (int i = 0; i < total; ++i)
            m_pWorkBuf[i] = in[i];
    m_Poll.Begin(m_pCancel);
    for (int level = 1; level <= nLevel && !m_Poll.Stop(); ++level)
        AnalysisLevel(total >> level);
    if (m_Poll.Stop())   // out, which is in, is written only by a finished analysis
        return false;
    for (int i = 0; i < total; ++i)
        out[i] = m_pWorkBuf[i];
    return true;
}

bool COrthoMra00::Reconstruct(double* out, const double* in, int nLevel, int nCoarse,
                              int bSampled)
{
    int64_t T = 0;
    if (!Check(nLevel, nCoarse, T))
        return false;
    if (T <= 0)
        return true;
    if (out == nullptr || in == nullptr)
        return false;
    const int total = static_cast<int>(T);
    for (int i = 0; i < total; ++i)
        m_pWorkBuf[i] = in[i];
    m_Poll.Begin(m_pCancel);
    for (int level = nLevel; level >= 1 && !m_Poll.Stop(); --level)
        SynthesisLevel(total >> level);
    if (m_Poll.Stop())
        return false;
    if (bSampled)
        m_pInterp->Evaluate(out, m_pWorkBuf, total, m_pPhiInt, m_nPhiLength, m_nPhiOrigin, 1);
    else
        for (int i = 0; i < total; ++i)
            out[i] = m_pWorkBuf[i];
    return true;
}

// The window is worked out from the kept outputs backwards: synthesis level
// by level up to nActive, then the analysis from nActive down. A range that
// would wrap around its period becomes the whole period, so a value is
// never left out (only needless ones are).
bool COrthoMra00::PlanWindow(const WindowSpec& win, WindowPlan& w) const
{
    const int nLevel = win.nLevel, nCoarse = win.nCoarse, nActive = win.nActive;
    const int nFirst = win.nFirst, nCount = win.nCount;
    if (nLevel < 1 || nLevel > kMaxLevels || nCoarse <= 0 || m_pBlock == nullptr)
        return false;
    if (nLevel > 30 || (static_cast<int64_t>(nCoarse) << nLevel) > m_nMaxLength)
        return false;
    const int L = nCoarse << nLevel;
    if (nActive < 0 || nActive > nLevel || nCount <= 0 || nFirst < 0 || nFirst > L - nCount)
        return false;
    auto fit = [](int64_t lo, int64_t hi, int n) {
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
    w = WindowPlan{};
    w.nActive = nActive;
    w.out = {nFirst, nFirst + nCount};
    // Synthesis output 2q + r reads band indices q + m_nSynLo ... q + m_nSynHi
    // of both bands.
    IndexSpan need{nFirst, nFirst + nCount};
    for (int j = 1; j <= nActive; ++j) {
        const int e = L >> j;
        const IndexSpan q{need.lo / 2, (need.hi + 1) / 2};
        w.synth[j] = q;
        need = fit(int64_t{q.lo} + m_nSynLo, int64_t{q.hi} + m_nSynHi, e);
        w.detail[j] = need;
    }
    // Analysis output k reads the even and odd samples k + m_nAnaLo ... k +
    // m_nAnaHi of level j - 1; both bands are computed together.
    IndexSpan approx;
    for (int j = nActive; j >= 1; --j) {
        const int n = L >> j;
        IndexSpan s = w.detail[j];
        if (!approx.Empty())
            s = {std::min(s.lo, approx.lo), std::max(s.hi, approx.hi)};
        w.analysis[j] = s;
        approx = fit(2 * (int64_t{s.lo} + m_nAnaLo), 2 * (int64_t{s.hi} + m_nAnaHi), 2 * n);
    }
    return true;
}

bool COrthoMra00::DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const
{
    WindowPlan w;
    return PlanWindow(win, w) && w.Detail(j, band);
}

// AnalysisLevel for outputs s of a level of n: x is the previous level
// (period 2n), outA and outD the two bands, neither of them sharing storage
// with x (a piece's outputs would overwrite samples that a later piece
// reads where the period wraps). The outputs go in pieces of
// kAnalysisPiece, each split into even and odd samples just before its sums,
// so that the split stays in the first-level cache; the cancel is asked
// every CancelProbe::kChunk outputs, as SumTermsPolled asks it.
void COrthoMra00::AnalysisRange(const double* x, int n, IndexSpan s, double* outA, double* outD)
{
    const int P = 2 * n;
    const int lo = m_nAnaLo, hi = m_nAnaHi;
    const int piece = std::min(kAnalysisPiece, s.hi - s.lo);
    const int ext = piece + hi - lo;
    double* even = m_pTempBuf;      // even[m - m0] = x[2m mod P], m0 = first output of the piece + lo
    double* odd = even + ext;       // odd[m - m0] = x[(2m + 1) mod P]
    const double* srcLow[kMaxTaps];
    const double* srcHigh[kMaxTaps];
    for (int i = 0; i < m_nTaps; ++i) {
        const int p = m_nLowFirst + i;
        srcLow[i] = ((p & 1) ? odd : even) + (FloorHalf(p) - lo);
        const int r = m_nHighFirst + i;
        srcHigh[i] = ((r & 1) ? odd : even) + (FloorHalf(r) - lo);
    }
    for (int c = s.lo; c < s.hi; c += CancelProbe::kChunk) {
        if (m_Poll.Stop())
            return;
        const int cEnd = std::min(s.hi, c + CancelProbe::kChunk);
        for (int q = c; q < cEnd; q += piece) {
            const int qEnd = std::min(cEnd, q + piece);
            // The periodic ends one by one, the straight part as a plain loop.
            const int m0 = q + lo;
            const int mEnd = qEnd + hi;
            const int mStraight = std::max(m0, 0), mStraightEnd = std::max(mStraight, std::min(mEnd, n));
            for (int m = m0; m < mEnd; ++m) {
                if (m == mStraight && mStraightEnd > mStraight) {
                    double* __restrict e = even - m0;
                    double* __restrict o = odd - m0;
                    for (int k = mStraight; k < mStraightEnd; ++k) {
                        e[k] = x[2 * k];
                        o[k] = x[2 * k + 1];
                    }
                    m = mStraightEnd - 1;
                    continue;
                }
                even[m - m0] = x[Wrap(2 * int64_t{m}, P)];
                odd[m - m0] = x[Wrap(2 * int64_t{m} + 1, P)];
            }
            SumTerms<false>(outA + q, outD + q, qEnd - q, srcLow, m_pLow, m_nTaps, srcHigh, m_pHigh, m_nTaps);
        }
    }
}

// SynthesisLevel for outputs q in s of bands of f (approx null: zero); the
// values 2q and 2q + 1 go to out.
void COrthoMra00::SynthesisRange(const double* approx, const double* detail, int f, IndexSpan s, double* out)
{
    const int lo = m_nSynLo, hi = m_nSynHi;
    const int ext = f + hi - lo;
    double* a = m_pTempBuf;         // a[m - lo] = approximation[m mod f]
    double* d = a + ext;            // d[m - lo] = detail[m mod f]
    const int mBegin = s.lo + lo, mEnd = s.hi + hi;
    const int mStraight = std::max(mBegin, 0), mStraightEnd = std::max(mStraight, std::min(mEnd, f));
    // Where no read wraps, the sums read the bands themselves (the same
    // values, so the same bits); only the approximation that shares the
    // work buffer with out is copied first.
    const bool bStraight = mBegin >= 0 && mEnd <= f;
    const bool bDetailDirect = bStraight;
    const bool bApproxDirect = bStraight && approx != nullptr && approx != out;
    if (approx == nullptr)
        std::fill(a + (mBegin - lo), a + (mEnd - lo), 0.0);
    for (int m = mBegin; m < mEnd; ++m) {
        if (m == mStraight && mStraightEnd > mStraight) {
            if (approx != nullptr && !bApproxDirect)
                std::copy(approx + mStraight, approx + mStraightEnd, a + (mStraight - lo));
            if (!bDetailDirect)
                std::copy(detail + mStraight, detail + mStraightEnd, d + (mStraight - lo));
            m = mStraightEnd - 1;
            continue;
        }
        const int64_t k = Wrap(m, f);
        if (approx != nullptr)
            a[m - lo] = approx[k];
        d[m - lo] = detail[k];
    }
    const double* src[2][2 * kMaxTaps];
    double wt[2][2 * kMaxTaps];
    int cnt[2] = {0, 0};
    for (int i = m_nTaps - 1; i >= 0; --i) {
        const int p = m_nLowFirst + i;
        const int r = p & 1;
        src[r][cnt[r]] = bApproxDirect ? approx + (s.lo - FloorHalf(p)) : a + (-FloorHalf(p) - lo) + s.lo;
        wt[r][cnt[r]++] = m_pLow[i];
    }
    for (int i = m_nTaps - 1; i >= 0; --i) {
        const int p = m_nHighFirst + i;
        const int r = p & 1;
        src[r][cnt[r]] = bDetailDirect ? detail + (s.lo - FloorHalf(p)) : d + (-FloorHalf(p) - lo) + s.lo;
        wt[r][cnt[r]++] = m_pHigh[i];
    }
    SumTermsPolled<true>(m_Poll, out + 2 * s.lo, nullptr, s.hi - s.lo, src[0], wt[0], cnt[0], src[1], wt[1],
                         cnt[1]);
}

// Level 1 reads the signal itself and every level writes its detail
// straight into out, so nothing is copied whole; the approximations go to
// the two work buffers in turn.
bool COrthoMra00::DecomposeWindow(double* out, const double* in, const WindowSpec& win)
{
    WindowPlan w;
    int64_t T = 0;
    if (!PlanWindow(win, w) || out == nullptr || in == nullptr || !Check(win.nLevel, win.nCoarse, T))
        return false;
    const int total = static_cast<int>(T);
    m_Poll.Begin(m_pCancel);
    for (int j = 1; j <= w.nActive && !m_Poll.Stop(); ++j) {
        const int n = total >> j;
        AnalysisRange(j == 1 ? in : ApproxBuffer(j - 1), n, w.analysis[j], ApproxBuffer(j), out + n);
    }
    return !m_Poll.Stop();
}

// The approximation of level nActive is zero, as the synthesis of zero
// coefficients gives (every sum of zero terms stays +0.0); level 1 writes
// straight into out, the levels above it into the two work buffers in
// turn, so that each reads the approximation where the level before wrote
// it instead of through a copy.
bool COrthoMra00::ReconstructWindow(double* out, const double* in, const WindowSpec& win)
{
    WindowPlan w;
    int64_t T = 0;
    if (!PlanWindow(win, w) || out == nullptr || in == nullptr || !Check(win.nLevel, win.nCoarse, T))
        return false;
    const int total = static_cast<int>(T);
    const int nActive = w.nActive;
    if (nActive == 0)
        for (int i = w.out.lo; i < w.out.hi; ++i)
            out[i] = 0.0;
    m_Poll.Begin(m_pCancel);
    auto levelOut = [this](int j) { return (j & 1) ? m_pWorkBuf2 : m_pWorkBuf; };
    for (int j = nActive; j >= 1 && !m_Poll.Stop(); --j) {
        const int f = total >> j;
        SynthesisRange(j == nActive ? nullptr : levelOut(j + 1), in + f, f, w.synth[j], j == 1 ? out : levelOut(j));
    }
    return !m_Poll.Stop();
}
