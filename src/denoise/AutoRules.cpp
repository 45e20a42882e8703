#include "AutoRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "NoiseModel.h"
#include "NoiseTracker.h"
#include "Sure.h"
#include "Transform.h"

namespace denoise {

namespace {

enum class Kind { Universal, Bayes, Sure };

// One noise level for the whole block: level 1 is dominated by noise, so its
// median magnitude over the model's c1 estimates sigma; every level's noise
// then follows from the model.
class AutoRule : public Rule {
public:
    AutoRule(Kind kind, double factor, AutoOptions options) : m_kind(kind), m_factor(factor), m_options(options) {}

    bool prepare(Transform& transform, int length, int levels, std::string& error) override
    {
        m_ready = false;
        if (!computeNoiseModel(transform, length, levels, m_model, error, m_cancel))
            return false;
        if (!(m_model.c1 > 0)) {
            error = "noise model: the level-1 band of '" + transform.name() + "' has no median";
            return false;
        }
        m_ready = true;
        return true;
    }

    bool usesNoise() const override { return true; }
    // Universal's threshold follows from the noise and the block length alone.
    bool readsCoefficientsGivenNoise() const override { return m_kind != Kind::Universal; }

    void decide(const CoefPair& coef, int length, int levels, double sigma, LevelThresholds& out) const override
    {
        const int J = levels > 0 ? levels : 0;
        clear(J, out);
        if (!m_ready || J == 0 || length <= 1)
            return;
        if (std::isnan(sigma)) {
            const int n = PyramidBandStart(length, 1);
            thread_local std::vector<double> scratch;
            sigma = bandMagnitudeMedian(coef.re + n, coef.im + n, n, scratch) / m_model.c1;
        }
        out.sigma = sigma;
        // Silence (or a non-finite estimate): nothing to remove.
        if (!(sigma > 0) || !std::isfinite(sigma))
            return;
        thresholds(coef, length, J, out, [&](int j) {
            return BandNoise{sigma * sigma * m_model.gRe[j], sigma * sigma * m_model.gIm[j]};
        });
    }

    bool takesLevelNoise() const override { return true; }

    bool whiteGains(std::vector<double>& gains) const override
    {
        if (!m_ready) return false;
        gains.assign(static_cast<std::size_t>(m_model.levels + 1), 0.0);
        for (int j = 1; j <= m_model.levels; ++j) gains[j] = m_model.gRe[j] + m_model.gIm[j];
        return true;
    }

    void decideLevels(const CoefPair& coef, int length, int levels, const LevelNoise& noise,
                      LevelThresholds& out) const override
    {
        const int J = levels > 0 ? levels : 0;
        clear(J, out);
        if (!m_ready || J == 0 || length <= 1 || noise.devRe.size() < static_cast<std::size_t>(J + 1) ||
            noise.devIm.size() < static_cast<std::size_t>(J + 1))
            return;
        // The level-1 noise referred to the input, for the report.
        const double g1 = m_model.gRe[1] + m_model.gIm[1];
        out.sigma = std::hypot(noise.devRe[1], noise.devIm[1]) / std::sqrt(g1);
        thresholds(coef, length, J, out, [&](int j) {
            return BandNoise{noise.devRe[j] * noise.devRe[j], noise.devIm[j] * noise.devIm[j]};
        });
        // With each level's own noise known, sure's shrink on a complex
        // engine is blended with an empirical Wiener gain: better on
        // coloured noise and dense signal, and no worse on white noise and
        // transients. On a real engine a coefficient's magnitude swings
        // with its phase, and the blend lost on steady tones there.
        if (m_kind == Kind::Sure && m_model.components == 2) {
            out.blend.assign(static_cast<std::size_t>(J + 1), 0.0);
            for (int j = 1; j <= J; ++j)
                if (out.isOn(j)) out.blend[j] = noise.devRe[j] * noise.devRe[j] + noise.devIm[j] * noise.devIm[j];
        }
    }

private:
    static void clear(int J, LevelThresholds& out)
    {
        out.shape = Shape::Soft;
        out.shapes.clear();
        out.t.assign(J + 1, 0.0);
        out.on.assign(J + 1, 0);
        out.sigma = std::numeric_limits<double>::quiet_NaN();
        out.blend.clear();
    }

    template <class NoiseOf>
    void thresholds(const CoefPair& coef, int length, int J, LevelThresholds& out, NoiseOf&& noiseOf) const
    {
        const double d = m_model.components;
        if (chooseShape())
            out.shapes.assign(J + 1, Shape::Soft);
        thread_local SortedBand band;  // scratch of the sure rule, kept from block to block
        for (int j = 1; j <= J && j <= m_model.levels; ++j) {
            const int n = PyramidBandStart(length, j);
            if (n <= 0)
                break;
            const double* re = coef.re + n;
            const double* im = coef.im + n;
            const BandNoise noise = noiseOf(j);
            // Per-component noise of the band.
            const double s2 = (noise.varRe + noise.varIm) / d;
            const double s = std::sqrt(s2);
            // A level without noise keeps everything.
            if (!(s2 > 0) || !std::isfinite(s2))
                continue;
            double t = 0.0;
            switch (m_kind) {
            case Kind::Universal:
                t = std::sqrt(2 * std::log(double(length))) * s;
                break;
            case Kind::Bayes:
                t = bayesThreshold(re, im, n, s2, d);
                break;
            case Kind::Sure:
                t = sureThreshold(re, im, n, length, noise, s, band, out.shapes, j);
                break;
            }
            out.t[j] = m_factor * t;
            out.on[j] = 1;
        }
    }


public:
    std::unique_ptr<NoiseEstimator> makeNoiseEstimator() const override;

private:
    // BayesShrink: noise variance over the band's signal deviation.
    static double bayesThreshold(const double* re, const double* im, int n, double s2, double d)
    {
        double energy = 0.0;
        int count = 0;
        for (int k = 0; k < n; ++k) {
            const double e = re[k] * re[k] + im[k] * im[k];
            if (std::isfinite(e)) {
                energy += e;
                ++count;
            }
        }
        const double signal2 = count > 0 ? energy / count / d - s2 : 0.0;
        return s2 / std::sqrt(std::max(signal2, 1e-12 * s2));
    }

