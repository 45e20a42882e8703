// The spectrogram's summary: what a zoomed-out column of the lane is drawn
// from, made as the samples pass, so that such a column reads no samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "BandSummary.h"
#include "Recording.h"
#include "SoundFiles.h"
#include "TestFiles.h"
#include "Tuning.h"

using namespace recording;

namespace {

constexpr double kPi = 3.141592653589793;

// Three tones whose levels change over time, and a little deterministic noise.
double mixture(std::int64_t i, int rate)
{
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.5 + 0.5 * std::sin(2 * kPi * 0.37 * t);
    const double noise = static_cast<double>((i * 7919 + 13) % 1001 - 500);
    return 9000.0 * swell * std::sin(2 * kPi * 440.0 * t) + 700.0 * std::sin(2 * kPi * 1234.5 * t) +
           3000.0 * (1.0 - swell) * std::sin(2 * kPi * 3000.0 * t + 0.3) + 0.5 * noise;
}

template <class Done>
bool waitFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double dB(double p)
{
    return 10.0 * std::log10(p);
}

} // namespace

// The mean band powers over any range of buckets equal those computed
// directly from the samples: a plain DFT of each bucket's Hann window,
// the strongest bin in each band (or the power interpolated at the band's
// centre where no bin falls in it), averaged over the range. Within 0.32 dB:
// half a step of the one-byte levels (0.3125 dB) and rounding.
TEST(BandSummary, RangeMeansMatchAPlainDftOfTheSamples)
{
    constexpr int kRate = 8000;
    BandSummary s;
    ASSERT_TRUE(s.reset(kRate));
    const int N = s.fftSize(), H = s.hop();
    ASSERT_EQ(N, 2 * H);
    const std::int64_t frames = std::int64_t{H} * 400 + 77;
    std::vector<double> x(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) x[static_cast<std::size_t>(i)] = mixture(i, kRate);
    // In pieces of awkward sizes.
    std::int64_t at = 0;
    for (std::int64_t piece : {std::int64_t{1}, std::int64_t{1000}, std::int64_t{4093}, frames}) {
        const std::int64_t n = std::min(piece, frames - at);
        s.append(x.data() + at, n);
        at += n;
    }
    s.finish();
    ASSERT_EQ(s.buckets(), (frames + H - 1) / H);
    EXPECT_EQ(s.frames(), frames);

    // The reference, bucket by bucket.
    const int B = s.bands();
    const double binHz = static_cast<double>(kRate) / N;
    std::vector<double> cosT(static_cast<std::size_t>(N)), sinT(static_cast<std::size_t>(N)), w(cosT.size());
    double wSum = 0.0;
    for (int i = 0; i < N; ++i) {
        cosT[i] = std::cos(2 * kPi * i / N);
        sinT[i] = std::sin(2 * kPi * i / N);
        w[i] = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / N);
        wSum += w[i];
    }
    const double norm = std::pow(2.0 / (wSum * 32768.0), 2);
    auto bucketBands = [&](std::int64_t b) {
        std::vector<double> seg(static_cast<std::size_t>(N), 0.0), power(static_cast<std::size_t>(N / 2 + 1));
        for (int i = 0; i < N; ++i) {
            const std::int64_t f = b * H - H / 2 + i;
            if (f >= 0 && f < frames) seg[i] = x[static_cast<std::size_t>(f)] * w[i];
        }
        for (int k = 0; k <= N / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < N; ++i) {
                re += seg[i] * cosT[(static_cast<std::size_t>(k) * i) % N];
                im -= seg[i] * sinT[(static_cast<std::size_t>(k) * i) % N];
            }
            power[k] = (re * re + im * im) * norm;
        }
        std::vector<double> bands(static_cast<std::size_t>(B));
        for (int y = 0; y < B; ++y) {
            const double hi = rowFrequency(s.grid(), y), lo = rowFrequency(s.grid(), y + 1);
            double p = -1.0;
            for (int k = 0; k <= N / 2; ++k)
                if (k * binHz >= lo && k * binHz <= hi) p = std::max(p, power[k]);
            if (p < 0.0) {
                const double c = rowFrequency(s.grid(), y + 0.5) / binHz;
                const int k = std::min(static_cast<int>(c), N / 2 - 1);
                p = (1.0 - (c - k)) * power[k] + (c - k) * power[k + 1];
            }
            bands[y] = p;
        }
        return bands;
    };
    std::vector<std::vector<double>> ref;
    for (std::int64_t b = 0; b < s.buckets(); ++b) ref.push_back(bucketBands(b));

    const std::int64_t n = s.buckets();
    const std::pair<std::int64_t, std::int64_t> ranges[] = {{0, 1}, {1, 2}, {5, 300}, {16, 32}, {0, n}, {390, n}, {n - 1, n}};
    for (const auto& [first, last] : ranges) {
        SCOPED_TRACE("buckets " + std::to_string(first) + " to " + std::to_string(last));
        std::vector<double> sum(static_cast<std::size_t>(B), 0.0);
        ASSERT_EQ(s.addPower(first, last, sum.data()), last - first);
        for (int y = 0; y < B; ++y) {
            double want = 0.0;
            for (std::int64_t b = first; b < last; ++b) want += ref[static_cast<std::size_t>(b)][y];
            want /= static_cast<double>(last - first);
            const double got = sum[y] / static_cast<double>(last - first);
            ASSERT_GT(want, 1e-14);  // well inside the levels a byte holds
            EXPECT_NEAR(dB(got), dB(want), 0.32) << "band " << y << " at " << rowFrequency(s.grid(), y + 0.5) << " Hz";
        }
    }
    // A range beyond the buckets held adds nothing.
    std::vector<double> sum(static_cast<std::size_t>(B), 0.0);
    EXPECT_EQ(s.addPower(n, n + 5, sum.data()), 0);
    EXPECT_EQ(*std::max_element(sum.begin(), sum.end()), 0.0);
}

