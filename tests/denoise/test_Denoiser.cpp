// Whole recordings block by block: seams and margins against one-block
// processing, bit-exact pass-through, the window's Analyze output, threads,
// cancel, progress, and a noisy tone.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "Denoiser.h"
#include "Transform.h"
#include "SignalToNoise.h"
#include "Workbench.h"

namespace {

using Signal = std::vector<std::vector<double>>;
using denoise::Settings;

Signal noisyTone(int channels, std::int64_t frames, unsigned seed, double freq = 0.01, double noise = 0.3)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    Signal x(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            x[c][i] = std::sin(2 * 3.141592653589793 * freq * static_cast<double>(i) + c) + n(rng);
    return x;
}

// The rule "fixed", hard, with thresholds no coefficient reaches: every
// detail of levels 1 ... k (k = min(J, 5)) is set to zero - a linear rule.
Settings zeroDetails(const std::string& wavelet, int levels, int blockPow, int crossfade)
{
    Settings s;
    s.wavelet = wavelet;
    s.levels = levels;
    s.blockPow = blockPow;
    s.crossfade = crossfade;
    s.rule = "fixed";
    s.fixed.shape = denoise::Shape::Hard;
    s.fixed.reference = 1.0;
    for (int j = 1; j <= 5; ++j) {
        s.fixed.factor[j] = 1e300;
        s.fixed.on[j] = true;
    }
    s.threads = 2;
    return s;
}

Signal runOk(const Signal& x, const Settings& s, denoise::Report* report = nullptr)
{
    Signal y;
    denoise::Report r;
    std::string error;
    EXPECT_TRUE(denoise::runInMemory(x, y, s, {}, r, error)) << error;
    if (report) *report = r;
    return y;
}

// x[e] for any e, mirrored about both ends (half-sample symmetric).
double mirrored(const std::vector<double>& x, std::int64_t e)
{
    const auto F = static_cast<std::int64_t>(x.size());
    while (e < 0 || e >= F) e = e < 0 ? -1 - e : 2 * F - 1 - e;
    return x[static_cast<std::size_t>(e)];
}

// The same linear pass done in one periodic transform: the signal padded
// on both sides by mirroring (pads a multiple of 2^J, far wider than the
// reach), details 1 ... k removed through the reconstruction.
std::vector<double> oneBlock(const std::vector<double>& x, const std::string& wavelet, int J, bool periodic)
{
    std::string error;
    auto t = denoise::makeTransform(wavelet, error);
    const std::int64_t step = std::int64_t{1} << J;
    const auto F = static_cast<std::int64_t>(x.size());
    const std::int64_t pad = periodic ? 0 : (2 * t->reach(J) + step) / step * step;
    const std::int64_t P = periodic ? F : (F + 2 * pad + step - 1) / step * step;
    std::vector<double> ext(P), re(P), im(P), r(P);
    for (std::int64_t i = 0; i < P; ++i) ext[i] = mirrored(x, i - pad);
    EXPECT_TRUE(t->init(static_cast<int>(P)));
    const denoise::CoefSpan c{re, im};
    EXPECT_TRUE(t->decompose(c, ext.data(), J, static_cast<int>(P)));
    const int k = std::min(J, 5);
    const std::int64_t keepFrom = P >> k;  // details 1 ... k
    for (std::int64_t i = 0; i < keepFrom; ++i) re[i] = im[i] = 0.0;
    EXPECT_TRUE(t->reconstruct(r.data(), c, J, static_cast<int>(P)));
    std::vector<double> y(F);
    for (std::int64_t i = 0; i < F; ++i) y[i] = x[i] - r[pad + i];
    return y;
}

struct SeamCase {
    const char* wavelet;
    int levels;
    int blockPow;
};

// Block by block with margins equals one transform of the whole (mirrored)
// signal everywhere, and a periodic transform of a power-of-two length away
// from its two ends; cross-fades between equal blocks change nothing.
TEST(Denoiser, BlocksEqualOneBlockProcessing)
{
    const SeamCase cases[] = {
        {"ri-spline", 1, 10}, {"ri-spline", 5, 13}, {"ri-spline", 9, 16}, {"db3", 1, 8},     {"db3", 5, 12},
        {"db3", 9, 15},       {"sym8", 1, 9},       {"sym8", 5, 13},      {"sym8", 9, 16},   {"coif3", 1, 9},
        {"coif3", 5, 13},     {"coif3", 9, 16},     {"bspline4", 1, 10},  {"bspline4", 5, 13}, {"bspline4", 9, 16},
    };
    const std::int64_t lengths[] = {(1 << 14) - 1, (1 << 14) + 1, 300000};
    int n = 0;
    for (const auto& sc : cases) {
        for (const std::int64_t F : lengths) {
            const int crossfade = (n++ % 2) ? 0 : 64;
            const Signal x = noisyTone(1, F, static_cast<unsigned>(n));
            const Signal y = runOk(x, zeroDetails(sc.wavelet, sc.levels, sc.blockPow, crossfade));
            ASSERT_EQ(y.size(), 1u);
            ASSERT_EQ(y[0].size(), static_cast<std::size_t>(F));
            const std::vector<double> ref = oneBlock(x[0], sc.wavelet, sc.levels, false);
            double err = 0;
            for (std::int64_t i = 0; i < F; ++i) err = std::max(err, std::fabs(y[0][i] - ref[i]));
            EXPECT_LT(err, 1e-9) << sc.wavelet << " J " << sc.levels << " F " << F << " fade " << crossfade;
        }
        // A power-of-two length against its own periodic transform, away
        // from the ends.
        const std::int64_t F = 1 << 17;
        const Signal x = noisyTone(1, F, 99);
        const Signal y = runOk(x, zeroDetails(sc.wavelet, sc.levels, sc.blockPow, 32));
        const std::vector<double> ref = oneBlock(x[0], sc.wavelet, sc.levels, true);
        std::string error;
        const std::int64_t reach = denoise::makeTransform(sc.wavelet, error)->reach(sc.levels);
        double err = 0;
        for (std::int64_t i = reach; i < F - reach; ++i) err = std::max(err, std::fabs(y[0][i] - ref[i]));
        EXPECT_LT(err, 1e-9) << sc.wavelet << " J " << sc.levels << " periodic";
    }
}

// Any length comes out with its own length, also a single sample.
TEST(Denoiser, ShortRecordingsKeepTheirLength)
{
    for (const auto& name : denoise::transformNames()) {
        for (const std::int64_t F : {1, 1000}) {
            Settings s;
            s.wavelet = name;
            s.levels = 5;
            s.threads = 1;
            s.rule = "fixed";
            s.fixed.reference = 0.1;
            const Signal x = noisyTone(2, F, 3);
            const Signal y = runOk(x, s);
            ASSERT_EQ(y.size(), 2u) << name;
            EXPECT_EQ(y[0].size(), static_cast<std::size_t>(F)) << name;
            EXPECT_EQ(y[1].size(), static_cast<std::size_t>(F)) << name;
            for (const auto& ch : y)
                for (double v : ch) ASSERT_TRUE(std::isfinite(v)) << name;
        }
    }
}

// "none", and a rule whose thresholds are all 0 (every shape), give the
// input back bit for bit for every engine, across seams and cross-fades.
TEST(Denoiser, NothingRemovedIsBitExact)
{
    const Signal x = noisyTone(2, 15000, 5);
    for (const auto& name : denoise::transformNames()) {
        for (int variant = 0; variant < 4; ++variant) {
            Settings s;
            s.wavelet = name;
            s.levels = 5;
            s.blockPow = 13;
            s.threads = 1;
            if (variant == 0) {
                s.rule = "none";
            } else {
                s.rule = "fixed";
                s.fixed.shape = static_cast<denoise::Shape>(variant - 1);
                s.fixed.reference = 0.0;
                for (int j = 1; j <= 5; ++j) s.fixed.on[j] = true;
            }
            const Signal y = runOk(x, s);
            ASSERT_EQ(y.size(), x.size());
            for (std::size_t c = 0; c < x.size(); ++c) {
                ASSERT_EQ(y[c].size(), x[c].size());
                EXPECT_EQ(std::memcmp(y[c].data(), x[c].data(), x[c].size() * sizeof(double)), 0)
                    << name << " variant " << variant;
            }
        }
    }
}

// One periodic block without margins and subtraction, with the window's
// rule, is exactly what the Analyze command writes into dOutput.
TEST(Denoiser, PeriodicBlockEqualsTheWindowsAnalyze)
{
    struct Case {
        bool ri;
        const char* level;
        const char* pow;
        bool on4, on5;
    };
    for (const Case& k : {Case{true, "7", "11", true, false}, Case{false, "7", "11", false, true},
                          Case{true, "5", "14", true, true}, Case{false, "9", "13", false, false}}) {
        TempDir dir;
        TWorkbench wb;
        TForm1& f = *wb.form;
        WavSpec wav;
        wav.channels = 2;
        const Signal tone = noisyTone(2, 16384, 11, 0.004, 0.2);
        for (int i = 0; i < 16384; ++i)
            for (int c = 0; c < 2; ++c) wav.samples.push_back(static_cast<int16_t>(std::lround(9000 * tone[c][i])));
        WriteFileBytes(dir.File("tone.wav"), BuildWav(wav));
        f.Edit1->SetText("16384");
        wb.Load(dir.File("tone.wav"));
        f.Edit4->SetText(k.level);
        f.Edit5->SetText(k.pow);
        f.Edit6->SetText("0.05");
        f.Edit7->SetText("0.1");
        f.Edit8->SetText("0.2");
        f.Edit9->SetText("0.3");
        f.Edit10->SetText("0.4");
        f.Edit11->SetText("32768");
        f.CheckBox1->SetChecked(k.on4);
        f.CheckBox2->SetChecked(k.on5);
        f.RadioButton1->SetChecked(k.ri);
        f.RadioButton2->SetChecked(!k.ri);
        f.Button3Click();

        Settings s;
        s.wavelet = k.ri ? "ri-spline" : "db3";
        s.levels = std::stoi(k.level);
        s.rule = "fixed";
        const double factors[6] = {0, 0.05, 0.1, 0.2, 0.3, 0.4};
        for (int j = 1; j <= 5; ++j) s.fixed.factor[j] = factors[j];
        s.fixed.on[4] = k.on4;
        s.fixed.on[5] = k.on5;
        s.fixed.reference = 32768;
        s.fixed.shape = denoise::Shape::Soft;
        const int L = 1 << std::stoi(k.pow);
        for (int c = 0; c < 2; ++c) {
            std::vector<double> out(L);
            std::string error;
            ASSERT_TRUE(denoise::runPeriodicBlock(dInput[c], L, out.data(), s, error)) << error;
            EXPECT_EQ(std::memcmp(out.data(), dOutput[c], sizeof(double) * L), 0) << s.wavelet << " " << c;
            EXPECT_NE(std::memcmp(out.data(), dInput[c], sizeof(double) * L), 0);  // something was removed
        }
    }
}

TEST(Denoiser, ThreadCountDoesNotChangeTheResult)
{
    const Signal x = noisyTone(2, 120000, 8);
    for (const char* name : {"ri-spline", "db3"}) {
        Settings s;
        s.wavelet = name;
        s.levels = 5;
        s.blockPow = 12;
        s.rule = "fixed";
        s.fixed.reference = 0.3;
        s.threads = 1;
        const Signal one = runOk(x, s);
        for (int threads : {2, 8}) {
            s.threads = threads;
            const Signal many = runOk(x, s);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(std::memcmp(one[c].data(), many[c].data(), one[c].size() * sizeof(double)), 0)
                    << name << " threads " << threads;
        }
    }
}

// With fused multiply-adds the core is within rounding of the exact
// kernels (1e-12 of the signal's scale), and still gives the same bits
// whatever the thread count, and whether a block sees the whole signal or
// only its kept centre.
TEST(Denoiser, FusedKernelsStayWithinRoundingAndRepeatable)
{
    const Signal x = noisyTone(2, 120000, 8);
    struct Case {
        const char* rule;
        int blockPow;
    };
    for (const Case& c : {Case{"fixed", 12}, Case{"sure", 13}, Case{"none", 12}}) {
        Settings s;
        s.wavelet = "ri-spline";
        s.levels = 5;
        s.blockPow = c.blockPow;
        s.rule = c.rule;
        s.fixed.reference = 0.3;
        s.threads = 1;
        const Signal exact = runOk(x, s);
        s.fused = true;
        const Signal one = runOk(x, s);
        s.threads = 2;
        const Signal two = runOk(x, s);
        for (int ch = 0; ch < 2; ++ch) {
            double scale = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < exact[ch].size(); ++i) {
                scale = std::max(scale, std::fabs(exact[ch][i]));
                worst = std::max(worst, std::fabs(one[ch][i] - exact[ch][i]));
            }
            EXPECT_LE(worst, 1e-12 * scale) << c.rule;
            EXPECT_EQ(std::memcmp(one[ch].data(), two[ch].data(), one[ch].size() * sizeof(double)), 0) << c.rule;
        }
    }
}

