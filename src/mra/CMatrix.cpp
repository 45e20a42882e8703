// CMatrix: inverse of a small dense matrix by the adjugate.
//
// Storage is one block of 3 x 64 x 64 doubles: the rows of A, the rows of the
// inverse, and the rows of a scratch matrix, each row 64 doubles; rows[i][j]
// is row i, column j. Invert fills inverse[j][i] with the signed minor of A
// without row i and column j, then divides by det A.
//
// Determinant eliminates by columns with row 0 as pivot row: each column
// i = 1..n-1 loses f = rows[0][i] / rows[0][0] times column 0 (rows
// j = 0..n-1 in order), the pivot p is folded into column 0 of the remaining
// (n-1) x (n-1) block, and the block moves up-left; a zero pivot is replaced
// by swapping in the first nonzero column with one sign change, which keeps
// the determinant. The last 2 x 2 (or 1 x 1) block gives the value. There is
// no pivot search beyond that: the matrices met here are small and well
// conditioned.
#include "CMatrix.h"

#include <new>

CMatrix::CMatrix()
    : m_pData(new (std::nothrow) double[3 * kMaxSize * kMaxSize]), m_nSize(3)
{
    for (int i = 0; i < kMaxSize; ++i) {
        m_pRow[i] = m_pData ? m_pData + i * kMaxSize : nullptr;
        m_pInvRow[i] = m_pData ? m_pData + (kMaxSize + i) * kMaxSize : nullptr;
        m_pWorkRow[i] = m_pData ? m_pData + (2 * kMaxSize + i) * kMaxSize : nullptr;
    }
}

CMatrix::~CMatrix()
{
    delete[] m_pData;
}

double CMatrix::Determinant(int n, double** rows)
{
    if (n > kMaxSize || n < 1)
        return 0.0;
    while (n > 2) {
        if (rows[0][0] == 0.0) {
            int i = 1;
            while (i < n && rows[0][i] == 0.0)
                ++i;
            if (i == n)
                return 0.0;
            for (int j = 0; j < n; ++j) {
                const double first = rows[j][0];
                rows[j][0] = -rows[j][i];
                rows[j][i] = first;
            }
        }
        for (int i = 1; i < n; ++i) {
            const double f = rows[0][i] / rows[0][0];
            for (int j = 0; j < n; ++j)
                rows[j][i] -= f * rows[j][0];
        }
        const double p = rows[0][0];
        for (int i = 0; i < n - 1; ++i)
            for (int j = 0; j < n - 1; ++j)
                rows[i][j] = rows[i + 1][j + 1];
        for (int i = 0; i < n - 1; ++i)
            rows[i][0] *= p;
        --n;
    }
    if (n == 2)
        return rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0];
    return rows[0][0];
}

bool CMatrix::Invert(int n)
{
    m_nSize = n;
    if (n > kMaxSize || n < 2 || !m_pData)
        return false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // A without row i and column j.
            for (int r = 0, rr = 0; r < n; ++r) {
                if (r == i)
                    continue;
                for (int c = 0, cc = 0; c < n; ++c) {
                    if (c == j)
                        continue;
                    m_pWorkRow[rr][cc++] = m_pRow[r][c];
                }
                ++rr;
            }
            const double minor = Determinant(n - 1, m_pWorkRow);
            m_pInvRow[j][i] = ((i + j) & 1) ? -minor : minor;
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m_pWorkRow[r][c] = m_pRow[r][c];
    const double det = Determinant(n, m_pWorkRow);
    if (det == 0.0)
        return false;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m_pInvRow[r][c] /= det;
    return true;
}