// A two-hour recording (at 2 kHz, to keep the file small) seen whole: the
// lane's columns come from the summary made while opening, no sample is
// read, and a tone shows at its level against full scale in each hour.
// Zoomed in, the lane reads the samples.
TEST(BandSummary, ZoomedOutLaneOfTwoHoursReadsNoSamples)
{
    constexpr int kRate = 2000;
    constexpr std::int64_t kFrames = std::int64_t{2} * 3600 * kRate;
    TempDir dir;
    const std::string path = dir.File("two-hours.wav");
    {
        // 250 Hz falls on a bin (the lane's transform takes 256 samples):
        // amplitude 10000 the first hour, 1000 the second.
        std::vector<short> samples(static_cast<std::size_t>(kFrames));
        for (std::int64_t i = 0; i < kFrames; ++i)
            samples[static_cast<std::size_t>(i)] =
                static_cast<short>(std::lround((i < kFrames / 2 ? 10000.0 : 1000.0) * std::sin(2 * kPi * 0.125 * i)));
        ASSERT_TRUE(WriteWav16(path, kRate, 1, samples));
    }
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(path, error)) << error;
    ASSERT_NE(rec.bands(Listen::Input, 0), nullptr);
    EXPECT_EQ(rec.bands(Listen::Output, 0), nullptr);  // no run yet
    Tuning tuning(rec);
    rec.view().reset(rec.frames(), 400);
    tuning.requestSpectrogram(Listen::Input, 0, rec.view(), 60);
    ASSERT_TRUE(waitFor([&] {
        tuning.poll(Tuning::Clock::now());
        return tuning.hasSpectrogram();
    }));
    EXPECT_EQ(tuning.spectrogramRunner().samplesRead(), 0);
    const std::vector<float>& db = tuning.spectrogram();
    const SpectrogramRequest& r = tuning.spectrogramRequest();
    ASSERT_EQ(db.size(), 400u * 60u);
    for (int x : {0, 10, 150, 199, 201, 300, 399}) {
        float peak = -1000.0f;
        int peakRow = 0;
        for (int y = 0; y < r.height; ++y)
            if (db[static_cast<std::size_t>(y) * r.width + x] > peak) {
                peak = db[static_cast<std::size_t>(y) * r.width + x];
                peakRow = y;
            }
        const double want = 20.0 * std::log10((x < 200 ? 10000.0 : 1000.0) / 32768.0);
        EXPECT_NEAR(peak, want, 0.35) << "column " << x;
        EXPECT_LE(rowFrequency(r, peakRow + 1), 250.0 * 1.05) << "column " << x;
        EXPECT_GE(rowFrequency(r, peakRow), 250.0 / 1.05) << "column " << x;
    }
    // Zoomed in to a few seconds, the samples are read.
    rec.view().showFrames(1000.0 * kRate, 1003.0 * kRate);
    tuning.requestSpectrogram(Listen::Input, 0, rec.view(), 60);
    tuning.finishSpectrogram();
    EXPECT_GT(tuning.spectrogramRunner().samplesRead(), 0);
}

