// COrthoMra00: the periodic orthogonal MRA.
//
// - a hand-worked impulse table (T = 8) from the published order-3 taps;
// - bit-for-bit agreement with plain loops written straight from the
//   transform's formulas (accessor taps, repeated-add periodic index, the
//   wide synthesis windows), which pins down indexing, wrap-around and the
//   summation order of the fast path;
// - round trips, energy, a constant signal, refusals, in-place use, guards;
// - an outside check against PyWavelets (PywtDb3Reference.inc, made once by
//   tools/gen_pywt_reference.py).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "COrthoMra00.h"
#include "COrthoWavelet00.h"
#include "TestNoise.h"

namespace {

#include "PywtDb3Reference.inc"

// Pre-filled into outputs so that any entry a transform writes, or a refusal fails to leave alone,
// shows up in an exact comparison.
const double kGuard = -777.0;
// The published order-3 taps; the impulse table below gives each expected output as one of these
// or its negative.
const double c0 = 0.33267055295, c1 = 0.806891509311, c2 = 0.459877502118;
const double c3 = -0.13501102001, c4 = -0.085441273882, c5 = 0.035226291882;

using mt::Noise;

// Returns the largest absolute difference over the first n entries; for n = 0 it returns 0.
double MaxDiff(const std::vector<double>& a, const std::vector<double>& b, size_t n)
{
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i)
        worst = std::fmax(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// --- plain loops -----------------------------------------------------------

double Periodic(const std::vector<double>& buf, long long k, long long P, long long base)
{
    // Repeated add or subtract rather than %, so negative k wraps too: k = -3 with P = 4 reads
    // buf[base + 1]. The base lets reconstruction read the detail half with the same period.
    while (k < 0)
        k += P;
    while (k >= P)
        k -= P;
    return buf[base + k];
}

// At level i only the first 2n entries (n = T >> i) are filtered: low-pass results go to temp[0,
// n) and high-pass results to temp[n, 2n). Later entries keep the details of earlier levels. The
// form s = term + s fixes the summation order that the fast path must match bit for bit.
std::vector<double> PlainDecompose(const COrthoWavelet00& w, std::vector<double> work, int J)
{
    // The input vector is taken by value, so the caller's vector is not changed.
    const long long T = static_cast<long long>(work.size());
    std::vector<double> temp(work.size());
    for (int i = 1; i <= J; ++i) {
        // For example, T = 64 at i = 3 gives n = 8 outputs per band from the first 16 entries.
        const long long n = T >> i;
        for (long long j = 0; j < n; ++j) {
            double s = 0.0;
            // The range of k makes 2j - k run over the whole analysis support. For kind 1 that
            // support is [-5, 0], so k runs from 2j to 2j + 5 and wraps in period 2n.
            for (long long k = 2 * j - w.GetDecLowEnd(); k <= 2 * j - w.GetDecLowStart(); ++k)
                s = Periodic(work, k, 2 * n, 0) * w.GetDecLow(static_cast<int>(2 * j - k)) + s;
            temp[j] = s;
            s = 0.0;
            for (long long k = 2 * j - w.GetDecHighEnd(); k <= 2 * j - w.GetDecHighStart(); ++k)
                s = Periodic(work, k, 2 * n, 0) * w.GetDecHigh(static_cast<int>(2 * j - k)) + s;
            temp[n + j] = s;
        }
        // Only the 2n entries just computed are copied back; the rest of temp holds stale values.
        for (long long k = 0; k < 2 * n; ++k)
            work[k] = temp[k];
    }
    return work;
}

// Runs from the coarsest level J back to 1. At each level, the f approximation entries in work[0,
// f) and the f details in work[f, 2f) give 2f samples.
std::vector<double> PlainReconstruct(const COrthoWavelet00& w, std::vector<double> work, int J)
{
    const long long T = static_cast<long long>(work.size());
    std::vector<double> temp(work.size());
    for (int level = J; level >= 1; --level) {
        const long long f = T >> level;
        for (long long i = 0; i < 2 * f; ++i) {
            const long long q = i / 2;
            double s = 0.0;
            // The window reaches 5 past each halved support end. Taps outside the support read as
            // zero, so the margin only widens the window past the truncation of the integer
            // halving.
            for (long long j = q - w.GetRecLowEnd() / 2 - 5; j <= q - w.GetRecLowStart() / 2 + 5; ++j)
                s = w.GetRecLow(static_cast<int>(i - 2 * j)) * Periodic(work, j, f, 0) + s;
            // A base of f makes Periodic read the detail half work[f, 2f) with period f.
            for (long long j = q - w.GetRecHighEnd() / 2 - 5; j <= q - w.GetRecHighStart() / 2 + 5; ++j)
                s = w.GetRecHigh(static_cast<int>(i - 2 * j)) * Periodic(work, j, f, f) + s;
            temp[i] = s;
        }
        for (long long k = 0; k < 2 * f; ++k)
            work[k] = temp[k];
    }
    return work;
}

// --- tests -----------------------------------------------------------------

TEST(COrthoMra00, ImpulseResponsesOfOneLevel)
{
    // A longer filter and length first: a new Init must replace its taps,
    // paddings and buffers.
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(22, 4096));
    ASSERT_TRUE(mra.Init(1, 8));
    EXPECT_EQ(mra.GetKind(), 1);
    EXPECT_EQ(mra.GetMaxLength(), 8);
    // Each case gives a direction, where the single 1 sits, and the 8 outputs expected for one
    // level with coarse length 4, so T = 8.
    struct Case {
        bool decompose;
        int one;
        double expect[8];
    } cases[] = {
        {true, 0, {c0, 0, c4, c2, -c1, -c3, -c5, 0}},
        {true, 1, {c1, 0, c5, c3, c0, c2, c4, 0}},
        {false, 0, {c0, c1, c2, c3, c4, c5, 0, 0}},
        {false, 4, {-c1, c0, 0, 0, -c5, c4, -c3, c2}},
    };
    for (const Case& c : cases) {
        std::vector<double> in(8, 0.0), out(8, kGuard);
        in[c.one] = 1.0;
        // Trace for decomposing an impulse at 0, approximation j = 2: k = 8 wraps to 0 and takes
        // tap 2j - k = -4, which is c(4). That is why expect[2] is c4.
        ASSERT_TRUE(c.decompose ? mra.Decompose(out.data(), in.data(), 1, 4, 0)
                                : mra.Reconstruct(out.data(), in.data(), 1, 4, 0));
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(out[i], c.expect[i], 1e-15)
                << (c.decompose ? "decompose" : "reconstruct") << " of impulse at " << c.one << ", index " << i;
    }
}

// T is coarse << level; for example {1, 7, 16} gives 2048.
struct Shape {
    int kind, level, coarse;
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << "kind " << s.kind << ", J " << s.level << ", a " << s.coarse;
}

class MatchesPlainLoops : public ::testing::TestWithParam<Shape> {};

TEST_P(MatchesPlainLoops, BitForBit)
{
    const Shape s = GetParam();
    const int T = s.coarse << s.level;
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(s.kind, T));
    const COrthoWavelet00& w = *mra.GetWavelet();
    // The seed depends on kind and T, so the cases use different data.
    const auto x = Noise(T, 31u * s.kind + T);