// A sink that counts what it is given.
struct CountingSink : denoise::Sink {
    std::int64_t frames = 0;
    bool write(const double* const*, std::int64_t count, std::string&) override
    {
        frames += count;
        return true;
    }
};
struct VectorSource : denoise::Source {
    const Signal& x;
    std::int64_t largestRead = 0, readUpTo = 0, framesRead = 0;
    explicit VectorSource(const Signal& s) : x(s) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(x[0].size()); }
    int channels() const override { return static_cast<int>(x.size()); }
    bool read(std::int64_t first, std::int64_t count, double* const* ch, std::string&) override
    {
        largestRead = std::max(largestRead, count);
        framesRead += count;
        readUpTo = std::max(readUpTo, first + count);
        for (std::size_t c = 0; c < x.size(); ++c) std::copy(x[c].begin() + first, x[c].begin() + first + count, ch[c]);
        return true;
    }
};

TEST(Denoiser, ProgressIsMonotoneAndReachesTheTotalOnce)
{
    const Signal x = noisyTone(2, 100001, 4);
    Settings s;
    s.wavelet = "db3";
    s.levels = 5;
    s.blockPow = 11;
    s.rule = "fixed";
    s.threads = 2;
    std::vector<std::int64_t> seen;
    std::int64_t total = -1, readAtFirstWrite = -1;
    VectorSource source(x);
    denoise::Control control;
    control.progress = [&](std::int64_t done, std::int64_t all) {
        if (seen.empty()) readAtFirstWrite = source.readUpTo;
        seen.push_back(done);
        total = all;
    };
    CountingSink sink;
    denoise::Report report;
    std::string error;
    ASSERT_TRUE(denoise::run(source, sink, s, control, report, error)) << error;
    EXPECT_EQ(total, 100001);
    EXPECT_EQ(sink.frames, 100001);
    // Streaming: blocks are read one at a time, and output flows long before
    // the whole input has been read.
    EXPECT_LE(source.largestRead, 1 << 11);
    EXPECT_LT(readAtFirstWrite, 20000);
    // The margins blocks share are read once (only the end blocks, which
    // mirror, read theirs again).
    EXPECT_LE(source.framesRead, 100001 + 2 * (1 << 11));
    ASSERT_GT(seen.size(), 10u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 100001), 1);
    EXPECT_EQ(seen.back(), 100001);
    EXPECT_EQ(report.frames, 100001);
    EXPECT_EQ(report.channels, 2);
    ASSERT_EQ(report.perChannel.size(), 2u);
    EXPECT_EQ(report.perChannel[0].meanThreshold.size(), 6u);
    EXPECT_DOUBLE_EQ(report.perChannel[0].meanThreshold[1], 32768.0);  // fixed default: factor 1
    EXPECT_TRUE(std::isnan(report.perChannel[0].meanThreshold[4]));     // level 4 is off by default
    EXPECT_GE(report.seconds, 0.0);
}

