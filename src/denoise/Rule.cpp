// The rules without a noise model ("none", "fixed") and the one place that
// turns a rule name into a rule.
#include "Rule.h"

#include "AutoRules.h"
#include "NumberText.h"

namespace denoise {

namespace {

void resize(LevelThresholds& out, int levels)
{
    const auto n = static_cast<std::size_t>(levels < 0 ? 1 : levels + 1);
    out.shapes.clear();
    out.t.assign(n, 0.0);
    out.on.assign(n, 0);
    out.sigma = std::numeric_limits<double>::quiet_NaN();
}

// Transform and inverse only: every level off.
class NoneRule final : public Rule {
public:
    bool readsCoefficients() const override { return false; }
    void decide(const CoefPair&, int, int levels, double, LevelThresholds& out) const override
    {
        resize(out, levels);
    }
};

// The window's rule: level j (1 ... 5) on at factor[j] * reference, deeper
// levels pass.
class FixedRule final : public Rule {
public:
    explicit FixedRule(const FixedSettings& fixed) : m_fixed(fixed) {}
    bool readsCoefficients() const override { return false; }
    void decide(const CoefPair&, int, int levels, double, LevelThresholds& out) const override
    {
        resize(out, levels);
        out.shape = m_fixed.shape;
        for (int j = 1; j <= levels && j <= kFixedLevels; ++j) {
            out.t[j] = m_fixed.factor[j] * m_fixed.reference;
            out.on[j] = m_fixed.on[j] ? 1 : 0;
        }
    }

private:
    FixedSettings m_fixed;
};

} // namespace

std::vector<std::string> ruleNames()
{
    return {"sure", "bayes", "universal", "fixed", "none"};
}

std::unique_ptr<Rule> makeRule(const std::string& name, const FixedSettings& fixed, double factor,
                               std::string& error)
{
    if (name == "none") return std::make_unique<NoneRule>();
    if (name == "fixed") return std::make_unique<FixedRule>(fixed);
    if (isAutomaticRule(name)) return makeAutomaticRule(name, factor, error);
    error = "unknown threshold rule '" + name + "'; valid rules: " + joinNames(ruleNames());
    return nullptr;
}

} // namespace denoise