    std::vector<double> coef(T), back(T);
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), s.level, s.coarse, 0));
    const auto refCoef = PlainDecompose(w, x, s.level);
    for (int i = 0; i < T; ++i)
        ASSERT_EQ(coef[i], refCoef[i]) << "decompose, index " << i;

    // Reconstruction is compared with the plain loops run on the same coefficients, not with x, so
    // the filters' non-orthonormality does not enter.
    ASSERT_TRUE(mra.Reconstruct(back.data(), coef.data(), s.level, s.coarse, 0));
    const auto refBack = PlainReconstruct(w, coef, s.level);
    for (int i = 0; i < T; ++i)
        ASSERT_EQ(back[i], refBack[i]) << "reconstruct, index " << i;
}

// Long filters on short periods wrap several times; odd first positions
// (14, 19) and the longest filters (21, 22) move the polyphase split.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MatchesPlainLoops,
    ::testing::Values(Shape{1, 7, 16}, Shape{1, 3, 1}, Shape{1, 4, 3}, Shape{0, 5, 5}, Shape{8, 6, 3},
                      Shape{9, 4, 4}, Shape{13, 5, 1}, Shape{14, 5, 2}, Shape{17, 3, 9}, Shape{19, 4, 6},
                      Shape{21, 6, 2}, Shape{22, 3, 1}, Shape{22, 8, 5}),
    [](const auto& info) {
        // Builds a readable test name such as Kind1_J7_a16.
        return "Kind" + std::to_string(info.param.kind) + "_J" + std::to_string(info.param.level) + "_a" +
               std::to_string(info.param.coarse);
    });

