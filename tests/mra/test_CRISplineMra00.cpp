#include "CRISplineMra00.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

int Mod(int k, int n)
{
    return ((k % n) + n) % n;
}

// A plain transcription of the transform: every sum over the full window with
// the filter banks' range-checked accessors and a modulo per index, running
// sum = term + running sum. The engine's fast loops must agree with it bit for
// bit.
class PlainTransform {
public:
    explicit PlainTransform(const CRISplineMra00& mra) : m_mra(mra)
    {
        EXPECT_TRUE(m_b4.SetOrder(4));
        EXPECT_TRUE(m_b3.SetOrder(3));
    }

    void Decompose(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& x, int J,
                   bool bSampled) const
    {
        const int L = static_cast<int>(x.size());
        re.assign(L, 0.0);
        im.assign(L, 0.0);
        for (int half = 0; half < 2; ++half) {
            const CBSpline00& S = half == 0 ? m_b4 : m_b3;
            std::vector<double>& out = half == 0 ? re : im;
            const int nPMin = half == 0 ? -31 : -37, nPMax = half == 0 ? 31 : 36;
            std::vector<double> t1(L), t2(L, 0.0);
            for (int i = 0; i < L; ++i) {
                double s = 0.0;
                for (int m = nPMin; m <= nPMax; ++m)
                    s = (half == 0 ? m_mra.GetPreRe(m) : m_mra.GetPreIm(m)) * x[Mod(i - m, L)] + s;
                t1[i] = s;
            }
            for (int j = 1; j <= J; ++j) {
                const int n = L >> j;
                for (int k = 0; k < n; ++k) {
                    double s = 0.0;
                    for (int m = S.GetDecLowMax(); m >= S.GetDecLowMin(); --m)
                        s = S.GetDecLow(m) * t1[Mod(2 * k - m, 2 * n)] + s;
                    t2[k] = s;
                }
                for (int k = 0; k < n; ++k) {
                    double s = 0.0;
                    for (int m = S.GetDecHighMax(); m >= S.GetDecHighMin(); --m)
                        s = S.GetDecHigh(m) * t1[Mod(2 * k - m, 2 * n)] + s;
                    t2[n + k] = s;
                }
                for (int k = 0; k < n; ++k)
                    t1[k] = t2[k];
            }
            const int n = L >> J;
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int m = S.GetPhiCenteredMin(); m <= S.GetPhiCenteredMax(); ++m)
                    s = S.GetPhiCentered(m) * t2[Mod(i - m, n)] + s;
                out[i] = bSampled ? s : t2[i];
            }
            for (int i = n; i < L; ++i)
                out[i] = t2[i];
        }
    }

    std::vector<double> Reconstruct(const std::vector<double>& re, const std::vector<double>& im, int J,
                                    bool bSampled) const
    {
        const int L = static_cast<int>(re.size());
        std::vector<double> y(L, 0.0);
        for (int half = 0; half < 2; ++half) {
            const CBSpline00& S = half == 0 ? m_b4 : m_b3;
            const std::vector<double>& in = half == 0 ? re : im;
            std::vector<double> t1(L), t2(L);
            const int n = L >> J;
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int m = S.GetPhiInverseMin(); m <= S.GetPhiInverseMax(); ++m)
                    s = S.GetPhiInverse(m) * in[Mod(i - m, n)] + s;
                t1[i] = bSampled ? s : in[i];
            }
            for (int i = n; i < L; ++i)
                t1[i] = in[i];
            for (int j = J; j >= 1; --j) {
                const int e = L >> j;
                for (int i = 0; i < 2 * e; ++i) {
                    const int h = i / 2;
                    double s = 0.0;
                    for (int k = h - S.GetRecLowMax() / 2 - 5; k <= h - S.GetRecLowMin() / 2 + 5; ++k)
                        s = S.GetRecLow(i - 2 * k) * t1[Mod(k, e)] + s;
                    for (int k = h - S.GetRecHighMax() / 2 - 5; k <= h - S.GetRecHighMin() / 2 + 5; ++k)
                        s = S.GetRecHigh(i - 2 * k) * t1[e + Mod(k, e)] + s;
                    t2[i] = s;
                }
                for (int i = 0; i < 2 * e; ++i)
                    t1[i] = t2[i];
            }
            for (int i = 0; i < L; ++i) {
                double s = 0.0;
                for (int m = S.GetPhiMin(); m <= S.GetPhiMax(); ++m)
                    s = S.GetPhi(m) * t1[Mod(i - m, L)] + s;
                y[i] = half == 0 ? s : s + y[i];
            }
        }
        return y;
    }

