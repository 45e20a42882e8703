#pragma once

#include "CBSpline00.h"
#include "CancelPoll.h"
#include "CancelProbe.h"
#include "CoefPair.h"
#include "IndexSpan.h"
#include "RIChunkedLevel.h"
#include "RIFftAnalysis.h"
#include "WindowPlan.h"

// The RI(4,3)-spline wavelet transform: a periodic multi-level decomposition
// of a real signal of length L = nCoarse * 2^J into complex coefficients (real
// part from the cubic, imaginary part from the quadratic spline filter bank)
// in the pyramid layout, and the reconstruction back into a signal.
class CRISplineMra00 {
public:
    CRISplineMra00();
    ~CRISplineMra00();
    CRISplineMra00(const CRISplineMra00&) = delete;
    CRISplineMra00& operator=(const CRISplineMra00&) = delete;

    // Prepares both filter banks and all working storage for signals of up
    // to nMaxLength samples. False when storage cannot be had, a negative or
    // near-INT_MAX length included (then both transforms refuse until an
    // Init succeeds).
    bool Init(int nMaxLength);

    // Reads signal[0, L) and writes coef.re[0, L) and coef.im[0, L).
    // False, touching nothing, for nLevel outside 1 ... 16, L above the Init
    // length, no successful Init, or a null array; true without touching
    // anything when nCoarse <= 0. bSampled != 0 turns the approximation into
    // sample values. With simd::FastPaths() on, lengths where it pays are
    // analysed by FFT (RIFftAnalysis for whole blocks up to 2^15 samples,
    // RIChunkedLevel for the first levels of longer ones, the levels below
    // them by FFT again where that pays): within rounding of
    // the direct sums, not their bits; windowed and whole analyses still
    // agree bit for bit.
    bool Decompose(const CoefPair& coef, const double* signal, int nLevel, int nCoarse, int bSampled);

    // Reads coef.re[0, L) and coef.im[0, L) and writes signal[0, L), which
    // must not share storage with either coefficient array. Same refusals as
    // Decompose; bSampled != 0 reads the approximation as sample values.
    bool Reconstruct(double* signal, const CoefPair& coef, int nLevel, int nCoarse, int bSampled);

    // Windowed use, for a caller that keeps only the outputs of a
    // reconstruction that the window names (WindowSpec). Those outputs read
    // detail level j (1 ... nActive) only at the band indices DetailWindow
    // gives. DecomposeWindow writes at least these coefficients of
    // levels 1 ... nActive, each the same bits as Decompose gives, and leaves
    // the rest of coef as it was; ReconstructWindow reads only these and
    // writes at least signal[nFirst, nFirst + nCount), the same bits as
    // Reconstruct gives from coefficients that are zero elsewhere. The work
    // shrinks with the window: only values that reach the kept outputs are
    // computed. Same refusals as Decompose (and an empty or outside window).
    bool DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const;
    bool DecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win);
    bool ReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win);

    // Asked between chunks of every transform (null: never cancelled); a
    // transform that sees a cancel stops and returns false, its outputs
    // then partly written. The probe must outlive its use here.
    void SetCancelProbe(CancelProbe* pProbe) { m_pCancel = pProbe; }

    double GetPreRe(int k) const { return ReadPre(m_pPreRe, k, m_nPreReMin, m_nPreReMax, m_nPreReOrg); }
    double GetPreIm(int k) const { return ReadPre(m_pPreIm, k, m_nPreImMin, m_nPreImMax, m_nPreImOrg); }

    // a[offset + (k mod n)] with the remainder taken in [0, n). A period
    // n <= 0 has no such remainder and reads 0.0.
    static double Periodic(const double* a, int k, int n, int offset)
    {
        if (n <= 0)
            return 0.0;
        return a[offset + Wrap(k, n)];
    }

    static constexpr int kMaxDepth = 16;

