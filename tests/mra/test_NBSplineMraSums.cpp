// The B-spline transform's sums, bit for bit: every output of Decompose and
// Reconstruct (plain and sampled) equals the plain loops of the engine's
// legend, written here with the spline's tap accessors and a modulo per
// term, for every order, for lengths where every window wraps and long ones
// with a wide interior.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "CNBSplineMra00.h"

namespace {

// Periodic read of a[base, base + period). C++ % keeps the dividend's sign, so a negative
// remainder is moved up by one period. For example, k = -1 with period 8 gives r = -1, then 7.
double At(const std::vector<double>& a, int k, int period, int base)
{
    int r = k % period;
    if (r < 0) r += period;
    return a[base + r];
}

// Reference analysis. When sampled, it first convolves the input circularly with the PhiInverse
// taps; otherwise it copies the input. Each level j then splits the first 2n = 2 * (L >> j)
// entries of W: low-pass to T[i], high-pass to T[n + i], taps centred on 2i. Only T's first n
// entries go back into W, so details written by earlier levels stay in T's upper part.
void PlainDecompose(const CNBSpline00& s, std::vector<double>& out, const std::vector<double>& in, int J, bool sampled)
{
    const int L = static_cast<int>(in.size());
    std::vector<double> W(L), T(L);
    for (int i = 0; i < L; ++i) {
        if (!sampled) {
            W[i] = in[i];
            continue;
        }
        double sum = 0.0;
        for (int k = s.GetPhiInverseMin(); k <= s.GetPhiInverseLimit(); ++k)
            sum += s.GetPhiInverse(k) * At(in, i - k, L, 0);
        W[i] = sum;
    }
    for (int j = 1; j <= J; ++j) {
        const int n = L >> j;
        for (int i = 0; i < n; ++i) {
            double lo = 0.0, hi = 0.0;
            // Tap limits are inclusive: output i reads W[2i + min] ... W[2i + limit], wrapped by
            // period 2n.
            for (int k = s.GetDecLowMin() + 2 * i; k <= s.GetDecLowLimit() + 2 * i; ++k)
                lo += s.GetDecLow(k - 2 * i) * At(W, k, 2 * n, 0);
            for (int k = s.GetDecHighMin() + 2 * i; k <= s.GetDecHighLimit() + 2 * i; ++k)
                hi += s.GetDecHigh(k - 2 * i) * At(W, k, 2 * n, 0);
            T[i] = lo;
            T[n + i] = hi;
        }
        for (int i = 0; i < n; ++i) W[i] = T[i];
    }
    out = T;
}

// Reference synthesis, from level J up to level 1. Level e = L >> j reads approximations at W[0,
// e) and details at W[e, 2e), base e. Each output i sums taps at i - 2m over coarse indices m, and
// the 2e results replace W's front. The PhiCentered taps are applied last when sampled.
void PlainReconstruct(const CNBSpline00& s, std::vector<double>& out, const std::vector<double>& in, int J,
                      bool sampled)
{
    const int L = static_cast<int>(in.size());
    std::vector<double> W = in, T(L);
    for (int j = J; j >= 1; --j) {
        const int e = L >> j;
        for (int i = 0; i < 2 * e; ++i) {
            const int f = i / 2;
            double lo = 0.0, hi = 0.0;
            for (int m = f - s.GetRecLowLimit() / 2 - 5; m <= f - s.GetRecLowMin() / 2 + 5; ++m)
                lo += s.GetRecLow(i - 2 * m) * At(W, m, e, 0);
            for (int m = f - s.GetRecHighLimit() / 2 - 5; m <= f - s.GetRecHighMin() / 2 + 5; ++m)
                hi += s.GetRecHigh(i - 2 * m) * At(W, m, e, e);
            T[i] = lo + hi;
        }
        for (int i = 0; i < 2 * e; ++i) W[i] = T[i];
    }
    out.assign(L, 0.0);
    for (int i = 0; i < L; ++i) {
        if (!sampled) {
            out[i] = W[i];
            continue;
        }
        double sum = 0.0;
        for (int k = s.GetPhiCenteredMin(); k <= s.GetPhiCenteredLimit(); ++k)
            sum += s.GetPhiCentered(k) * At(W, i - k, L, 0);
        out[i] = sum;
    }
}

TEST(NBSplineMraSums, EveryOutputIsThePlainSumBitForBit)
{
    struct Case {
        int levels, coarse;
    };
    // Pairs are (levels, coarse), with L = coarse << levels. Lengths 2 ... 48 are short enough
    // that every filter wraps; {5, 64} and {7, 16} give 2048 samples with a wide interior.
    const Case cases[] = {{1, 1}, {1, 3}, {3, 1}, {2, 5}, {4, 3}, {5, 64}, {7, 16}};
    for (int order = 2; order <= 7; ++order) {
        CNBSpline00 spline;
        ASSERT_TRUE(spline.SetOrder(order));
        for (const Case& c : cases) {
            const int L = c.coarse << c.levels;
            CNBSplineMra00 mra;
            ASSERT_TRUE(mra.Init(order, L));
            // Seed from order and length, so each combination has its own signal.
            std::mt19937 rng(static_cast<unsigned>(order * 1000 + L));
            std::normal_distribution<double> nd(0.0, 1.0);
            std::vector<double> x(L);
            for (double& v : x) v = nd(rng);
            for (int sampled = 0; sampled < 2; ++sampled) {
                SCOPED_TRACE(testing::Message() << "order " << order << " J " << c.levels << " L " << L
                                                << " sampled " << sampled);
                std::vector<double> got(L), want;
                ASSERT_TRUE(mra.Decompose(got.data(), x.data(), c.levels, c.coarse, sampled));
                PlainDecompose(spline, want, x, c.levels, sampled != 0);
                // Compared as 64-bit patterns, so 0.0 against -0.0 counts as a mismatch. ASSERT
                // stops at the first bad index.
                for (int i = 0; i < L; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << i;
                std::vector<double> back(L), wantBack;
                ASSERT_TRUE(mra.Reconstruct(back.data(), got.data(), c.levels, c.coarse, sampled));
                // The reference reconstructs from the engine's own coefficients got, so both sides
                // start from identical input.
                PlainReconstruct(spline, wantBack, got, c.levels, sampled != 0);
                for (int i = 0; i < L; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(wantBack[i])) << i;
            }
        }
    }
}

} // namespace
