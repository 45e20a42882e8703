// Cancel inside one transform: the engines ask their probe at least once
// per chunk of outputs, stop at the first yes without asking again, and
// return false; a probe that never says yes changes no output bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CNBSplineMra00.h"
#include "COrthoMra00.h"
#include "CRISplineMra00.h"
#include "CancelProbe.h"

namespace {

// Says cancel from its nCancelAt-th question on (0: never), counting them.
class CountingProbe : public CancelProbe {
public:
    explicit CountingProbe(long nCancelAt) : m_nCancelAt(nCancelAt) {}
    bool Cancelled() override
    {
        ++nAsked;
        return m_nCancelAt > 0 && nAsked >= m_nCancelAt;
    }
    long nAsked = 0;

private:
    long m_nCancelAt;
};

std::vector<double> Noise(int n, std::uint32_t nSeed)
{
    std::vector<double> v(n);
    for (double& d : v) {
        nSeed = nSeed * 1664525u + 1013904223u;
        d = (static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5) * 2.0;
    }
    return v;
}

constexpr int kLevels = 5;
constexpr int kCoarse = 1 << 13;
constexpr int kLength = kCoarse << kLevels;   // 2^18: eight chunks
constexpr double kMark = 777.0;

long Chunks(long n)
{
    return (n + CancelProbe::kChunk - 1) / CancelProbe::kChunk;
}

// The fewest questions each call must ask: one per chunk of every run of
// outputs it computes, counted from the transforms' structure.
// RI (per half): the prefilter, then per level both bands; the synthesis
// per level both output parities, then the final filter.
long RiDecomposeChunks()
{
    long n = Chunks(kLength);
    for (int j = 1; j <= kLevels; ++j)
        n += 2 * Chunks(kLength >> j);
    return 2 * n;
}
long RiReconstructChunks()
{
    long n = Chunks(kLength);
    for (int j = 1; j <= kLevels; ++j)
        n += 2 * Chunks(kLength >> j);
    return 2 * n;
}
// Orthogonal: one run of both bands per level (B-spline synthesis: the
// same count, one run over the band per level).
long OrthoChunks()
{
    long n = 0;
    for (int j = 1; j <= kLevels; ++j)
        n += Chunks(kLength >> j);
    return n;
}

// B-spline: per level both bands of the analysis, and the synthesis's run
// over the band.
long SplineDecomposeChunks()
{
    long n = 0;
    for (int j = 1; j <= kLevels; ++j)
        n += 2 * Chunks(kLength >> j);
    return n;
}

const WindowSpec kWindow{.nLevel = kLevels, .nCoarse = kCoarse, .nActive = 3, .nFirst = 1000, .nCount = 200000};

struct Call {
    const char* name;
    long nMinAsked;   // 0: only the window's share, not counted here
    // Runs one transform; out is the array it writes.
    std::function<bool(CancelProbe*, std::vector<double>& out)> run;
};

std::vector<Call> Calls(CRISplineMra00& ri, COrthoMra00& ortho, CNBSplineMra00& spline,
                        const std::vector<double>& x, const std::vector<double>& coef)
{
    return {
        {"spline decompose", SplineDecomposeChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             spline.SetCancelProbe(p);
             return spline.Decompose(out.data(), x.data(), kLevels, kCoarse, 0);
         }},
        {"spline reconstruct", OrthoChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             spline.SetCancelProbe(p);
             return spline.Reconstruct(out.data(), coef.data(), kLevels, kCoarse, 0);
         }},
        {"ri decompose", RiDecomposeChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             ri.SetCancelProbe(p);
             std::vector<double> im(kLength, kMark);
             return ri.Decompose({out.data(), im.data()}, x.data(), kLevels, kCoarse, 0);
         }},
        {"ri reconstruct", RiReconstructChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             ri.SetCancelProbe(p);
             std::vector<double> im = coef;
             return ri.Reconstruct(out.data(), {const_cast<double*>(coef.data()), im.data()}, kLevels, kCoarse, 0);
         }},
        {"ri reconstruct window", 0,
         [&](CancelProbe* p, std::vector<double>& out) {
             ri.SetCancelProbe(p);
             std::vector<double> re = coef, im = coef;
             return ri.ReconstructWindow(out.data(), {re.data(), im.data()}, kWindow);
         }},
        {"ortho decompose", OrthoChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             ortho.SetCancelProbe(p);
             return ortho.Decompose(out.data(), x.data(), kLevels, kCoarse, 0);
         }},
        {"ortho reconstruct", OrthoChunks(),
         [&](CancelProbe* p, std::vector<double>& out) {
             ortho.SetCancelProbe(p);
             return ortho.Reconstruct(out.data(), coef.data(), kLevels, kCoarse, 0);
         }},
        {"ortho decompose window", 0,
         [&](CancelProbe* p, std::vector<double>& out) {
             ortho.SetCancelProbe(p);
             return ortho.DecomposeWindow(out.data(), x.data(), kWindow);
         }},
    };
}

TEST(EngineCancel, AsksEveryChunkStopsAtTheFirstYesAndOtherwiseChangesNothing)
{
    CRISplineMra00 ri;
    COrthoMra00 ortho;
    ASSERT_TRUE(ri.Init(kLength));
    CNBSplineMra00 spline;
    ASSERT_TRUE(ortho.Init(1, kLength));   // Daubechies, 6 taps
    ASSERT_TRUE(spline.Init(3, kLength));
    const std::vector<double> x = Noise(kLength, 5), coef = Noise(kLength, 9);
    for (const Call& c : Calls(ri, ortho, spline, x, coef)) {
        SCOPED_TRACE(c.name);
        std::vector<double> plain(kLength, kMark);
        ASSERT_TRUE(c.run(nullptr, plain));

        CountingProbe never(0);
        std::vector<double> asked(kLength, kMark);
        ASSERT_TRUE(c.run(&never, asked));
        EXPECT_EQ(std::memcmp(plain.data(), asked.data(), sizeof(double) * kLength), 0);
        EXPECT_GE(never.nAsked, c.nMinAsked);
        EXPECT_GE(never.nAsked, 2);

        // A cancel at the first, a middle and the last question: false at
        // once, and no question after the yes.
        for (long k : {1L, never.nAsked / 2, never.nAsked}) {
            CountingProbe probe(k);
            std::vector<double> out(kLength, kMark);
            EXPECT_FALSE(c.run(&probe, out)) << "cancel at " << k;
            EXPECT_EQ(probe.nAsked, k);
            if (k == 1) {
                bool untouched = true;
                for (double v : out) untouched = untouched && v == kMark;
                EXPECT_TRUE(untouched) << "a cancel before any work writes nothing";
            }
        }
        // The probe is per call: the next call without a cancel runs.
        std::vector<double> again(kLength, kMark);
        ASSERT_TRUE(c.run(&never, again));
        EXPECT_EQ(std::memcmp(plain.data(), again.data(), sizeof(double) * kLength), 0);
    }
}

} // namespace
