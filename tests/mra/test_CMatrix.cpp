// CMatrix: determinant by column elimination (with the zero-pivot column
// swap) and inverse by the adjugate, checked against hand values and a
// long-double Gaussian elimination with partial pivoting.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "CMatrix.h"

namespace {

// Rows as the matrix class takes them.
struct Rows {
    // Copies the rows first and takes the pointers afterwards, so each pointer refers to a row of
    // this object's own copy. A copy of Rows would still point into the source's rows.
    explicit Rows(const std::vector<std::vector<double>>& v) : data(v)
    {
        for (auto& r : data)
            ptr.push_back(r.data());
    }
    std::vector<std::vector<double>> data;
    std::vector<double*> ptr;
};

// Reference value. Gaussian elimination in long double, choosing the largest entry in each column
// as the pivot. Each row swap flips the sign, and the determinant is the product of the pivots.
// For {{3,7},{2,5}}: the pivot is 3, the second row becomes 5 - (2/3)7 = 1/3, so the result is 3 *
// 1/3 = 1.
long double ReferenceDeterminant(std::vector<std::vector<double>> m)
{
    const size_t n = m.size();
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            a[i][j] = m[i][j];
    long double det = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t piv = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c]))
                piv = r;
        // If the largest entry is exactly zero, the whole column from row c down is zero, so the
        // matrix is singular.
        if (a[piv][c] == 0)
            return 0;
        if (piv != c) {
            std::swap(a[piv], a[c]);
            det = -det;
        }
        det *= a[c][c];
        for (size_t r = c + 1; r < n; ++r) {
            const long double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    return det;
}

// Entries are uniform in [-1, 1). The same n and seed always give the same matrix.
std::vector<std::vector<double>> RandomMatrix(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> m(n, std::vector<double>(n));
    for (auto& r : m)
        for (auto& x : r)
            x = u(rng);
    return m;
}

TEST(CMatrix, ReportsItsCapacity)
{
    CMatrix m;
    EXPECT_TRUE(m.IsValid());
    // 64 is the largest size the class accepts; the tests below use 65 as the first size it
    // refuses.
    EXPECT_EQ(m.MaxSize(), 64);
}

TEST(CMatrix, DeterminantOfSmallHandCases)
{
    // [0][0] = 0 needs the column swap: 0(0-3) - 2(0-12) + 1(1-0) = 25.
    Rows a({{0, 2, 1}, {1, 0, 3}, {4, 1, 0}});
    EXPECT_DOUBLE_EQ(CMatrix::Determinant(3, a.ptr.data()), 25.0);

    // Cyclic shift: a zero pivot at every step, determinant (-1)^(n-1).
    Rows p({{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}});
    EXPECT_DOUBLE_EQ(CMatrix::Determinant(4, p.ptr.data()), -1.0);

    Rows zeroRow({{0, 0, 0}, {1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(CMatrix::Determinant(3, zeroRow.ptr.data()), 0.0);

    Rows two({{3, 7}, {2, 5}});
    EXPECT_DOUBLE_EQ(CMatrix::Determinant(2, two.ptr.data()), 1.0);
    Rows one(std::vector<std::vector<double>>{{-4.5}});
    EXPECT_DOUBLE_EQ(CMatrix::Determinant(1, one.ptr.data()), -4.5);
    // Sizes outside 1 ... 64 return 0.0 rather than failing.
    EXPECT_EQ(CMatrix::Determinant(0, one.ptr.data()), 0.0);
    EXPECT_EQ(CMatrix::Determinant(65, one.ptr.data()), 0.0);
}

TEST(CMatrix, DeterminantMatchesPivotedEliminationWithLeadingZero)
{
    for (int n : {3, 6, 12}) {
        auto m = RandomMatrix(n, 7u + n);
        // A zero at [0][0] forces the column swap.
        m[0][0] = 0.0;
        m[0][1] = 0.0;  // the swap must look past the first zero too
        const long double ref = ReferenceDeterminant(m);
        Rows r(m);
        // The relative tolerance follows the size of the determinant. The 1e-15 floor stops a tiny
        // reference from demanding exact equality.
        EXPECT_NEAR(CMatrix::Determinant(n, r.ptr.data()), static_cast<double>(ref),
                    1e-12 * std::fabs(static_cast<double>(ref)) + 1e-15)
            << "n = " << n;
    }
}

TEST(CMatrix, InverseTimesMatrixIsIdentity)
{
    for (int n : {2, 5, 9}) {
        CMatrix m;
        auto a = RandomMatrix(n, 100u + n);
        for (int i = 0; i < n; ++i) {
            a[i][i] += 2.0;  // keep it well conditioned
            for (int j = 0; j < n; ++j)
                m.GetRow(i)[j] = a[i][j];
        }
        // The inverse is read back through GetInvRow; the rows given by GetRow stay as the input.
        ASSERT_TRUE(m.Invert(n));
        EXPECT_EQ(m.GetSize(), n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                long double s = 0;
                for (int k = 0; k < n; ++k)
                    s += static_cast<long double>(a[i][k]) * m.GetInvRow(k)[j];
                EXPECT_NEAR(static_cast<double>(s), i == j ? 1.0 : 0.0, 1e-13)
                    << "n = " << n << " at " << i << "," << j;
            }
        // A is left as it was.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(m.GetRow(i)[j], a[i][j]);
    }
}

TEST(CMatrix, InvertRefusesBadSizesAndSingularMatrices)
{
    CMatrix m;
    // Size 1 is refused by Invert, though Determinant accepts it.
    EXPECT_FALSE(m.Invert(1));
    EXPECT_FALSE(m.Invert(65));
    // The size is recorded even when the call is refused.
    EXPECT_EQ(m.GetSize(), 65);

    // The second row is twice the first, so the determinant is 0 and Invert must refuse.
    const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 1, 5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.GetRow(i)[j] = singular[i][j];
    EXPECT_FALSE(m.Invert(3));
}

}  // namespace
