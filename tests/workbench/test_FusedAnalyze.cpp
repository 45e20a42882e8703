// Analyze with the fused kernels against the exact kernels: the saved WAV
// files agree within 1 LSB and differ in fewer than 1 sample in 10^5, and
// the outputs within 1e-12 of the largest (relative). The exact run is the
// reference; inputs are long stereo files, both engines, several depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SimdPath.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

constexpr int kFrames = 32768;
constexpr int kAnalysed = 16384;   // 2^14 per channel

// Full-range white noise.
std::vector<int16_t> WhiteNoise(uint32_t nSeed)
{
    return NoiseSamples(2 * static_cast<size_t>(kFrames), nSeed);
}

// Music-like: a few tones with a slow swell, plus noise; the channels differ.
std::vector<int16_t> Tones(uint32_t nSeed)
{
    std::vector<int16_t> v(2 * static_cast<size_t>(kFrames));
    uint32_t x = nSeed;
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            x = x * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 2400.0;
            const double t = static_cast<double>(i);
            const double swell = 0.6 + 0.4 * std::sin(0.0004 * t + c);
            const double d = swell * (9000.0 * std::sin(0.031 * t) + 5000.0 * std::sin(0.117 * t + c) +
                                      2500.0 * std::sin(0.71 * t)) + noise;
            v[2 * static_cast<size_t>(i) + c] = static_cast<int16_t>(std::clamp(d, -32768.0, 32767.0));
        }
    }
    return v;
}

// A bounded random walk: most energy at low frequencies, like speech or room noise.
std::vector<int16_t> Walk(uint32_t nSeed)
{
    std::vector<int16_t> v(2 * static_cast<size_t>(kFrames));
    uint32_t x = nSeed;
    double level[2] = {0.0, 0.0};
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1103515245u + 12345u;
        double& d = level[i % 2];
        d = 0.995 * d + (static_cast<double>(x >> 16) - 32768.0) * 0.25;
        v[i] = static_cast<int16_t>(std::clamp(d, -32768.0, 32767.0));
    }
    return v;
}

struct Counts {
    long nCompared = 0;
    long nDiffering = 0;
    int nMaxLsb = 0;
};

class FusedAnalyzeTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;
    int m_nFile = 0;

    // Analyzes the loaded input and saves it; returns the saved file's bytes
    // and the analysed outputs of both channels.
    Bytes AnalyzeAndSave(bool bExact, std::vector<double>& out)
    {
        f.m_bExactKernels = bExact;
        f.Button3Click();
        EXPECT_TRUE(f.m_bResultValid);
        out.assign(dOutput[0], dOutput[0] + kAnalysed);
        out.insert(out.end(), dOutput[1], dOutput[1] + kAnalysed);
        const std::string sPath = dir.File("out" + std::to_string(m_nFile++) + ".wav");
        wb.platform.saveAnswers.push_back(sPath);
        f.Button5Click();
        return ReadFileBytes(sPath);
    }

    void Compare(const std::vector<int16_t>& samples, bool bDaubechies, Counts& counts)
    {
        WavSpec wav;
        wav.channels = 2;
        wav.samples = samples;
        const std::string sIn = dir.File("in" + std::to_string(m_nFile++) + ".wav");
        WriteFileBytes(sIn, BuildWav(wav));
        f.Edit1->SetText(std::to_string(kFrames));
        wb.Load(sIn);
        (bDaubechies ? f.RadioButton2 : f.RadioButton1)->SetChecked(true);
        f.Edit5->SetText("14");
        for (const int J : {1, 3, 5, 7, 9}) {
            SCOPED_TRACE("J = " + std::to_string(J) + (bDaubechies ? ", Daubechies" : ", RI"));
            f.Edit4->SetText(std::to_string(J));
            std::vector<double> exact, fused;
            const Bytes a = AnalyzeAndSave(true, exact);
            const Bytes b = AnalyzeAndSave(false, fused);
            ASSERT_EQ(a.size(), b.size());
            ASSERT_EQ(a.size(), 46u + 4u * kFrames);

            double dLargest = 0.0;
            for (const double d : exact) dLargest = std::max(dLargest, std::fabs(d));
            ASSERT_GT(dLargest, 0.0);
            bool bAnyBitDiffers = false;
            for (size_t i = 0; i < exact.size(); ++i) {
                ASSERT_LE(std::fabs(fused[i] - exact[i]), 1e-12 * dLargest) << i;
                bAnyBitDiffers = bAnyBitDiffers || fused[i] != exact[i];
            }
            // The main window takes the fused RI kernels where the CPU has them.
            if (!bDaubechies && simd::FusedSupported()) {
                EXPECT_TRUE(bAnyBitDiffers);
            }

            for (size_t k = 0; k < 2u * kFrames; ++k) {
                const int d = std::abs(GetSample(a, 46 + 2 * k) - GetSample(b, 46 + 2 * k));
                counts.nDiffering += d != 0;
                counts.nMaxLsb = std::max(counts.nMaxLsb, d);
            }
            counts.nCompared += 2L * kAnalysed;
        }
    }
};

TEST_F(FusedAnalyzeTest, SavedFilesStayWithinOneLsbOfTheExactKernels)
{
    for (const bool bDaubechies : {false, true}) {
        Counts counts;
        Compare(WhiteNoise(3), bDaubechies, counts);
        Compare(Tones(77), bDaubechies, counts);
        Compare(Walk(2026), bDaubechies, counts);
        RecordProperty(bDaubechies ? "differing_daubechies" : "differing_ri",
                       std::to_string(counts.nDiffering) + " of " + std::to_string(counts.nCompared));
        EXPECT_LE(counts.nMaxLsb, 1);
        EXPECT_LT(counts.nDiffering * 100000L, counts.nCompared)
            << counts.nDiffering << " of " << counts.nCompared << " samples differ";
    }
}

} // namespace