// Cancel from the progress callback after the first block: the run fails
// with "cancelled", the callback is not called again, the in-memory output
// is left as it was, and the sink never saw the whole recording.
TEST(Denoiser, CancelStopsWithinABlock)
{
    const Signal x = noisyTone(1, 200000, 6);
    Settings s;
    s.wavelet = "ri-spline";
    s.levels = 5;
    s.blockPow = 12;
    s.rule = "fixed";
    s.threads = 2;
    std::atomic<bool> cancel{false};
    int calls = 0;
    denoise::Control control;
    control.cancel = &cancel;
    control.progress = [&](std::int64_t, std::int64_t) {
        ++calls;
        cancel = true;
    };
    VectorSource source(x);
    CountingSink sink;
    denoise::Report report;
    std::string error;
    const denoise::Status st = denoise::run(source, sink, s, control, report);
    EXPECT_EQ(st.code, denoise::Code::Cancelled);
    EXPECT_EQ(st.message, "cancelled");
    EXPECT_EQ(calls, 1);
    EXPECT_LT(sink.frames, 200000);

    cancel = false;
    Signal out{{42.0}};
    calls = 0;
    control.progress = [&](std::int64_t, std::int64_t) {
        if (++calls == 2) cancel = true;
    };
    const denoise::Status again = denoise::runInMemory(x, out, s, control, report);
    EXPECT_EQ(again.code, denoise::Code::Cancelled);
    EXPECT_EQ(again.message, "cancelled");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(out, (Signal{{42.0}}));
}