// Kind plus the largest absolute round-trip error it is allowed.
struct RoundTrip {
    int kind;
    double tol;
};

void PrintTo(const RoundTrip& r, std::ostream* os)
{
    *os << "kind " << r.kind;
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, ReconstructUndoesDecompose)
{
    const RoundTrip r = GetParam();
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(r.kind, 2048));
    const auto x = Noise(2048, 5u + r.kind);
    std::vector<double> coef(2048), back(2048);
    // 7 levels with coarse length 16: 16 << 7 = 2048.
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 7, 16, 0));
    ASSERT_TRUE(mra.Reconstruct(back.data(), coef.data(), 7, 16, 0));
    EXPECT_LT(MaxDiff(back, x, 2048), r.tol) << "kind " << r.kind;
}

// 2e-11 for the workbench's filter; the truncated Battle-Lemarie filters are
// only nearly orthonormal.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrips,
                         ::testing::Values(RoundTrip{1, 2e-11}, RoundTrip{0, 5e-10}, RoundTrip{8, 5e-10},
                                           RoundTrip{9, 5e-10}, RoundTrip{13, 5e-10}, RoundTrip{14, 5e-10},
                                           RoundTrip{20, 5e-10}, RoundTrip{21, 2e-6}, RoundTrip{22, 5e-5},
                                           RoundTrip{23, 5e-10}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST(COrthoMra00, KeepsEnergyAndMapsAConstantToItsLevelGain)
{
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(1, 2048));
    const auto x = Noise(2048, 77);
    std::vector<double> coef(2048);
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 7, 16, 0));
    // Sums are taken in long double to keep their rounding small beside the 1e-11 tolerance.
    long double ex = 0, ec = 0;
    for (int i = 0; i < 2048; ++i) {
        ex += static_cast<long double>(x[i]) * x[i];
        ec += static_cast<long double>(coef[i]) * coef[i];
    }
    EXPECT_NEAR(static_cast<double>(ec / ex), 1.0, 1e-11);

    // Each level multiplies a constant by the tap sum; the published taps sum
    // to sqrt 2 - 4.1e-12, so 7 levels give 11.313708498755 (numpy), not
    // 2^3.5 = 11.3137084989848.
    const std::vector<double> ones(2048, 1.0);
    ASSERT_TRUE(mra.Decompose(coef.data(), ones.data(), 7, 16, 0));
    // The first 16 entries are the coarsest approximation. Every other entry is a detail and must
    // vanish for a constant.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(coef[i], 11.313708498755, 1e-9) << i;
    for (int i = 16; i < 2048; ++i)
        ASSERT_NEAR(coef[i], 0.0, 3e-11) << i;
}

