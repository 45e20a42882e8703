#pragma once
// Threshold rules: a rule looks at the coefficients of one block of one
// channel and decides the threshold and shape of every detail level; the
// approximation is never touched.
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CoefPair.h"
#include "Limits.h"
#include "Shrink.h"

namespace denoise {

class Transform;
struct LevelNoise;

struct LevelThresholds {
    Shape shape = Shape::Soft;
    // A shape per level (index 0 unused) when the rule chooses per level;
    // empty: `shape` for every level.
    std::vector<Shape> shapes;
    // t[j] and on[j] for levels j = 1 ... J; index 0 unused. A level that is
    // off is passed through unchanged.
    std::vector<double> t;
    std::vector<char> on;
    // The noise level the rule used (NaN for rules without a noise model).
    double sigma = std::numeric_limits<double>::quiet_NaN();
    // Per level (index 0 unused) the noise variance (real plus imaginary
    // part) of a level whose shrink is blended half and half with an
    // empirical Wiener gain; empty or 0: the shape alone.
    std::vector<double> blend;

    double blendNoise(int j) const
    {
        const auto k = static_cast<std::size_t>(j);
        return j >= 0 && k < blend.size() && blend[k] > 0 ? blend[k] : 0.0;
    }

    // Level j is thresholded (a level the vectors do not reach is off).
    bool isOn(int j) const
    {
        const auto k = static_cast<std::size_t>(j);
        return j >= 0 && k < on.size() && k < t.size() && on[k] != 0;
    }
    Shape shapeAt(int j) const
    {
        const auto k = static_cast<std::size_t>(j);
        return j >= 0 && k < shapes.size() ? shapes[k] : shape;
    }
};

// The window's hand-set rule: level j (1 ... 5) is thresholded when on, at
// factor[j] * reference; deeper levels pass.
struct FixedSettings {
    double factor[kFixedLevels + 1] = {0, 1, 1, 1, 1, 1};  // index 0 unused
    bool on[kFixedLevels + 1] = {false, true, true, true, false, false};
    double reference = 32768.0;
    Shape shape = Shape::Soft;
};

enum class NoiseScope { Block, Global };

class Rule {
public:
    virtual ~Rule() = default;

    // Called once per run on the calling thread, before any worker starts,
    // after the transform's init, with the block length and depth of the
    // run: the place to compute the transform's noise model.
    virtual bool prepare(Transform& transform, int length, int levels, std::string& error)
    {
        (void)transform, (void)length, (void)levels, (void)error;
        return true;
    }
    // The run's cancel flag (may be null): a long prepare() checks it between
    // its steps and then fails with the error "cancelled".
    void setCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // False when decide() reads nothing of the coefficients (its thresholds
    // are set beforehand): the core may then decide first and compute only
    // the levels the rule switches on.
    virtual bool readsCoefficients() const { return true; }
    // False when, given the noise (a sigma that is not NaN, or the levels'
    // noise), decide() and decideLevels() read nothing of the coefficients:
    // the core may then treat the rule as above.
    virtual bool readsCoefficientsGivenNoise() const { return readsCoefficients(); }
    // True when the rule estimates the noise level from the level-1 band.
    virtual bool usesNoise() const { return false; }
    // sigma: the channel's noise level from a global estimate, or NaN to
    // estimate it from this block's own level-1 band. Called on several
    // worker threads at once for the same rule: it must not change the rule.
    virtual void decide(const CoefPair& coef, int length, int levels, double sigma, LevelThresholds& out) const = 0;
    // True when the rule takes a noise level per detail level: the core then
    // tracks every level's noise over time and calls decideLevels.
    virtual bool takesLevelNoise() const { return false; }
    // noise: the deviation of the real and imaginary parts of every level's
    // noise in this block (LevelNoise, index 0 unused).
    virtual void decideLevels(const CoefPair& coef, int length, int levels, const LevelNoise& noise,
                              LevelThresholds& out) const
    {
        (void)noise;
        decide(coef, length, levels, std::numeric_limits<double>::quiet_NaN(), out);
    }
    // Per level (index 0 unused) the variance unit white noise at the input
    // gives the coefficients (real plus imaginary part); false when the rule
    // does not know the transform's noise model. Valid after prepare().
    virtual bool whiteGains(std::vector<double>& gains) const
    {
        (void)gains;
        return false;
    }
    // For NoiseScope::Global: a fresh estimator for one channel (null for
    // rules that do not use the noise level). Valid after prepare().
    virtual std::unique_ptr<class NoiseEstimator> makeNoiseEstimator() const { return nullptr; }

protected:
    const std::atomic<bool>* m_cancel = nullptr;
};

// Gathers the level-1 magnitudes of all blocks of one channel (only those
// that belong to the blocks' kept centres) for one global noise estimate,
// in memory bounded independently of the recording's length.
class NoiseEstimator {
public:
    virtual ~NoiseEstimator() = default;
    virtual void add(const double* re, const double* im, int n) = 0;
    virtual double sigma() const = 0;
};

// "none", "fixed" (with `fixed`), and the automatic "universal", "bayes" and
// "sure" (their factor multiplies every threshold). Null with an error naming
// the valid rules for an unknown name.
std::unique_ptr<Rule> makeRule(const std::string& name, const FixedSettings& fixed, double factor,
                               std::string& error);
std::vector<std::string> ruleNames();

} // namespace denoise
