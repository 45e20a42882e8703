// Runs at the edges: a cancel while an automatic rule is still setting up,
// and samples so large that their squares overflow.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "Denoiser.h"
#include "Transform.h"

namespace {

struct MemorySource : denoise::Source {
    const std::vector<double>& x;
    explicit MemorySource(const std::vector<double>& in) : x(in) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(x.size()); }
    int channels() const override { return 1; }
    bool read(std::int64_t first, std::int64_t count, double* const* ch, std::string&) override
    {
        std::copy(x.begin() + first, x.begin() + first + count, ch[0]);
        return true;
    }
};

struct NullSink : denoise::Sink {
    bool write(const double* const*, std::int64_t, std::string&) override { return true; }
};

// Forwards to a real engine, counts decompositions and raises the run's
// cancel flag at the given one.
class CountingTransform : public denoise::Transform {
public:
    CountingTransform(denoise::Transform& inner, std::atomic<bool>& cancel, int raiseAt)
        : m_inner(inner), m_cancel(cancel), m_raiseAt(raiseAt) {}
    const std::string& name() const override { return m_inner.name(); }
    bool isComplex() const override { return m_inner.isComplex(); }
    bool init(int maxLength) override { return m_inner.init(maxLength); }
    int reach(int levels) const override { return m_inner.reach(levels); }
    int decompositions = 0;

protected:
    // The interface checked the lengths already; the wrapped engine
    // checks them again against the same L.
    bool runDecompose(const CoefPair& coef, const double* signal, int levels, int length) override
    {
        if (++decompositions == m_raiseAt) m_cancel = true;
        return m_inner.decompose(denoise::CoefSpan{coef.re, coef.im, static_cast<std::size_t>(length)}, signal,
                                 levels, length);
    }
    bool runReconstruct(double* signal, const CoefPair& coef, int levels, int length) override
    {
        return m_inner.reconstruct(signal, denoise::CoefSpan{coef.re, coef.im, static_cast<std::size_t>(length)},
                                   levels, length);
    }

private:
    denoise::Transform& m_inner;
    std::atomic<bool>& m_cancel;
    int m_raiseAt;
};

// An automatic rule whose set-up sees the engine through CountingTransform.
class WatchedRule : public denoise::Rule {
public:
    WatchedRule(std::unique_ptr<denoise::Rule> inner, std::atomic<bool>& flag, int raiseAt)
        : m_inner(std::move(inner)), m_flag(flag), m_raiseAt(raiseAt) {}
    bool prepare(denoise::Transform& transform, int length, int levels, std::string& error) override
    {
        counting = std::make_unique<CountingTransform>(transform, m_flag, m_raiseAt);
        // The flag the run handed over, as the run would hand it to the rule.
        m_inner->setCancel(m_cancel);
        return m_inner->prepare(*counting, length, levels, error);
    }
    bool usesNoise() const override { return m_inner->usesNoise(); }
    void decide(const CoefPair& coef, int length, int levels, double sigma,
                denoise::LevelThresholds& out) const override
    {
        m_inner->decide(coef, length, levels, sigma, out);
    }
    std::unique_ptr<CountingTransform> counting;

private:
    std::unique_ptr<denoise::Rule> m_inner;
    std::atomic<bool>& m_flag;
    int m_raiseAt;
};