TEST(COrthoMra00, CoarsestPeriodOfTwoAndZeroLevels)
{
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(1, 128));
    const auto x = Noise(128, 3);
    std::vector<double> coef(128), back(128);
    // Coarse length 1 with 7 levels gives T = 128, so the last level filters a period of 2 with 6
    // taps, wrapping the filter several times.
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 7, 1, 0));
    ASSERT_TRUE(mra.Reconstruct(back.data(), coef.data(), 7, 1, 0));
    EXPECT_LT(MaxDiff(back, x, 128), 2e-11);  // as for longer periods

    // J = 0 copies.
    std::vector<double> out(128, kGuard);
    // With J = 0 and coarse 128 the output must equal the input exactly, and no guard value may
    // remain.
    ASSERT_TRUE(mra.Decompose(out.data(), x.data(), 0, 128, 0));
    EXPECT_EQ(out, x);
    std::fill(out.begin(), out.end(), kGuard);
    ASSERT_TRUE(mra.Reconstruct(out.data(), x.data(), 0, 128, 0));
    EXPECT_EQ(out, x);
}

TEST(COrthoMra00, RefusalsLeaveTheOutputUntouched)
{
    COrthoMra00 mra;
    const auto x = Noise(64, 9);
    // The copy records the guard-filled state; every refusal must leave out equal to it.
    std::vector<double> out(64, kGuard);
    const std::vector<double> untouched = out;

    // No Init yet.
    EXPECT_FALSE(mra.Decompose(out.data(), x.data(), 1, 2, 0));
    EXPECT_FALSE(mra.Reconstruct(out.data(), x.data(), 1, 2, 0));

    ASSERT_TRUE(mra.Init(1, 32));
    struct Bad {
        int level, coarse;
    } bad[] = {{-1, 1}, {33, 1}, {0, 33}, {5, 2}, {1, 17}, {32, 1}, {32, INT_MAX}, {INT_MIN, 1}, {INT_MAX, 1}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(mra.Decompose(out.data(), x.data(), b.level, b.coarse, 0)) << b.level << " " << b.coarse;
        // Flag 1 here checks that the refusal does not depend on the flag.
        EXPECT_FALSE(mra.Reconstruct(out.data(), x.data(), b.level, b.coarse, 1)) << b.level << " " << b.coarse;
        ASSERT_EQ(out, untouched);
    }
    // A refused call still records its level: the last bad entry passed INT_MAX.
    EXPECT_EQ(mra.GetLevels(), INT_MAX);
    mra.Decompose(out.data(), x.data(), 32, INT_MAX, 0);
    // The total is kept as a 64-bit product, so INT_MAX << 32 is stored without overflow.
    EXPECT_EQ(mra.GetTotal(), static_cast<int64_t>(INT_MAX) << 32);  // recorded exactly

    // Empty transforms: true, nothing written.
    for (int coarse : {0, -1, INT_MIN}) {
        EXPECT_TRUE(mra.Decompose(out.data(), x.data(), 32, coarse, 1));
        EXPECT_TRUE(mra.Reconstruct(out.data(), x.data(), 3, coarse, 1));
    }
    ASSERT_EQ(out, untouched);

    // Exactly the maximum length is accepted.
    EXPECT_TRUE(mra.Decompose(out.data(), x.data(), 5, 1, 0));
    EXPECT_TRUE(mra.Reconstruct(out.data(), x.data(), 4, 2, 0));

    // A failed Init leaves the transforms refusing.
    EXPECT_FALSE(mra.Init(1, -1));
    EXPECT_FALSE(mra.Decompose(out.data(), x.data(), 0, 0, 0));
}

TEST(COrthoMra00, WritesOnlyTAndWorksInPlace)
{
    COrthoMra00 mra;
    // Init allows 512, but the transforms use T = 16 << 4 = 256. The buffers hold 4 guard entries
    // past T.
    ASSERT_TRUE(mra.Init(14, 512));
    const auto x = Noise(256, 4);
    for (int flag : {0, 1}) {
        std::vector<double> coef(260, kGuard);
        ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 4, 16, flag));
        std::vector<double> back(260, kGuard);
        ASSERT_TRUE(mra.Reconstruct(back.data(), coef.data(), 4, 16, flag));
        for (int i = 256; i < 260; ++i) {
            EXPECT_EQ(coef[i], kGuard);
            EXPECT_EQ(back[i], kGuard);
        }

        std::vector<double> inPlace(x);
        inPlace.resize(260, kGuard);
        // The same pointer for input and output must give the same result as separate buffers. The
        // comparison also covers the guard tail.
        ASSERT_TRUE(mra.Decompose(inPlace.data(), inPlace.data(), 4, 16, flag));
        EXPECT_EQ(inPlace, coef) << "flag " << flag;
        ASSERT_TRUE(mra.Reconstruct(inPlace.data(), inPlace.data(), 4, 16, flag));
        EXPECT_EQ(inPlace, back) << "flag " << flag;
    }
}

