#pragma once
// Conversion between signal samples and the level-0 coefficients of a
// scaling-function expansion, f(i) = sum_j phi(j) c[i - j].
//
// Kernel convention: kernel[i] = phi(i - origin) for i = 0..a-1, so origin
// is the index of phi(0).

class CFft00;

class CInterpolation00 {
public:
    static constexpr int kBlock = 512;
    static constexpr int kBlockPow = 9;

    CInterpolation00();
    ~CInterpolation00();
    CInterpolation00(const CInterpolation00&) = delete;
    CInterpolation00& operator=(const CInterpolation00&) = delete;

    // (Re)allocate the buffer and ready the 512-point FFT.
    bool Prepare();

    // Coefficients c with sum_j phi(j) c[i - j] ~= in[i], i = 0..count-1, by
    // block-wise deconvolution; periodic != 0 wraps with period count. False
    // without a buffer, for a kernel that leaves no room in a block
    // (a outside 1..255, origin outside 0..a) or with a zero in the kernel's
    // spectrum; out is then partly written. out must differ from in.
    bool Interpolate(double* out, const double* in, int count, const double* kernel,
                     int a, int origin, int periodic);

    // out[i] = sum_{j=-origin}^{a-origin-1} kernel[j + origin] coef[i - j],
    // i = 0..count-1; periodic != 0 wraps i - j into 0..count-1, otherwise
    // terms outside are left out. Always true. out must differ from coef.
    bool Evaluate(double* out, const double* coef, int count, const double* kernel,
                  int a, int origin, int periodic);

private:
    CFft00* m_pFft;
    double* m_pBuffer = nullptr;
    double* m_pRe = nullptr;
    double* m_pIm = nullptr;
    double* m_pKerRe = nullptr;
    double* m_pKerIm = nullptr;
    double* m_pPrev = nullptr;
    double* m_pFirst = nullptr;
};