// Settings whose set-up decomposes 2^12 impulses over long periods (a minute
// or more of work before the first block): a cancel raised during it
// stops the run before the next decomposition.
TEST(Extremes, CancelDuringSetUpStopsBeforeTheNextDecomposition)
{
    struct Case {
        const char* wavelet;
        const char* rule;
    };
    const Case cases[] = {{"ri-spline", "sure"}, {"db4", "bayes"}, {"bspline3", "universal"}};
    const std::vector<double> x(1, 0.5);  // one frame
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wavelet) + " " + c.rule);
        denoise::Settings s;
        s.wavelet = c.wavelet;
        s.rule = c.rule;
        s.levels = 12;
        s.blockPow = 19;
        s.threads = 1;
        std::string error;
        auto inner = denoise::makeAutomaticRule(c.rule, 1.0, error);
        ASSERT_TRUE(inner) << error;
        std::atomic<bool> cancel{false};
        WatchedRule rule(std::move(inner), cancel, 3);
        denoise::Control control;
        control.cancel = &cancel;
        MemorySource source(x);
        NullSink sink;
        denoise::Report report;
        const denoise::Status status = denoise::run(source, sink, s, rule, control, report);
        EXPECT_EQ(status.code, denoise::Code::Cancelled) << status.message;
        ASSERT_TRUE(rule.counting);
        EXPECT_EQ(rule.counting->decompositions, 3);
    }
}

// A cancel raised before the run starts stops it before any set-up.
TEST(Extremes, CancelBeforeTheRunStopsAtOnce)
{
    const std::vector<std::vector<double>> x(1, std::vector<double>(1, 0.5));
    std::vector<std::vector<double>> y;
    denoise::Settings s;
    s.levels = 15;
    s.blockPow = 22;
    std::atomic<bool> cancel{true};
    denoise::Control control;
    control.cancel = &cancel;
    denoise::Report report;
    EXPECT_EQ(denoise::runInMemory(x, y, s, control, report).code, denoise::Code::Cancelled);
}

} // namespace

namespace {

// Finite samples of any size give finite output: sums of squares of samples
// near 1e150 and beyond overflow unless the core works at a smaller scale.
// Scaling a signal by a power of two scales the output the same way, so a
// huge signal's output is its moderate twin's, scaled.
TEST(Extremes, HugeFiniteSamplesGiveFiniteOutput)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> base(5000);
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = std::sin(0.01 * static_cast<double>(i)) + noise(rng);
    const double scales[] = {0x1p500, 0x1p700, 0x1p1000};  // about 3e150, 5e210, 1e301
    for (const char* wavelet : {"ri-spline", "db4", "bspline3"})
        for (const char* rule : {"sure", "bayes", "universal"})
            for (const char* scope : {"block", "global"}) {
                denoise::Settings s;
                s.wavelet = wavelet;
                s.rule = rule;
                s.levels = 5;
                s.blockPow = 12;
                s.threads = 1;
                s.noise = std::string(scope) == "global" ? denoise::NoiseScope::Global : denoise::NoiseScope::Block;
                std::vector<std::vector<double>> moderate;
                denoise::Report report;
                denoise::Status status = denoise::runInMemory({base}, moderate, s, {}, report);
                ASSERT_TRUE(status) << status.message;
                for (double scale : scales) {
                    SCOPED_TRACE(std::string(wavelet) + " " + rule + " " + scope + " scale 2^" +
                                 std::to_string(std::ilogb(scale)));
                    std::vector<double> huge(base);
                    for (double& v : huge) v *= scale;
                    std::vector<std::vector<double>> out;
                    status = denoise::runInMemory({huge}, out, s, {}, report);
                    ASSERT_TRUE(status) << status.message;
                    ASSERT_EQ(out.size(), 1u);
                    ASSERT_EQ(out[0].size(), huge.size());
                    int bad = 0;
                    double worst = 0.0;
                    for (std::size_t i = 0; i < huge.size(); ++i) {
                        if (s.noise == denoise::NoiseScope::Global && out[0][i] != huge[i]) ++bad;
                        if (!std::isfinite(out[0][i])) {
                            ++bad;
                            continue;
                        }
                        worst = std::max(worst, std::abs(out[0][i] / scale - moderate[0][i]));
                    }
                    EXPECT_EQ(bad, 0);
                    // One noise estimate per channel keeps its magnitudes in
                    // a histogram up to 2^64: beyond, it finds no noise and
                    // the signal passes unchanged.
                    if (s.noise == denoise::NoiseScope::Block) {
                        EXPECT_LE(worst, 1e-9);
                    }
                }
            }
}

} // namespace