// A tone plus white noise comes out closer to the tone for every engine,
// with soft thresholds of 3 noise deviations on levels 1 ... 3 (the noise
// deviation of each level measured from a noise-only transform).
TEST(Denoiser, NoisyToneGetsCleaner)
{
    const std::int64_t F = 60000;
    // Frequency 0 on channel 0 is sin(0): pure noise.
    const Signal noise = noisyTone(1, F, 2, 0.0, 0.3);
    Signal clean(1, std::vector<double>(F));
    for (std::int64_t i = 0; i < F; ++i) clean[0][i] = std::sin(2 * 3.141592653589793 * 0.003 * static_cast<double>(i));
    Signal x = clean;
    for (std::int64_t i = 0; i < F; ++i) x[0][i] += noise[0][i];
    for (const auto& name : denoise::transformNames()) {
        std::string error;
        auto t = denoise::makeTransform(name, error);
        const int L = 8192;
        ASSERT_TRUE(t->init(L));
        std::vector<double> re(L), im(L);
        ASSERT_TRUE(t->decompose({re, im}, noise[0].data(), 5, L));
        Settings s;
        s.wavelet = name;
        s.levels = 5;
        s.blockPow = 14;
        s.threads = 1;
        s.rule = "fixed";
        s.fixed.reference = 1.0;
        s.fixed.shape = denoise::Shape::Soft;
        for (int j = 1; j <= 5; ++j) {
            const int n = L >> j;
            double sum = 0;
            for (int k = n; k < 2 * n; ++k) sum += re[k] * re[k] + im[k] * im[k];
            s.fixed.factor[j] = 3 * std::sqrt(sum / n);
            s.fixed.on[j] = j <= 3;
        }
        const Signal y = runOk(x, s);
        EXPECT_GT(snrDb(clean[0], y[0]), snrDb(clean[0], x[0]) + 3.0) << name;
    }
}

