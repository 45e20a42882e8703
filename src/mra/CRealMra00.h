#pragma once
// The real-valued wavelet engine: selects the orthogonal MRA (kinds below
// 32, the filter kind of COrthoWavelet00) or the N-th order B-spline MRA
// (kind 32 and above, order kind - 30) and presents it with the complex
// engine's interface. Only coef.re carries coefficients; coef.im is 0.0.
#include <memory>

#include "CancelProbe.h"
#include "CoefPair.h"
#include "IndexSpan.h"
#include "WindowPlan.h"

class COrthoMra00;
class CNBSplineMra00;

class CRealMra00 {
public:
    CRealMra00();
    ~CRealMra00();
    CRealMra00(const CRealMra00&) = delete;
    CRealMra00& operator=(const CRealMra00&) = delete;

    // Selects the MRA for the kind and prepares it for up to nMaxLength values.
    bool Init(int kind, int nMaxLength);
    // L = nCoarse * 2^nLevel values of signal into coef in the pyramid layout;
    // refused (coef untouched) for nLevel < 0, L <= 0 or L > the prepared
    // length; coef.im[0..L) is cleared before the readiness test.
    bool Decompose(const CoefPair& coef, const double* signal, int nLevel, int nCoarse, int bSampled);
    // L values into signal from coef.re; the length checks are the MRA's.
    bool Reconstruct(double* signal, const CoefPair& coef, int nLevel, int nCoarse, int bSampled);

    // Windowed use as in COrthoMra00 (bSampled = 0), for the orthogonal
    // kinds only: HasWindow says whether the kind has it; coef.im is 0.0
    // wherever DecomposeWindow writes coef.re.
    bool HasWindow() const;
    bool DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const;
    bool DecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win);
    bool ReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win);

    // Passed on to both MRAs, whose transforms ask it between
    // chunks of work and return false on a cancel (null: never cancelled).
    void SetCancelProbe(CancelProbe* pProbe);

    bool Ready() const { return m_bReady != 0; }
    int Kind() const { return m_nKind; }

private:
    std::unique_ptr<CNBSplineMra00> m_pBSplineMra;
    std::unique_ptr<COrthoMra00> m_pOrthoMra;
    int m_bReady = 0;
    int m_nMaxLength = 0;
    int m_nKind = 0;
};
