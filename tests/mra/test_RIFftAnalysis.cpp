// The RI engine's analyses by FFT (the fast paths on: the whole block's FFT
// up to 2^15 samples, the first levels by FFT in pieces above) against its exact
// direct sums: every detail band and the approximation within 1e-12 of the
// band's largest value, on random signals, one that is loud in a short
// stretch and quiet elsewhere, every kind of length (odd coarse counts,
// deep and shallow, sampled or not); a window's coefficients the same
// bits as the whole analysis's; the fold's vector path the plain loop's bits;
// the fused windowed synthesis the whole synthesis's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CRISplineMra00.h"
#include "FftLevelFold.h"
#include "SimdPath.h"

namespace {

enum class Kind { Noise, LoudStretch };

std::vector<double> Signal(Kind kind, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double scale = kind == Kind::Noise || (i > n / 3 && i < n / 3 + 200) ? 3000.0 : 1e-3;
        v[i] = scale * nd(rng);
    }
    return v;
}

struct Coefs {
    std::vector<double> re, im;
};

Coefs Analyse(bool fast, const std::vector<double>& x, int nCoarse, int J, int bSampled)
{
    const simd::FusedScope scope(fast);
    const int L = nCoarse << J;
    CRISplineMra00 mra;
    EXPECT_TRUE(mra.Init(L));
    Coefs c{std::vector<double>(L), std::vector<double>(L)};
    EXPECT_TRUE(mra.Decompose(CoefPair{c.re.data(), c.im.data()}, x.data(), J, nCoarse, bSampled));
    return c;
}

// Band by band (the approximation, then levels J ... 1): the worst
// difference against the band's largest magnitude.
void ExpectBandsClose(const std::vector<double>& got, const std::vector<double>& want, int nCoarse, int J,
                      const char* what)
{
    const int L = nCoarse << J;
    for (int j = J + 1; j >= 1; --j) {
        const int lo = j == J + 1 ? 0 : L >> j, hi = j == J + 1 ? nCoarse : L >> (j - 1);
        double scale = 0.0, worst = 0.0;
        for (int i = lo; i < hi; ++i) {
            scale = std::max(scale, std::fabs(want[i]));
            worst = std::max(worst, std::fabs(got[i] - want[i]));
        }
        EXPECT_LE(worst, 1e-12 * scale) << what << " band " << j << " worst " << worst << " of " << scale;
    }
}

TEST(RIFftAnalysis, StaysWithinRoundingOfTheDirectSums)
{
    struct Case {
        int nCoarse, J, bSampled;
    };
    const Case cases[] = {{1, 11, 0}, {3, 10, 1}, {5, 9, 0},  {7, 9, 1},     {16, 12, 0},
                          {128, 7, 1}, {512, 7, 0}, {2, 16, 1}, {3, 16, 0}, {512, 9, 0}, {257, 8, 1},
                          // blocks in pieces carrying one, two or three levels
                          {1 << 17, 1, 0}, {1 << 15, 2, 1}, {3 << 13, 3, 0}, {1 << 14, 4, 1}};
    for (Kind kind : {Kind::Noise, Kind::LoudStretch})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "nCoarse=" << c.nCoarse << " J=" << c.J << " bSampled=" << c.bSampled
                                            << (kind == Kind::Noise ? " noise" : " loud stretch"));
            const std::vector<double> x = Signal(kind, c.nCoarse << c.J, 5u + c.J);
            const Coefs exact = Analyse(false, x, c.nCoarse, c.J, c.bSampled);
            const Coefs fast = Analyse(true, x, c.nCoarse, c.J, c.bSampled);
            ExpectBandsClose(fast.re, exact.re, c.nCoarse, c.J, "re");
            ExpectBandsClose(fast.im, exact.im, c.nCoarse, c.J, "im");
            // Not the direct sums' bits: the other route did run.
            EXPECT_NE(std::memcmp(fast.re.data(), exact.re.data(), fast.re.size() * sizeof(double)), 0);
        }
}