    // SureShrink, capped at the universal threshold and falling back to it
    // on sparse bands; with shapes on, the raised-cosine shape replaces soft
    // at level j when its risk is lower.
    double sureThreshold(const double* re, const double* im, int n, int length, const BandNoise& noise, double s,
                         SortedBand& band, std::vector<Shape>& shapes, int j) const
    {
        const double cap = std::sqrt(2 * std::log(double(m_options.sureCapOnBand ? n : length))) * s;
        const bool sparse = n < 2 || looksSparse(re, im, n, noise);
        const bool chooses = chooseShape() && n >= 2 && (!sparse || m_options.shapeOnSparse);
        SureChoice soft{cap, 0.0};
        bool sampled = false;
        if (sparse && !chooses)
            soft.t = cap;
        else if (!chooses && !m_options.exactSearch && m_model.components == 1)
            // SureShrink on a real band needs no order of the whole band. (A
            // complex band's risk is flatter near its minimum, so more of it
            // is gathered there than the sort would cost.)
            soft = minimiseSureSoftBucketed(re, im, n, noise, cap);
        else {
            // Only magnitudes up to the largest threshold searched need an order.
            const double upTo = chooses ? std::max(cap, m_options.smoothCap * cap) : cap;
            // Only where the shape is chosen: that choice is then made on
            // the whole band, which keeps the sample's spread from deciding
            // it. SureShrink on a real engine stays exact.
            const int most = m_options.exactSearch || !chooses ? 0 : m_options.sureSample;
            thread_local std::vector<double> sampleRe, sampleIm;
            sampled = most > 0 && n > most;
            if (sampled) {
                // Sorting is most of the rule's cost; SURE's own spread over
                // the band's noise is far wider than what a sample of a few
                // thousand adds to it.
                sampleRe.resize(static_cast<std::size_t>(most));
                sampleIm.resize(static_cast<std::size_t>(most));
                stratifiedSample(re, im, n, most, sampleRe.data(), sampleIm.data());
                sortBand(sampleRe.data(), sampleIm.data(), most, noise, upTo, band);
            } else {
                sortBand(re, im, n, noise, upTo, band);
            }
            soft = sparse ? SureChoice{cap, sureSoft(band, cap)} : minimiseSureSoft(band, cap);
        }
        if (chooses) {
            SureChoice smooth = minimiseSureSmooth(band, m_options.smoothCap * cap, smoothSearch());
            if (sampled) {
                // The shape is chosen on the whole band: where both risks
                // are close, the sample's spread would decide.
                sureRisks(re, im, n, noise, soft.t, smooth.t, soft.risk, smooth.risk);
            }
            if (smooth.risk < soft.risk) {
                shapes[j] = Shape::Smooth;
                return smooth.t;
            }
        }
        return soft.t;
    }

    SmoothSearch smoothSearch() const
    {
        if (m_options.exactSearch)
            return {0, 64, 8, 3};
        // Within 0.02 dB of the exact search on every case of the quality
        // benchmark, at about half the cost of a 16-point grid on 512.
        return {256, 8, 4, 3};
    }

    bool chooseShape() const
    {
        return m_kind == Kind::Sure && m_options.chooseShape && m_model.components == 2;
    }

    Kind m_kind;
    double m_factor;
    AutoOptions m_options;
    NoiseModel m_model;
    bool m_ready = false;
};

class HistogramEstimator : public NoiseEstimator {
public:
    explicit HistogramEstimator(double c1) : m_c1(c1) {}
    void add(const double* re, const double* im, int n) override { m_histogram.add(re, im, n); }
    double sigma() const override
    {
        if (m_histogram.count() == 0 || !(m_c1 > 0))
            return std::numeric_limits<double>::quiet_NaN();
        return m_histogram.median() / m_c1;
    }

private:
    double m_c1;
    MagnitudeHistogram m_histogram;
};

std::unique_ptr<NoiseEstimator> AutoRule::makeNoiseEstimator() const
{
    return std::make_unique<HistogramEstimator>(m_ready ? m_model.c1 : 0.0);
}

} // namespace

bool isAutomaticRule(const std::string& name)
{
    return name == "universal" || name == "bayes" || name == "sure";
}

std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, std::string& error)
{
    return makeAutomaticRule(name, factor, AutoOptions{}, error);
}

std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, const AutoOptions& options,
                                        std::string& error)
{
    if (!std::isfinite(factor) || factor < 0) {
        error = "threshold factor must be a finite number of at least 0";
        return nullptr;
    }
    Kind kind;
    if (name == "universal")
        kind = Kind::Universal;
    else if (name == "bayes")
        kind = Kind::Bayes;
    else if (name == "sure")
        kind = Kind::Sure;
    else {
        error = "threshold rule '" + name + "' is not automatic (automatic rules: universal, bayes, sure)";
        return nullptr;
    }
    return std::make_unique<AutoRule>(kind, factor, options);
}

} // namespace denoise
