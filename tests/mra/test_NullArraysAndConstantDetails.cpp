// Refusal of null arrays by every engine, and the even-order B-spline
// high-pass filters that sum to zero, so that a constant has no details.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "CNBSpline00.h"
#include "CNBSplineMra00.h"
#include "COrthoMra00.h"
#include "CRISplineMra00.h"
#include "CRealMra00.h"

TEST(NullArrays, EveryEngineRefusesThemAsTheRiSplineEngineDoes)
{
    // C = 64 >> 3 = 8 coarse samples, which matches the Init length for every engine.
    const int L = 64, J = 3, C = L >> J;
    std::vector<double> a(L, 1.0), b(L, 1.0), c(L, 1.0);
    CRISplineMra00 ri;
    COrthoMra00 ortho;
    CNBSplineMra00 spline;
    CRealMra00 real;
    ASSERT_TRUE(ri.Init(L));
    ASSERT_TRUE(ortho.Init(1, L));
    ASSERT_TRUE(spline.Init(4, L));
    ASSERT_TRUE(real.Init(1, L));
    // noRe and noIm each null one half of the pair; both is fully valid.
    const CoefPair noRe{nullptr, b.data()}, noIm{a.data(), nullptr}, both{a.data(), b.data()};
    struct Case {
        const char* name;
        // std::function lets lambdas with different captures share one array.
        std::function<bool()> call;
    };
    // Each call has exactly one null pointer and otherwise valid sizes, so the refusal comes from
    // the null.
    const Case cases[] = {
        {"RI decompose, no signal", [&] { return ri.Decompose(both, nullptr, J, C, 0); }},
        {"RI reconstruct, no re", [&] { return ri.Reconstruct(c.data(), noRe, J, C, 0); }},
        {"ortho decompose, no output", [&] { return ortho.Decompose(nullptr, a.data(), J, C, 0); }},
        {"ortho decompose, no input", [&] { return ortho.Decompose(c.data(), nullptr, J, C, 0); }},
        {"ortho reconstruct, no output", [&] { return ortho.Reconstruct(nullptr, a.data(), J, C, 0); }},
        {"ortho reconstruct, no input", [&] { return ortho.Reconstruct(c.data(), nullptr, J, C, 1); }},
        {"spline decompose, no output", [&] { return spline.Decompose(nullptr, a.data(), J, C, 0); }},
        {"spline decompose, no input", [&] { return spline.Decompose(c.data(), nullptr, J, C, 1); }},
        {"spline reconstruct, no output", [&] { return spline.Reconstruct(nullptr, a.data(), J, C, 0); }},
        {"spline reconstruct, no input", [&] { return spline.Reconstruct(c.data(), nullptr, J, C, 0); }},
        {"real decompose, no signal", [&] { return real.Decompose(both, nullptr, J, C, 0); }},
        {"real decompose, no re", [&] { return real.Decompose(noRe, c.data(), J, C, 0); }},
        {"real decompose, no im", [&] { return real.Decompose(noIm, c.data(), J, C, 0); }},
        {"real reconstruct, no signal", [&] { return real.Reconstruct(nullptr, both, J, C, 0); }},
        {"real reconstruct, no re", [&] { return real.Reconstruct(c.data(), noRe, J, C, 0); }},
    };
    // Each refused call is reported by name.
    for (const auto& k : cases) EXPECT_FALSE(k.call()) << k.name;
    // Nothing that was passed was written.
    for (int i = 0; i < L; ++i) ASSERT_TRUE(a[i] == 1.0 && b[i] == 1.0 && c[i] == 1.0) << i;
}

TEST(EvenOrderHighPass, SumsToZeroSoAConstantHasNoDetails)
{
    // Tolerances of the stored analysis filters against the exact duals,
    // and the design's centre value of order 2 (12 digits).
    struct Case {
        int order;
        double tolerance;
    };
    // The tolerance is only used for order 2's centre tap; orders 4 and 6 check the sum and the
    // constants alone.
    const Case cases[] = {{2, 2e-10}, {4, 4e-5}, {6, 1e-4}};
    for (const auto& k : cases) {
        CNBSpline00 bank;
        ASSERT_TRUE(bank.SetOrder(k.order));
        double sum = 0.0;
        // Sums the high-pass taps from min up to, but not including, the limit. The sum must be
        // within 1e-16 of zero.
        for (int i = bank.GetDecHighMin(); i < bank.GetDecHighLimit(); ++i) sum += bank.GetDecHigh(i);
        EXPECT_LE(std::fabs(sum), 1e-16) << k.order;
        if (k.order == 2) {
            // The reference carries 12 digits, hence the extra 1e-12.
            EXPECT_NEAR(bank.GetDecHigh(1), 0.612372435696, k.tolerance + 1e-12);
        }

        CNBSplineMra00 mra;
        // 512 >> 5 = 16 coarse samples, so the details occupy [16, 512).
        const int L = 512, J = 5;
        ASSERT_TRUE(mra.Init(k.order, L));
        // Three constants of different sign and size.
        for (double level : {1.0, -3.0, 1000.0}) {
            const std::vector<double> x(L, level);
            std::vector<double> coef(L);
            ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), J, L >> J, 0));
            double worst = 0.0;
            for (int i = L >> J; i < L; ++i) worst = std::max(worst, std::fabs(coef[i]));
            // The bound scales with |level|: 1e-15 for 1.0, and 1e-12 for 1000.0.
            EXPECT_LE(worst, 1e-15 * std::fabs(level)) << "order " << k.order << " level " << level;
        }
    }
}