TEST(RIFftAnalysis, WindowsGiveTheWholeAnalysisBits)
{
    const simd::FusedScope fast(true);
    for (const int nCoarse : {16, 256}) {
    const int J = 9, L = nCoarse << J;
    SCOPED_TRACE(testing::Message() << "length " << L);
    CRISplineMra00 mra;
    ASSERT_TRUE(mra.Init(L));
    const std::vector<double> x = Signal(Kind::Noise, L, 3u);
    std::vector<double> re(L), im(L);
    ASSERT_TRUE(mra.Decompose(CoefPair{re.data(), im.data()}, x.data(), J, nCoarse, 0));
    struct Window {
        int nActive, nFirst, nCount;
    };
    for (const Window& w : {Window{3, L / 2, 100}, Window{J, 0, L / 8}, Window{5, L - 700, 700}, Window{J, 0, L},
                            Window{1, 5, 3000}, Window{2, L / 3, L / 2}, Window{2, L - L / 4, L / 4}}) {
        SCOPED_TRACE(testing::Message() << "active " << w.nActive << " first " << w.nFirst << " count " << w.nCount);
        const WindowSpec win{.nLevel = J, .nCoarse = nCoarse, .nActive = w.nActive, .nFirst = w.nFirst,
                             .nCount = w.nCount};
        std::vector<double> wRe(L, 7.0), wIm(L, 7.0);
        ASSERT_TRUE(mra.DecomposeWindow(CoefPair{wRe.data(), wIm.data()}, x.data(), win));
        for (int j = 1; j <= w.nActive; ++j) {
            IndexSpan band;
            ASSERT_TRUE(mra.DetailWindow(win, j, band));
            const int n = L >> j;
            ASSERT_FALSE(band.Empty());
            EXPECT_EQ(std::memcmp(&wRe[n + band.lo], &re[n + band.lo], (band.hi - band.lo) * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(&wIm[n + band.lo], &im[n + band.lo], (band.hi - band.lo) * sizeof(double)), 0);
        }
    }
    }
}

// The fused synthesis (on AVX2 it stores a level's even and odd outputs
// interleaved, and the windowed one alternates its work arrays): a window's
// kept outputs are the bits of the whole synthesis of coefficients that are
// zero outside the window's bands.
TEST(RIFftAnalysis, FusedWindowedSynthesisGivesTheWholeSynthesisBits)
{
    const simd::FusedScope fast(true);
    const int nCoarse = 64, J = 9, L = nCoarse << J;
    CRISplineMra00 mra;
    ASSERT_TRUE(mra.Init(L));
    const std::vector<double> re = Signal(Kind::Noise, L, 21u), im = Signal(Kind::Noise, L, 22u);
    struct Window {
        int nActive, nFirst, nCount;
    };
    for (const Window& w : {Window{3, L / 2, 5000}, Window{J, 0, L}, Window{5, L - 3000, 3000}, Window{1, 7, 99}}) {
        SCOPED_TRACE(testing::Message() << "active " << w.nActive << " first " << w.nFirst << " count " << w.nCount);
        const WindowSpec win{.nLevel = J, .nCoarse = nCoarse, .nActive = w.nActive, .nFirst = w.nFirst,
                             .nCount = w.nCount};
        std::vector<double> zRe(L, 0.0), zIm(L, 0.0);
        for (int j = 1; j <= w.nActive; ++j) {
            IndexSpan band;
            ASSERT_TRUE(mra.DetailWindow(win, j, band));
            const int n = L >> j;
            for (int k = band.lo; k < band.hi; ++k) {
                zRe[n + k] = re[n + k];
                zIm[n + k] = im[n + k];
            }
        }
        std::vector<double> whole(L), part(L, 7.0);
        ASSERT_TRUE(mra.Reconstruct(whole.data(), CoefPair{zRe.data(), zIm.data()}, J, nCoarse, 0));
        std::vector<double> cRe = re, cIm = im;
        ASSERT_TRUE(mra.ReconstructWindow(part.data(), CoefPair{cRe.data(), cIm.data()}, win));
        EXPECT_EQ(std::memcmp(&part[w.nFirst], &whole[w.nFirst], w.nCount * sizeof(double)), 0);
    }
}

// The fold's vector path against its plain loop: the same bits, with both
// bands or one, and with the approximation written over its source.
TEST(RIFftAnalysis, FoldPathsGiveThePlainLoopsBits)
{
    std::mt19937 rng(11u);
    std::normal_distribution<double> nd(0.0, 1.0);
    const simd::Path saved = simd::Current();
    for (const int n : {2, 8, 1024}) {
        std::vector<double> src[2], T(8 * (n + 1));
        for (auto& v : src) {
            v.resize(2 * (n + 1));
            for (double& x : v)
                x = nd(rng);
        }
        for (double& x : T)
            x = nd(rng);
        struct Mode {
            bool bApprox, bDetail, bInPlace;
        };
        for (const Mode m : {Mode{true, true, false}, Mode{true, false, false}, Mode{false, true, false},
                             Mode{true, true, true}}) {
            std::vector<double> out[2][4];
            for (int p = 0; p < 2; ++p) {
                if (p == 1 && !simd::Use(simd::Best()))
                    continue;
                std::vector<double> s0 = src[0], s1 = src[1];
                std::vector<double> a0(2 * (n / 2 + 1), 5.0), a1 = a0, d0 = a0, d1 = a0;
                double* pa0 = m.bInPlace ? s0.data() : a0.data();
                double* pa1 = m.bInPlace ? s1.data() : a1.data();
                if (p == 0)
                    FoldLevelPlain(s0.data(), s1.data(), n, T.data(), m.bApprox ? pa0 : nullptr,
                                   m.bApprox ? pa1 : nullptr, 0.5, m.bDetail ? d0.data() : nullptr,
                                   m.bDetail ? d1.data() : nullptr, 0.25);
                else
                    FoldLevel(s0.data(), s1.data(), n, T.data(), m.bApprox ? pa0 : nullptr, m.bApprox ? pa1 : nullptr,
                              0.5, m.bDetail ? d0.data() : nullptr, m.bDetail ? d1.data() : nullptr, 0.25);
                out[p][0] = m.bInPlace ? std::vector<double>(s0.begin(), s0.begin() + a0.size()) : a0;
                out[p][1] = m.bInPlace ? std::vector<double>(s1.begin(), s1.begin() + a1.size()) : a1;
                out[p][2] = d0;
                out[p][3] = d1;
            }
            simd::Use(saved);
            if (out[1][0].empty())
                continue;
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(std::memcmp(out[0][b].data(), out[1][b].data(), out[0][b].size() * sizeof(double)), 0)
                    << "n " << n << " band " << b;
        }
    }
}

} // namespace
