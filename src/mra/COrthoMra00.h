#pragma once
// Multi-level periodic discrete wavelet transform with one of the orthonormal
// filters of COrthoWavelet00, output in the pyramid layout; optionally with a
// conversion between samples and level-0 coefficients (CInterpolation00).

#include <cstdint>

#include "CancelPoll.h"
#include "CancelProbe.h"
#include "IndexSpan.h"
#include "WindowPlan.h"

class COrthoWavelet00;
class CInterpolation00;

class COrthoMra00 {
public:
    static constexpr int kMaxLevels = 32;

    COrthoMra00();
    ~COrthoMra00();
    COrthoMra00(const COrthoMra00&) = delete;
    COrthoMra00& operator=(const COrthoMra00&) = delete;

    // Set up filter `kind` and buffers for signals of up to maxLength values.
    // After a failed Init the transforms refuse until an Init succeeds.
    bool Init(int kind, int maxLength);

    // T = nCoarse * 2^nLevel values of in -> out in the pyramid layout:
    // [0, a) level-J approximation, [T/2^j, T/2^(j-1)) detail of level j.
    // bSampled != 0 first turns samples into level-0 coefficients.
    // False, out untouched, for nLevel outside 0..32, T > maxLength or no
    // Init; T <= 0 writes nothing and gives true. out may be in.
    bool Decompose(double* out, const double* in, int nLevel, int nCoarse, int bSampled);

    // The inverse of Decompose, with the same refusals; out may be in.
    bool Reconstruct(double* out, const double* in, int nLevel, int nCoarse, int bSampled);

    // Windowed use, for a caller that keeps only the outputs of a
    // reconstruction (bSampled = 0) that the window names (WindowSpec):
    // those outputs read detail level j (1 ... nActive) only at the band
    // indices DetailWindow gives. DecomposeWindow writes at least these
    // coefficients of out (the same bits as Decompose) and leaves the rest
    // as it was; ReconstructWindow reads only these of in and writes at
    // least out[nFirst, nFirst + nCount) (the same bits as Reconstruct with
    // zeros elsewhere). Only values that reach the kept outputs are
    // computed. out must not share storage with in. Same refusals as
    // Decompose, and an empty or outside window.
    bool DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const;
    bool DecomposeWindow(double* out, const double* in, const WindowSpec& win);
    bool ReconstructWindow(double* out, const double* in, const WindowSpec& win);

    // Asked between chunks of the transforms above (null: never
    // cancelled); a transform that sees a cancel stops and returns false,
    // its outputs then partly written. The probe must outlive its use here.
    void SetCancelProbe(CancelProbe* pProbe) { m_pCancel = pProbe; }

    const COrthoWavelet00* GetWavelet() const { return m_pWavelet; }
    int GetKind() const { return m_nKind; }
    int GetMaxLength() const { return m_nMaxLength; }
    int GetLevels() const { return m_nLevels; }
    int64_t GetTotal() const { return m_nTotal; }
    int GetPhiOrigin() const { return m_nPhiOrigin; }
    int GetPhiLength() const { return m_nPhiLength; }
    const double* GetPhiInt() const { return m_pPhiInt; }

private:
    static constexpr int kMaxTaps = 64;

    // Fills detail, analysis and synth of the plan.
    bool PlanWindow(const WindowSpec& win, WindowPlan& w) const;
    void AnalysisRange(const double* x, int n, IndexSpan s, double* outA, double* outD);
    void SynthesisRange(const double* approx, const double* detail, int f, IndexSpan s, double* out);

    bool Check(int nLevel, int nCoarse, int64_t& nTotal);
    // Where the analyses apart from their input keep level j's
    // approximation (level 0: the level-0 coefficients of a sampled input):
    // the two work buffers in turn, so that no level writes over its input.
    double* ApproxBuffer(int j) const { return (j & 1) ? m_pWorkBuf2 : m_pWorkBuf; }
    void AnalysisLevel(int n);
    void SynthesisLevel(int f);
    void FreeBlock();

    COrthoWavelet00* m_pWavelet;
    CInterpolation00* m_pInterp;
    int m_nKind = 0;
    int m_nMaxLength = 0;
    int m_nLevels = 0;
    int64_t m_nTotal = 0;
    int m_nPhiOrigin = 0;
    int m_nPhiLength = 0;
    double* m_pBlock = nullptr;
    double* m_pWorkBuf = nullptr;
    double* m_pWorkBuf2 = nullptr;  // maxLength/2: the second buffer of the levels (ApproxBuffer)
    double* m_pTempBuf = nullptr;
    double* m_pPhiInt = nullptr;

    // Flat copies of the orthonormal taps (the accessors' values): low-pass
    // at positions m_nLowFirst + i, high-pass at m_nHighFirst + i.
    int m_nTaps = 0;
    int m_nLowFirst = 0;
    int m_nHighFirst = 0;
    double* m_pLow = nullptr;
    double* m_pHigh = nullptr;
    // Index ranges the extended (periodically padded) level copies need:
    // analysis halves [m_nAnaLo, n + m_nAnaHi), synthesis bands
    // [m_nSynLo, f + m_nSynHi).
    int m_nAnaLo = 0, m_nAnaHi = 0;
    int m_nSynLo = 0, m_nSynHi = 0;
    CancelProbe* m_pCancel = nullptr;
    CancelPoll m_Poll;
};
