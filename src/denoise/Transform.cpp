// The engines behind one interface.
//
// Block margin (reach): how far one input sample can move the output of a
// decompose-threshold-reconstruct pass at depth J, in samples to each side.
// - Orthonormal kinds (N taps, finite filters): every coefficient of level j
//   is the inner product with one basis function of (N - 1)(2^j - 1) + 1
//   samples, and the synthesis uses the same function, so an input sample and
//   an output sample it touches are at most (N - 1)(2^J - 1) apart. Exact:
//   with this margin a block's kept centre equals whole-signal processing.
// - Spline kinds (ri-spline, bspline2 ... 7): the analysis filters are long
//   decaying sequences, so the exact support is far wider than what matters.
//   The reach is c * 2^J + 32 with c per engine one above the largest ratio
//   reach / 2^J measured for an impulse response above 1e-13 (every band,
//   several phases, J = 1 ... 9): what lies beyond changes the centre by
//   less than about 1e-12 of the signal's peak.
#include "Transform.h"

#include <cstdint>
#include <limits>

#include "CRISplineMra00.h"
#include "Limits.h"
#include "NumberText.h"
#include "CRealMra00.h"
#include "SimdPath.h"

namespace denoise {

namespace {

struct RealKind {
    const char* name;
    int kind;   // CRealMra00 kind
    int taps;   // orthonormal filter length; 0 for the spline kinds
    int slope;  // spline kinds: c of the reach rule
};

// Orthonormal kinds 0 ... 22 of the filter table, then the spline MRA of
// order m at kind 30 + m.
constexpr RealKind kRealKinds[] = {
    {"db2", 0, 4, 0},
    {"db3", 1, 6, 0},
    {"db4", 2, 8, 0},
    {"db5", 3, 10, 0},
    {"db6", 4, 12, 0},
    {"db7", 5, 14, 0},
    {"db8", 6, 16, 0},
    {"db9", 7, 18, 0},
    {"db10", 8, 20, 0},
    {"coif1", 9, 6, 0},
    {"coif2", 10, 12, 0},
    {"coif3", 11, 18, 0},
    {"coif4", 12, 24, 0},
    {"coif5", 13, 30, 0},
    {"sym4", 14, 8, 0},
    {"sym5", 15, 10, 0},
    {"sym6", 16, 12, 0},
    {"sym7", 17, 14, 0},
    {"sym8", 18, 16, 0},
    {"sym9", 19, 18, 0},
    {"sym10", 20, 20, 0},
    {"battle-lemarie-linear", 21, 37, 0},
    {"battle-lemarie-cubic", 22, 61, 0},
    {"bspline2", 32, 0, 21},
    {"bspline3", 33, 0, 27},
    {"bspline4", 34, 0, 31},
    {"bspline5", 35, 0, 36},
    {"bspline6", 36, 0, 46},
    {"bspline7", 37, 0, 51},
};

constexpr int kRiSlope = 29;
constexpr int kSplineExtra = 32;

// c * 2^J + extra, saturated at INT_MAX (validation refuses such depths).
int splineReach(int slope, int levels)
{
    if (levels < 0) return 0;
    if (levels > 24) return std::numeric_limits<int>::max();
    const std::int64_t r = static_cast<std::int64_t>(slope) * (std::int64_t{1} << levels) + kSplineExtra;
    return r > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(r);
}

int orthoReach(int taps, int levels)
{
    if (levels <= 0) return 0;
    if (levels > 24) return std::numeric_limits<int>::max();
    const std::int64_t r = static_cast<std::int64_t>(taps - 1) * ((std::int64_t{1} << levels) - 1);
    return r > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(r);
}

// length / 2^levels when the depth is one all engines take and the length
// splits evenly; 0 otherwise.
int coarseLength(int levels, int length)
{
    if (levels < 1 || levels > kMaxLevels || length <= 0) return 0;
    if (length % (1 << levels) != 0) return 0;
    return length >> levels;
}

// The engines count a block in coarse lengths.
::WindowSpec engineWindow(const WindowSpec& win, int coarse)
{
    return {.nLevel = win.levels, .nCoarse = coarse, .nActive = win.active, .nFirst = win.first, .nCount = win.count};
}

// What both engine kinds share: they take the same calls at the coarse
// length that a block of `length` samples has at `levels`, with fused
// multiply-adds when allowFused asked for them.
template <class Engine>
class EngineTransform : public Transform {
public:
    EngineTransform() { m_engine.SetCancelProbe(&m_cancel); }
    bool builtIn() const override { return true; }

protected:
    bool runDecompose(const CoefPair& coef, const double* signal, int levels, int length) override
    {
        const int coarse = coarseLength(levels, length);
        const simd::FusedScope fused(m_fused);
        return coarse > 0 && m_engine.Decompose(coef, signal, levels, coarse, 0);
    }
    bool runReconstruct(double* signal, const CoefPair& coef, int levels, int length) override
    {
        const int coarse = coarseLength(levels, length);
        const simd::FusedScope fused(m_fused);
        return coarse > 0 && m_engine.Reconstruct(signal, coef, levels, coarse, 0);
    }
    bool runDetailWindow(const WindowSpec& win, int j, IndexSpan& band) const override
    {
        const int coarse = coarseLength(win.levels, win.length);
        return coarse > 0 && m_engine.DetailWindow(engineWindow(win, coarse), j, band);
    }
    bool runDecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win) override
    {
        const int coarse = coarseLength(win.levels, win.length);
        const simd::FusedScope fused(m_fused);
        return coarse > 0 && m_engine.DecomposeWindow(coef, signal, engineWindow(win, coarse));
    }
    bool runReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win) override
    {
        const int coarse = coarseLength(win.levels, win.length);
        const simd::FusedScope fused(m_fused);
        return coarse > 0 && m_engine.ReconstructWindow(signal, coef, engineWindow(win, coarse));
    }

protected:
    Engine m_engine;
};

class RiSplineTransform final : public EngineTransform<CRISplineMra00> {
public:
    const std::string& name() const override { return m_name; }
    bool isComplex() const override { return true; }
    bool init(int maxLength) override { return maxLength > 0 && m_engine.Init(maxLength); }
    int reach(int levels) const override { return splineReach(kRiSlope, levels); }
    bool hasWindow() const override { return true; }

private:
    std::string m_name = "ri-spline";
};

class RealTransform final : public EngineTransform<CRealMra00> {
public:
    explicit RealTransform(const RealKind& kind) : m_name(kind.name), m_kind(kind) {}
    const std::string& name() const override { return m_name; }
    bool isComplex() const override { return false; }
    bool init(int maxLength) override { return maxLength > 0 && m_engine.Init(m_kind.kind, maxLength); }
    int reach(int levels) const override
    {
        return m_kind.taps > 0 ? orthoReach(m_kind.taps, levels) : splineReach(m_kind.slope, levels);
    }
    bool hasWindow() const override { return m_engine.HasWindow(); }

private:
    std::string m_name;
    RealKind m_kind;
};

} // namespace

std::vector<std::string> transformNames()
{
    std::vector<std::string> names{"ri-spline"};
    for (const RealKind& k : kRealKinds) names.emplace_back(k.name);
    return names;
}

std::unique_ptr<Transform> makeTransform(std::string_view name, std::string& error)
{
    if (name == "ri-spline") return std::make_unique<RiSplineTransform>();
    for (const RealKind& k : kRealKinds)
        if (name == k.name) return std::make_unique<RealTransform>(k);
    error = "unknown wavelet '" + std::string(name) + "'; valid wavelets: " + joinNames(transformNames());
    return nullptr;
}

} // namespace denoise
