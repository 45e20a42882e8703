#pragma once
// Complex radix-2 FFT of size 2^pow on separate real and imaginary arrays,
// with sine and cosine tables for both directions built by Prepare.

class CFft00 {
public:
    static constexpr int kMaxPow = 24;

    CFft00() = default;
    ~CFft00();
    CFft00(const CFft00&) = delete;
    CFft00& operator=(const CFft00&) = delete;

    // Ready the tables for n = 2^pow (0 <= pow <= 24). True at once when
    // pow is the prepared one; a smaller size reuses the buffer.
    bool Prepare(int pow);

    // In place, natural order in and out. dir == 1: forward,
    // X_k = sum_j x_j e^(-2 pi i jk/n); otherwise inverse with the 1/n.
    // Needs a successful Prepare and n elements in each array.
    bool Transform(double* re, double* im, int dir);

    // scratch[i] = x[r(i)], r reversing the low pow bits; then x = scratch.
    static void BitReverse(double* scratch, double* x, int pow);

    int GetPow() const { return m_nPow; }
    int GetSize() const { return m_nSize; }
    int GetCapacity() const { return m_nCapacity; }
    const double* GetCosFwd() const { return m_pCosFwd; }

private:
    int m_nPow = -1;
    int m_nSize = -1;
    int m_nCapacity = -1;
    double* m_pBuffer = nullptr;
    double* m_pSinFwd = nullptr;
    double* m_pCosFwd = nullptr;
    double* m_pSinInv = nullptr;
    double* m_pCosInv = nullptr;
    double* m_pScratch = nullptr;
};