private:
    // Taps of one filter in the order its sums run, read once at Init
    // through the filter bank's accessors.
    static constexpr int kTapCapacity = 80;
    struct TapRun {
        static constexpr int kCapacity = kTapCapacity;
        int nMin = 0;
        int nMax = 0;
        int nCount = 0;
        double a[kTapCapacity] = {};
    };
    // The terms of one synthesis output parity: tap value, coefficient
    // offset relative to i / 2, and whether it reads the detail half.
    static constexpr int kSynthCapacity = 32;
    struct SynthRun {
        int nCount = 0;
        double aTap[kSynthCapacity] = {};
        int aOffset[kSynthCapacity] = {};
        bool aDetail[kSynthCapacity] = {};
    };
    struct Half {
        TapRun pre;          // ascending index
        TapRun decLow;       // descending index
        TapRun decHigh;      // descending index
        TapRun phiCentered;  // ascending index
        TapRun phiInverse;   // ascending index
        TapRun phi;          // ascending index
        SynthRun synth[2];   // even and odd outputs
        int nLowLead = 0, nLowTrail = 0, nDetailLead = 0, nDetailTrail = 0;
    };

    // Fills out, detail, approx, synth and level of the plan (the hull of
    // both halves).
    bool PlanWindow(const WindowSpec& win, WindowPlan& w) const;
    void DecomposeHalfWindow(const Half& half, double* out, const double* signal, const WindowPlan& w,
                             int nFirst = 1);
    void ReconstructHalfWindow(const Half& half, double* signal, const double* in, const WindowPlan& w,
                               bool bAdd);

    static int Wrap(int k, int n)
    {
        k %= n;
        return k < 0 ? k + n : k;
    }
    static double ReadPre(const double* pTable, int k, int nMin, int nMax, int nOrg)
    {
        if (pTable == nullptr || k < nMin || k > nMax)
            return 0.0;
        return pTable[nOrg + k];
    }

    void FreeBuffer();
    bool BuildHalf(Half& half, const CBSpline00* pBank, bool bReal);
    bool SetFftFilters();
    // The analysis by FFT (simd::FastPaths() on, a length where it pays); false:
    // the direct sums run.
    bool FftRoute(int nLevel, int nCoarse) const;
    // Blocks too long for that: the prefilter and the first levels by FFT in
    // pieces (RIChunkedLevel), the deeper levels by the direct sums.
    bool ChunkedRoute(int nLevel, int nCoarse) const;
    // After the pieces, the nDeep levels left by one FFT of each half's
    // approximation (RIFftAnalysis without prefilter) where that pays.
    bool DeepRoute(int nDeep, int nCoarse) const;
    // coef's approximation (both halves) from apApprox, turned into sample
    // values for bSampled.
    void FinishApprox(const CoefPair& coef, const double* const* apApprox, int nCoarse, int bSampled);
    // Records J and L; -1 refuses, 0 is a valid request with nothing to do,
    // 1 runs.
    int Admit(int nLevel, int nCoarse);
    // From level nFirst (1, or deeper with level nFirst - 1's approximation
    // in m_pTemp1 and the shallower details already in out).
    void DecomposeHalf(const Half& half, double* out, const double* signal, int nLevel, int bSampled,
                       int nFirst = 1);
    void ReconstructHalf(const Half& half, double* signal, const double* in, int nLevel, int bSampled,
                         bool bAdd);

    CBSpline00* m_pSplineRe = nullptr;   // order 4, owned
    CBSpline00* m_pSplineIm = nullptr;   // order 3, owned
    int m_nMaxLength = 0;
    int m_nDepth = 0;
    int m_nSignalLength = 0;
    double* m_pBuffer = nullptr;         // 4 m_nMaxLength + 768 doubles, owned
    double* m_pPreRe = nullptr;
    double* m_pPreIm = nullptr;
    double* m_pTemp1 = nullptr;
    double* m_pTemp2 = nullptr;
    int m_nPreReMin = 0, m_nPreReMax = 0, m_nPreReOrg = 0;
    int m_nPreImMin = 0, m_nPreImMax = 0, m_nPreImOrg = 0;

    double* m_pScratch = nullptr;        // the reserve: wrapped copies
    Half m_Re;
    Half m_Im;
    CancelProbe* m_pCancel = nullptr;
    CancelPoll m_Poll;
    RIFftAnalysis m_Fft;   // its tables only once the fast route runs
    bool m_bFftFilters = false;
    RIChunkedLevel m_Chunked;
    bool m_bChunkedFilters = false;
    RIFftAnalysis m_FftDeep;   // the levels below the pieces: no prefilter
    bool m_bFftDeepFilters = false;
};