private:
    const CRISplineMra00& m_mra;
    CBSpline00 m_b4, m_b3;
};

// Deterministic pseudo-random samples in the range of 16-bit audio.
std::vector<double> Noise(int n, std::uint32_t nSeed)
{
    std::vector<double> v(n);
    for (double& x : v) {
        nSeed = nSeed * 1664525u + 1013904223u;
        x = static_cast<double>(static_cast<int>(nSeed >> 16) - 32768) + (nSeed & 0xff) / 256.0;
    }
    return v;
}

CoefPair Pair(std::vector<double>& re, std::vector<double>& im)
{
    return CoefPair{re.data(), im.data()};
}

class RISplineMra : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_mra.Init(16384)); }

    // Decompose then Reconstruct; returns the reconstruction.
    std::vector<double> RoundTrip(const std::vector<double>& x, int J, int bSampled)
    {
        const int L = static_cast<int>(x.size());
        std::vector<double> re(L), im(L), y(L);
        EXPECT_TRUE(m_mra.Decompose(Pair(re, im), x.data(), J, L >> J, bSampled));
        EXPECT_TRUE(m_mra.Reconstruct(y.data(), Pair(re, im), J, L >> J, bSampled));
        return y;
    }

    CRISplineMra00 m_mra;
};

} // namespace

TEST(CRISplineMra00Periodic, BringsTheIndexIntoThePeriod)
{
    const double a[] = {10, 11, 12, 13, 14, 15, 16, 17};
    const struct {
        int k, n, nOffset;
        double dExpected;
    } cases[] = {
        {0, 4, 0, 10}, {3, 4, 0, 13}, {4, 4, 0, 10}, {-1, 4, 0, 13}, {-9, 4, 0, 13},
        {11, 4, 0, 13}, {-37, 1, 0, 10}, {-5, 4, 4, 17}, {6, 4, 4, 16}, {INT_MIN, 3, 0, 11},
        {INT_MAX, 2, 0, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRISplineMra00::Periodic(a, c.k, c.n, c.nOffset), c.dExpected)
            << "k=" << c.k << " n=" << c.n << " offset=" << c.nOffset;
}

TEST(CRISplineMra00Prefilter, TablesAndTheirPairingWithPhi)
{
    CRISplineMra00 mra;
    EXPECT_EQ(mra.GetPreRe(0), 0.0);   // nothing before Init
    ASSERT_TRUE(mra.Init(16));

    // Moments sum v, sum k v, sum k^2 v from math.fsum over the published
    // decimal lists (mirror applied in that script).
    const struct {
        bool bRe;
        int nMin, nMax;
        double dSum0, dSum1, dSum2;
    } tables[] = {
        {true, -31, 31, 0.34618095894000001, 0, -0.11333280916399974},
        {false, -37, 36, 0.37080990346199999, -0.18540495173100005, -0.0022499169129998687},
    };
    for (const auto& t : tables) {
        auto get = [&](int k) { return t.bRe ? mra.GetPreRe(k) : mra.GetPreIm(k); };
        long double s0 = 0, s1 = 0, s2 = 0;
        for (int k = t.nMin; k <= t.nMax; ++k) {
            s0 += get(k);
            s1 += k * static_cast<long double>(get(k));
            s2 += static_cast<long double>(k) * k * get(k);
        }
        EXPECT_NEAR(static_cast<double>(s0), t.dSum0, 1e-13) << (t.bRe ? "PreRe" : "PreIm");
        EXPECT_NEAR(static_cast<double>(s1), t.dSum1, 1e-13) << (t.bRe ? "PreRe" : "PreIm");
        EXPECT_NEAR(static_cast<double>(s2), t.dSum2, 1e-13) << (t.bRe ? "PreRe" : "PreIm");
        EXPECT_EQ(get(t.nMin - 1), 0.0);
        EXPECT_EQ(get(t.nMax + 1), 0.0);
        EXPECT_EQ(get(-128), 0.0);
        EXPECT_EQ(get(1 << 20), 0.0);
    }
    EXPECT_EQ(mra.GetPreRe(-31), -3.5311e-8);
    EXPECT_EQ(mra.GetPreIm(-37), 1.28e-10);

    // PreRe * order-4 Phi + PreIm * order-3 Phi is the unit impulse.
    CBSpline00 b4, b3;
    ASSERT_TRUE(b4.SetOrder(4));
    ASSERT_TRUE(b3.SetOrder(3));
    for (int n = -45; n <= 45; ++n) {
        double s = 0.0;
        for (int m = -45; m <= 45; ++m)
            s += mra.GetPreRe(m) * b4.GetPhi(n - m) + mra.GetPreIm(m) * b3.GetPhi(n - m);
        EXPECT_NEAR(s, n == 0 ? 1.0 : 0.0, 4e-8) << "n=" << n;
    }
}

// The fast loops against the plain transcription, bit for bit, over sizes
// where the filters wrap the period many times (L = 2, 8, 10) and where they
// do not, with and without the sample conversion. Reconstruct is fed
// independent coefficients, not only its partner's output.
TEST_F(RISplineMra, AgreesBitForBitWithThePlainTransform)
{
    const struct {
        int nCoarse, J, bSampled;
    } cases[] = {
        {1, 1, 0}, {1, 3, 0}, {1, 3, 1}, {5, 1, 1}, {3, 4, 0}, {3, 4, 1}, {16, 7, 0}, {16, 7, 1}, {1, 14, 1},
    };
    const PlainTransform plain(m_mra);
    std::uint32_t nSeed = 1;
    for (const auto& c : cases) {
        const int L = c.nCoarse << c.J;
        SCOPED_TRACE(testing::Message() << "L=" << L << " J=" << c.J << " bSampled=" << c.bSampled);
        const std::vector<double> x = Noise(L, nSeed++);
        std::vector<double> re(L), im(L), wantRe, wantIm;
        ASSERT_TRUE(m_mra.Decompose(Pair(re, im), x.data(), c.J, c.nCoarse, c.bSampled));
        plain.Decompose(wantRe, wantIm, x, c.J, c.bSampled != 0);
        for (int i = 0; i < L; ++i) {
            ASSERT_EQ(re[i], wantRe[i]) << "re i=" << i;
            ASSERT_EQ(im[i], wantIm[i]) << "im i=" << i;
        }

        std::vector<double> cRe = Noise(L, nSeed++), cIm = Noise(L, nSeed++), y(L);
        ASSERT_TRUE(m_mra.Reconstruct(y.data(), Pair(cRe, cIm), c.J, c.nCoarse, c.bSampled));
        const std::vector<double> want = plain.Reconstruct(cRe, cIm, c.J, c.bSampled != 0);
        for (int i = 0; i < L; ++i)
            ASSERT_EQ(y[i], want[i]) << "y i=" << i;
    }
}

TEST_F(RISplineMra, ConstantSignal)
{
    const int L = 2048, J = 7, n = L >> J;
    const std::vector<double> x(L, 1.0);
    std::vector<double> re(L), im(L), y(L);
    ASSERT_TRUE(m_mra.Decompose(Pair(re, im), x.data(), J, n, 0));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(re[i], 3.918583807, 5e-10) << i;
        EXPECT_NEAR(im[i], 4.195276068, 5e-10) << i;
    }
    for (int i = n; i < L; ++i) {
        EXPECT_LT(std::fabs(re[i]), 1e-11) << i;
        EXPECT_LT(std::fabs(im[i]), 1e-11) << i;
    }
    ASSERT_TRUE(m_mra.Reconstruct(y.data(), Pair(re, im), J, n, 0));
    for (int i = 0; i < L; ++i)
        EXPECT_NEAR(y[i], 1.000259267, 5e-10) << i;
}