TEST(Denoiser, ValidateNamesTheSetting)
{
    struct Case {
        void (*change)(Settings&);
        const char* message;
    };
    const Case cases[] = {
        {[](Settings& s) { s.wavelet = "db99"; }, "unknown wavelet 'db99'"},
        {[](Settings& s) { s.rule = "magic"; }, "unknown threshold rule 'magic'"},
        {[](Settings& s) { s.levels = 0; }, "level 0 is out of range"},
        {[](Settings& s) { s.levels = 17; }, "level 17 is out of range"},
        {[](Settings& s) { s.blockPow = 23; }, "block size 2^23 is out of range"},
        // ri-spline at depth 7 has margins of 3840: a block of 2^13 would keep 512 samples.
        {[](Settings& s) {
             s.wavelet = "ri-spline";
             s.levels = 7;
             s.blockPow = 13;
         },
         "blocks of 2^13 would keep only 512 of their 8192 samples at level 7 (margins of 3840); the smallest "
         "sensible block is 2^14"},
        {[](Settings& s) { s.crossfade = -2; }, "crossfade -2 is out of range"},
        {[](Settings& s) { s.factor = std::numeric_limits<double>::quiet_NaN(); }, "threshold factor"},
        {[](Settings& s) { s.threads = -1; }, "threads -1 is out of range"},
        {[](Settings& s) {
             s.wavelet = "db3";
             s.levels = 12;
             s.blockPow = 11;
         },
         "level 12 needs blocks of at least 2^16 samples; the block is 2^11"},
        {[](Settings& s) { s.crossfade = 20000; }, "a crossfade of 20000 samples at level 7 needs blocks of at least"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.rule = "none";
        c.change(s);
        std::string error;
        EXPECT_FALSE(denoise::validate(s, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    Settings s;
    std::string error;
    EXPECT_TRUE(denoise::validate(s, error)) << error;

    // Numbers in messages do not follow the locale.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        s.factor = -0.5;
        EXPECT_FALSE(denoise::validate(s, error));
        EXPECT_NE(error.find("threshold factor -0.5 is out of range"), std::string::npos) << error;
        std::setlocale(LC_ALL, old.c_str());
    }
}

} // namespace

namespace {

// Root mean square of everything added.
struct RmsEstimator : denoise::NoiseEstimator {
    double sum = 0;
    std::int64_t count = 0;
    void add(const double* re, const double* im, int n) override
    {
        for (int k = 0; k < n; ++k) sum += re[k] * re[k] + im[k] * im[k];
        count += n;
    }
    double sigma() const override { return std::sqrt(sum / static_cast<double>(count)); }
};
// Reports the noise level it is given (-1 for "estimate it yourself") and
// removes nothing.
struct EchoRule : denoise::Rule {
    bool usesNoise() const override { return true; }
    void decide(const CoefPair&, int, int levels, double sigma, denoise::LevelThresholds& out) const override
    {
        out.t.assign(levels + 1, 0.0);
        out.on.assign(levels + 1, 0);
        out.sigma = std::isnan(sigma) ? -1.0 : sigma;
    }
    std::unique_ptr<denoise::NoiseEstimator> makeNoiseEstimator() const override
    {
        return std::make_unique<RmsEstimator>();
    }
};

} // namespace

// A global estimate sees the level-1 coefficients of the blocks' own parts
// once each - together the level-1 band of the whole signal - and every
// block is then decided with it; per block, decide gets NaN.
TEST(Denoiser, GlobalNoiseSeesEachCentreOnce)
{
    const std::int64_t F = 50001;
    const Signal x = noisyTone(2, F, 12);
    Settings s;
    s.wavelet = "db3";
    s.levels = 4;
    s.blockPow = 11;
    s.crossfade = 64;
    s.noise = denoise::NoiseScope::Global;
    s.threads = 2;
    EchoRule rule;
    VectorSource source(x);
    CountingSink sink;
    denoise::Report report;
    std::string error;
    std::int64_t last = 0, total = 0;
    denoise::Control control;
    control.progress = [&](std::int64_t done, std::int64_t all) {
        last = done;
        total = all;
    };
    ASSERT_TRUE(denoise::run(source, sink, s, rule, control, report)) << error;
    EXPECT_EQ(total, 2 * F);
    EXPECT_EQ(last, 2 * F);
    for (int c = 0; c < 2; ++c) {
        // The level-1 band of one transform of the whole mirrored signal,
        // over the coefficients that stand for frames 0 ... F - 1.
        std::string e;
        auto t = denoise::makeTransform("db3", e);
        const int pad = 64, P = 50176;  // multiples of 16 with P >= F + 2 pad
        std::vector<double> ext(P), re(P), im(P);
        for (int i = 0; i < P; ++i) ext[i] = mirrored(x[c], i - pad);
        ASSERT_TRUE(t->init(P));
        ASSERT_TRUE(t->decompose({re, im}, ext.data(), 4, P));
        double sum = 0;
        const std::int64_t n = (F + 1) / 2;
        for (std::int64_t k = 0; k < n; ++k) sum += re[P / 2 + pad / 2 + k] * re[P / 2 + pad / 2 + k];
        ASSERT_EQ(report.perChannel[c].sigma.size(), 1u);
        EXPECT_NEAR(report.perChannel[c].sigma[0], std::sqrt(sum / static_cast<double>(n)), 1e-12) << c;
    }

    s.noise = denoise::NoiseScope::Block;
    ASSERT_TRUE(denoise::run(source, sink, s, rule, {}, report)) << error;
    ASSERT_GT(report.perChannel[0].sigma.size(), 20u);
    for (double v : report.perChannel[0].sigma) EXPECT_EQ(v, -1.0);
}

namespace {

// Level 1 only, at a fixed threshold; the shape either for all levels or
// per level.
struct LevelOneRule : denoise::Rule {
    denoise::Shape shape;
    bool perLevel;
    LevelOneRule(denoise::Shape s, bool p) : shape(s), perLevel(p) {}
    void decide(const CoefPair&, int, int levels, double, denoise::LevelThresholds& out) const override
    {
        out.t.assign(levels + 1, 0.4);
        out.on.assign(levels + 1, 0);
        out.on[1] = 1;
        out.shape = perLevel ? denoise::Shape::Soft : shape;
        if (perLevel) out.shapes.assign(levels + 1, shape);
    }
};

} // namespace

// A shape per level, when the rule gives one, wins over the common shape.
TEST(Denoiser, PerLevelShapesAreHonoured)
{
    const Signal x = noisyTone(1, 30000, 21);
    Settings s;
    s.wavelet = "sym4";
    s.levels = 3;
    s.blockPow = 12;
    s.threads = 1;
    auto runWith = [&](denoise::Rule& rule) {
        Signal y(1);
        VectorSource source(x);
        struct Keep : denoise::Sink {
            std::vector<double>& v;
            explicit Keep(std::vector<double>& out) : v(out) {}
            bool write(const double* const* ch, std::int64_t n, std::string&) override
            {
                v.insert(v.end(), ch[0], ch[0] + n);
                return true;
            }
        } sink(y[0]);
        denoise::Report report;
        std::string error;
        EXPECT_TRUE(denoise::run(source, sink, s, rule, {}, report)) << error;
        return y[0];
    };
    LevelOneRule hardPerLevel(denoise::Shape::Hard, true), hard(denoise::Shape::Hard, false),
        soft(denoise::Shape::Soft, false);
    const auto a = runWith(hardPerLevel), b = runWith(hard), c = runWith(soft);
    ASSERT_EQ(a.size(), x[0].size());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

namespace {

// Levels 1, 2 and 4 at a fixed threshold; `blind` says whether the rule
// declares that it reads no coefficients.
struct GapRule : denoise::Rule {
    bool blind;
    explicit GapRule(bool b) : blind(b) {}
    bool readsCoefficients() const override { return !blind; }
    void decide(const CoefPair&, int, int levels, double, denoise::LevelThresholds& out) const override
    {
        out.t.assign(levels + 1, 0.3);
        out.on.assign(levels + 1, 0);
        out.on[1] = out.on[2] = out.on[4] = 1;
    }
};

} // namespace

// A rule that reads no coefficients lets the core compute only the levels it
// switches on and, where the engine can, only what reaches each kept centre:
// the output keeps its bytes.
TEST(Denoiser, RulesThatReadNoCoefficientsGiveTheSameBytes)
{
    const Signal x = noisyTone(2, 70001, 23);
    for (const char* name : {"ri-spline", "db3"}) {
        Settings s;
        s.wavelet = name;
        s.levels = 5;
        s.blockPow = 12;
        s.threads = 1;
        auto runWith = [&](denoise::Rule& rule) {
            Signal y(2);
            VectorSource source(x);
            struct Keep : denoise::Sink {
                Signal& v;
                explicit Keep(Signal& out) : v(out) {}
                bool write(const double* const* ch, std::int64_t n, std::string&) override
                {
                    for (std::size_t c = 0; c < v.size(); ++c) v[c].insert(v[c].end(), ch[c], ch[c] + n);
                    return true;
                }
            } sink(y);
            denoise::Report report;
            std::string error;
            EXPECT_TRUE(denoise::run(source, sink, s, rule, {}, report)) << error;
            return y;
        };
        GapRule blind(true), reading(false);
        const Signal a = runWith(blind), b = runWith(reading);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(a[c].size(), x[c].size()) << name;
            EXPECT_EQ(std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(double)), 0) << name;
            EXPECT_NE(a[c], x[c]) << name;
        }
    }
}

namespace {

// The automatic rule of that name, claiming to read the coefficients whatever
// the noise: the core then transforms whole blocks before deciding.
struct FullBlocks : denoise::Rule {
    std::unique_ptr<denoise::Rule> rule;
    explicit FullBlocks(const char* name)
    {
        std::string error;
        rule = denoise::makeAutomaticRule(name, 1.0, error);
    }
    bool prepare(denoise::Transform& t, int length, int levels, std::string& error) override
    {
        return rule->prepare(t, length, levels, error);
    }
    bool readsCoefficientsGivenNoise() const override { return true; }
    bool usesNoise() const override { return rule->usesNoise(); }
    void decide(const CoefPair& c, int length, int levels, double sigma,
                denoise::LevelThresholds& out) const override
    {
        rule->decide(c, length, levels, sigma, out);
    }
    bool takesLevelNoise() const override { return rule->takesLevelNoise(); }
    void decideLevels(const CoefPair& c, int length, int levels, const denoise::LevelNoise& noise,
                      denoise::LevelThresholds& out) const override
    {
        rule->decideLevels(c, length, levels, noise, out);
    }
    bool whiteGains(std::vector<double>& gains) const override { return rule->whiteGains(gains); }
    std::unique_ptr<denoise::NoiseEstimator> makeNoiseEstimator() const override
    {
        return rule->makeNoiseEstimator();
    }
};

// Removes on every level, and raises the run's cancel flag as it decides:
// between a block's analysis and its synthesis.
struct CancellingRule : denoise::Rule {
    std::atomic<bool>* flag = nullptr;
    void decide(const CoefPair&, int, int levels, double, denoise::LevelThresholds& out) const override
    {
        out.t.assign(levels + 1, 0.1);
        out.on.assign(levels + 1, 1);
        *flag = true;
    }
};

} // namespace

// `universal` reads no coefficient once the noise is known (tracked per level
// or estimated once per channel), so the core transforms only what reaches
// the kept centres: the output keeps its bytes.
TEST(Denoiser, UniversalWithKnownNoiseTransformsOnlyTheCentres)
{
    const Signal x = noisyTone(2, 70001, 29);
    struct Way {
        const char* wavelet;
        denoise::NoiseScope noise;
        bool track;
    };
    for (const Way& way : {Way{"ri-spline", denoise::NoiseScope::Block, true}, Way{"ri-spline", denoise::NoiseScope::Global, false},
                           Way{"db3", denoise::NoiseScope::Block, true}, Way{"db3", denoise::NoiseScope::Block, false}}) {
        Settings s;
        s.wavelet = way.wavelet;
        s.levels = 5;
        s.blockPow = 12;
        s.threads = 2;
        s.rule = "universal";
        s.noise = way.noise;
        s.trackLevels = way.track;
        Signal plain, full;
        denoise::Report report;
        ASSERT_TRUE(denoise::runInMemory(x, plain, s, {}, report));
        FullBlocks rule("universal");
        ASSERT_TRUE(rule.rule);
        VectorSource source(x);
        struct Keep : denoise::Sink {
            Signal& v;
            explicit Keep(Signal& out) : v(out) { v.resize(2); }
            bool write(const double* const* ch, std::int64_t n, std::string&) override
            {
                for (std::size_t c = 0; c < v.size(); ++c) v[c].insert(v[c].end(), ch[c], ch[c] + n);
                return true;
            }
        } sink(full);
        ASSERT_TRUE(denoise::run(source, sink, s, rule, {}, report));
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(plain[c].size(), x[c].size()) << way.wavelet;
            ASSERT_EQ(full[c].size(), x[c].size()) << way.wavelet;
            EXPECT_EQ(std::memcmp(plain[c].data(), full[c].data(), x[c].size() * sizeof(double)), 0)
                << way.wavelet << ", noise " << int(way.noise) << ", tracked " << way.track;
            EXPECT_NE(plain[c], x[c]) << way.wavelet;
        }
    }
}

// A cancel inside a block stops the block's own transforms: the run ends
// Cancelled, not as an engine refusal, and writes nothing; for a windowed
// and a whole-block engine, and a block long enough to take many chunks.
TEST(Denoiser, CancelInsideABlockEndsCancelledWithNothingWritten)
{
    const Signal x = noisyTone(1, 100000, 8);
    for (const char* wavelet : {"ri-spline", "db3", "bspline3"}) {
        SCOPED_TRACE(wavelet);
        Settings s;
        s.wavelet = wavelet;
        s.levels = 5;
        s.blockPow = 18;
        s.threads = 1;
        std::atomic<bool> cancel{false};
        CancellingRule rule;
        rule.flag = &cancel;
        denoise::Control control;
        control.cancel = &cancel;
        VectorSource source(x);
        CountingSink sink;
        denoise::Report report;
        const denoise::Status st = denoise::run(source, sink, s, rule, control, report);
        EXPECT_EQ(st.code, denoise::Code::Cancelled);
        EXPECT_EQ(st.message, "cancelled");
        EXPECT_EQ(sink.frames, 0);
    }
}