// After a run, the output and the removed part have summaries of their own,
// made by the run as its output came: they equal summaries made afterwards
// from the samples held, and their zoomed-out lanes read no samples. With a
// preview, only its stretch is read, once.
TEST(BandSummary, OutputAndRemovedLanesComeFromTheRunsSummaries)
{
    constexpr int kRate = 8000;
    constexpr int kFrames = 40 * kRate;
    TempDir dir;
    const std::string path = dir.File("mixture.wav");
    std::vector<short> samples(2 * static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        samples[2 * static_cast<std::size_t>(i)] = static_cast<short>(std::lround(mixture(i, kRate) * 0.7));
        samples[2 * static_cast<std::size_t>(i) + 1] = static_cast<short>((i * 104729LL) % 4001 - 2000);
    }
    ASSERT_TRUE(WriteWav16(path, kRate, 2, samples));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(path, error)) << error;
    rec.settings.rule = "fixed";
    rec.settings.levels = 5;
    rec.settings.blockPow = 14;
    ASSERT_TRUE(rec.start(error)) << error;
    ASSERT_TRUE(waitFor([&] { return rec.poll(); }));
    ASSERT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();

    for (int c = 0; c < 2; ++c) {
        std::vector<double> in(kFrames), out(kFrames);
        rec.input().read(c, 0, kFrames, in.data());
        rec.output().read(c, 0, kFrames, out.data());
        for (Listen lane : {Listen::Output, Listen::Removed}) {
            SCOPED_TRACE("channel " + std::to_string(c) + (lane == Listen::Output ? ", output" : ", removed part"));
            const BandSummary* made = rec.bands(lane, c);
            ASSERT_NE(made, nullptr);
            SampleReader read = [&](std::int64_t first, int count, double* dst, std::string&) {
                for (int i = 0; i < count; ++i) {
                    const std::size_t k = static_cast<std::size_t>(first + i);
                    dst[i] = lane == Listen::Output ? out[k] : in[k] - out[k];
                }
                return true;
            };
            BandSummary again;
            ASSERT_TRUE(again.reset(kRate));
            ASSERT_TRUE(again.build(read, kFrames, 0, BandSummary::bucketsFor(kFrames, again.hop()), nullptr, error));
            ASSERT_EQ(made->buckets(), again.buckets());
            const int B = made->bands();
            std::vector<double> a(static_cast<std::size_t>(B)), b(a.size());
            for (std::int64_t k = 0; k < made->buckets(); k += 7) {
                std::fill(a.begin(), a.end(), 0.0);
                std::fill(b.begin(), b.end(), 0.0);
                made->addPower(k, k + 1, a.data());
                again.addPower(k, k + 1, b.data());
                ASSERT_EQ(a, b) << "bucket " << k;
            }
        }
    }

    Tuning tuning(rec);
    rec.view().reset(rec.frames(), 300);
    for (Listen lane : {Listen::Output, Listen::Removed}) {
        tuning.requestSpectrogram(lane, 0, rec.view(), 50);
        tuning.finishSpectrogram();
    }
    EXPECT_EQ(tuning.spectrogramRunner().samplesRead(), 0);

    // A preview of two seconds: the windows reaching its stretch are read
    // once for its summary (each frame twice, the windows overlap by half),
    // and not again for the next picture.
    rec.select(10 * kRate, 12 * kRate);
    rec.settings.factor = 2.0;
    tuning.settingsChanged(Tuning::Clock::now() - std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] {
        tuning.poll(Tuning::Clock::now());
        return tuning.preview() != nullptr;
    }));
    tuning.requestSpectrogram(Listen::Removed, 0, rec.view(), 50);
    tuning.finishSpectrogram();
    const std::int64_t read = tuning.spectrogramRunner().samplesRead();
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 2 * (2 * kRate + 2 * rec.bands(Listen::Input, 0)->fftSize()));
    tuning.requestSpectrogram(Listen::Removed, 0, rec.view(), 50);
    tuning.finishSpectrogram();
    EXPECT_EQ(tuning.spectrogramRunner().samplesRead(), read);
}
