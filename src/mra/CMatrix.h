#pragma once
// A small dense matrix of at most 64 x 64 doubles with an inverse by the
// adjugate; used once per filter set-up to find the scaling function at the
// integers.

class CMatrix {
public:
    static constexpr int kMaxSize = 64;

    CMatrix();
    ~CMatrix();
    CMatrix(const CMatrix&) = delete;
    CMatrix& operator=(const CMatrix&) = delete;

    int MaxSize() const { return kMaxSize; }
    bool IsValid() const { return m_pData != nullptr; }

    // Row i of A (the matrix to invert) and of its inverse, 64 doubles each.
    double* GetRow(int i) { return m_pRow[i]; }
    double* GetInvRow(int i) { return m_pInvRow[i]; }
    int GetSize() const { return m_nSize; }

    // Inverse of the leading n x n block of A into the leading block of the
    // inverse rows; false for n outside 2..64, without storage, or for a
    // determinant of exactly 0 (the inverse rows then hold the adjugate).
    bool Invert(int n);

    // Determinant of the leading n x n block of rows[0..n-1]; the rows are
    // overwritten. 0.0 for n outside 1..64.
    static double Determinant(int n, double** rows);

private:
    double* m_pRow[kMaxSize];
    double* m_pInvRow[kMaxSize];
    double* m_pWorkRow[kMaxSize];
    double* m_pData;
    int m_nSize;
};