TEST_F(RISplineMra, ImpulseRoundTrip)
{
    for (int bSampled : {0, 1}) {
        for (int p : {0, 1, 1000, 2047}) {
            std::vector<double> x(2048, 0.0);
            x[p] = 1.0;
            const std::vector<double> y = RoundTrip(x, 7, bSampled);
            double dWorst = 0.0, dTotal = 0.0;
            for (int i = 0; i < 2048; ++i) {
                const double d = std::fabs(y[i] - x[i]);
                dWorst = std::max(dWorst, d);
                dTotal += d;
            }
            EXPECT_LE(dWorst, 2e-5) << "bSampled=" << bSampled << " p=" << p;
            EXPECT_LT(dTotal, 4.5e-4) << "bSampled=" << bSampled << " p=" << p;
        }
    }
}

TEST_F(RISplineMra, ShortSignalRoundTrip)
{
    // L = 8, J = 3: the coarse level has one coefficient and every filter
    // wraps the period several times.
    for (int bSampled : {0, 1}) {
        std::vector<double> x(8, 0.0);
        x[0] = 1.0;
        const std::vector<double> y = RoundTrip(x, 3, bSampled);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(y[i], x[i], 3e-5) << "bSampled=" << bSampled << " i=" << i;
    }
}

// Refused requests return false and touch no array, inputs included.
TEST(CRISplineMra00Refusal, RefusesWithoutTouchingAnything)
{
    const int kSize = 64;
    const struct {
        const char* szWhy;
        int nInit;   // 0: no Init; -1: a failed Init
        int nLevel, nCoarse;
    } cases[] = {
        {"level 0", 16384, 0, 8},
        {"level 17", 16384, 17, 1},
        {"negative level", 16384, -1, 8},
        {"level 32", 16384, 32, 1},
        {"length 32768 above 16384", 16384, 7, 256},
        {"length one above the Init length", 48, 4, 4},
        {"2^31 would wrap in 32 bits", 16384, 16, 1 << 15},
        {"2^32 would wrap to 0 in 32 bits", 16384, 16, 1 << 16},
        {"largest coarse length", 16384, 16, INT_MAX},
        {"no Init", 0, 3, 1},
        {"failed Init", -1, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        CRISplineMra00 mra;
        if (c.nInit > 0) {
            ASSERT_TRUE(mra.Init(c.nInit));
        } else if (c.nInit < 0) {
            ASSERT_FALSE(mra.Init(-1));
        }
        std::vector<double> x = Noise(kSize, 7), re(kSize, 3.5), im(kSize, -4.5), y(kSize, 9.25);
        const std::vector<double> x0 = x, re0 = re, im0 = im, y0 = y;
        EXPECT_FALSE(mra.Decompose(Pair(re, im), x.data(), c.nLevel, c.nCoarse, 0));
        EXPECT_FALSE(mra.Reconstruct(y.data(), Pair(re, im), c.nLevel, c.nCoarse, 1));
        EXPECT_EQ(x, x0);
        EXPECT_EQ(re, re0);
        EXPECT_EQ(im, im0);
        EXPECT_EQ(y, y0);
    }
}

TEST_F(RISplineMra, EmptyRequestSucceedsAndWritesNothing)
{
    std::vector<double> x = Noise(16, 3), re(16, 3.5), im(16, -4.5), y(16, 9.25);
    const std::vector<double> re0 = re, im0 = im, y0 = y;
    for (int nCoarse : {0, -1, INT_MIN}) {
        EXPECT_TRUE(m_mra.Decompose(Pair(re, im), x.data(), 3, nCoarse, 0)) << nCoarse;
        EXPECT_TRUE(m_mra.Reconstruct(y.data(), Pair(re, im), 3, nCoarse, 0)) << nCoarse;
    }
    EXPECT_EQ(re, re0);
    EXPECT_EQ(im, im0);
    EXPECT_EQ(y, y0);
}

TEST_F(RISplineMra, WritesOnlyTheFirstLValuesAndKeepsItsInputs)
{
    const int L = 48, kGuard = 16;
    const std::vector<double> x0 = Noise(L + kGuard, 11);
    std::vector<double> x = x0, re(L + kGuard, 3.5), im(L + kGuard, -4.5), y(L + kGuard, 9.25);
    ASSERT_TRUE(m_mra.Decompose(Pair(re, im), x.data(), 4, 3, 1));
    EXPECT_EQ(x, x0);
    const std::vector<double> re1 = re, im1 = im;
    ASSERT_TRUE(m_mra.Reconstruct(y.data(), Pair(re, im), 4, 3, 1));
    EXPECT_EQ(re, re1);
    EXPECT_EQ(im, im1);
    for (int i = L; i < L + kGuard; ++i) {
        EXPECT_EQ(re[i], 3.5) << i;
        EXPECT_EQ(im[i], -4.5) << i;
        EXPECT_EQ(y[i], 9.25) << i;
    }
    for (int i = 0; i < L; ++i)
        EXPECT_NEAR(y[i], x[i], 4.5e-4 * 32768) << i;
}

TEST(CRISplineMra00Init, EachInitReplacesThePrevious)
{
    const std::vector<double> x = Noise(2048, 5);
    std::vector<double> re1(2048), im1(2048), re2(2048), im2(2048);
    CRISplineMra00 mra;
    ASSERT_TRUE(mra.Init(4096));
    ASSERT_TRUE(mra.Decompose(Pair(re1, im1), x.data(), 7, 16, 0));

    ASSERT_TRUE(mra.Init(1024));
    EXPECT_FALSE(mra.Decompose(Pair(re2, im2), x.data(), 7, 16, 0));
    for (int nBad : {-5, INT_MAX}) {
        ASSERT_FALSE(mra.Init(nBad)) << nBad;
        EXPECT_FALSE(mra.Decompose(Pair(re2, im2), x.data(), 3, 1, 0)) << nBad;
    }

    ASSERT_TRUE(mra.Init(2048));
    ASSERT_TRUE(mra.Decompose(Pair(re2, im2), x.data(), 7, 16, 0));
    EXPECT_EQ(re1, re2);
    EXPECT_EQ(im1, im2);
}