TEST(COrthoMra00, SampledRoundTripGoesThroughTheInterpolation)
{
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(1, 2048));
    // For kind 1, phi at the integers has 6 entries, starting at position 0.
    EXPECT_EQ(mra.GetPhiLength(), 6);
    EXPECT_EQ(mra.GetPhiOrigin(), 0);
    const double phi[6] = {0.0, 1.28633506945, -0.38583696107, 0.09526754600, 0.00423434562, 0.0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(mra.GetPhiInt()[i], phi[i], 5e-12) << i;

    const auto x = Noise(2048, 12);
    std::vector<double> coef(2048), plain(2048), back(2048);
    // Flag 1 must give coefficients that differ from flag 0 by more than 1e-3.
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 7, 16, 1));
    ASSERT_TRUE(mra.Decompose(plain.data(), x.data(), 7, 16, 0));
    EXPECT_GT(MaxDiff(coef, plain, 2048), 1e-3);  // the conversion did happen
    ASSERT_TRUE(mra.Reconstruct(back.data(), coef.data(), 7, 16, 1));
    // The interpolation's block error (typically 2e-5 to 4e-5 for kind 1).
    EXPECT_LT(MaxDiff(back, x, 2048), 1e-4);
}

TEST(COrthoMra00, FilterStartingBeforeZeroKeepsItsPhiOrigin)
{
    COrthoMra00 mra;
    // Kind 9's filter starts at -2. With origin 2, entry i of GetPhiInt is phi at i - 2.
    ASSERT_TRUE(mra.Init(9, 64));
    EXPECT_EQ(mra.GetPhiOrigin(), 2);
    EXPECT_EQ(mra.GetPhiLength(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mra.GetPhiInt()[i], mra.GetWavelet()->GetPhi(0, i - 2));
    EXPECT_EQ(mra.GetPhiInt()[5], 0.0);
}

// PyWavelets puts the order-3 filter two samples later and the wavelet with
// the other sign: on roll(x, 2) its approximation is ours rotated right by
// two places and its details are minus ours. The published taps differ from
// PyWavelets' by up to 3.7e-12, hence the tolerance.
void CompareWithPywt(const double* x, const double* pywt, int T, int J)
{
    COrthoMra00 mra;
    ASSERT_TRUE(mra.Init(1, T));
    std::vector<double> coef(T);
    // The coarse length is T >> J: 8 for T = 64, J = 3, and 1 for T = 32, J = 5.
    ASSERT_TRUE(mra.Decompose(coef.data(), x, J, T >> J, 0));
    const int a = T >> J;
    // The index shift realises the right rotation by two: with a = 8, j = 7 compares with pywt[1].
    for (int j = 0; j < a; ++j)
        EXPECT_NEAR(coef[j], pywt[(j + 2) % a], 5e-11) << "approximation " << j;
    // Details carry the opposite wavelet sign, hence the negation.
    for (int i = a; i < T; ++i)
        EXPECT_NEAR(coef[i], -pywt[i], 5e-11) << "detail index " << i;
}

TEST(COrthoMra00, AgreesWithPyWaveletsPeriodization)
{
    // Both signal and coefficient tables come from the included reference file.
    CompareWithPywt(kPywtSignal_T64_J3, kPywtCoef_T64_J3, 64, 3);
    CompareWithPywt(kPywtSignal_T32_J5, kPywtCoef_T32_J5, 32, 5);
}

}  // namespace
