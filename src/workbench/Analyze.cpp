// The Analyze command: for each channel, the first 2^N input samples are
// decomposed into J levels by the chosen engine, thresholded level by level
// and reconstructed into the output.
#include <cstdlib>
#include <cstring>

#include "CRISplineMra00.h"
#include "CRealMra00.h"
#include "Main1.h"
#include "SimdPath.h"
#include "SysUtils.h"

std::unique_ptr<CRISplineMra00> pRISplineMra;
std::unique_ptr<CRealMra00> pRealMra;

namespace {

constexpr size_t kWorkBytes = 788480;
constexpr int kWorkArea = 16384;   // doubles per area of the work block
constexpr int kRealKind = 1;       // 6-tap Daubechies filter

// 2^N for the label; N outside 0..30 has no 32-bit power of two, and
// shows as 0 (which no loaded signal can be analysed with).
int32_t PowerOfTwo(int32_t N)
{
    return (N >= 0 && N <= 30) ? (int32_t{1} << N) : 0;
}

} // namespace

void TForm1::CreateEngines()
{
    pRISplineMra = std::make_unique<CRISplineMra00>();
    pRealMra = std::make_unique<CRealMra00>();
}

void TForm1::ReleaseEngines()
{
    pRISplineMra.reset();
    pRealMra.reset();
}

bool TForm1::PrepareWork()
{
    ReleaseWork();
    m_pWork = static_cast<double*>(std::malloc(kWorkBytes));
    if (m_pWork == nullptr) {
        Log("fail to get memory for m_pWork");
        return false;
    }
    std::memset(m_pWork, 0, 6 * kWorkArea * sizeof(double));
    m_pSignal = m_pWork;
    m_Coef.re = m_pWork + 2 * kWorkArea;
    m_Coef.im = m_pWork + 3 * kWorkArea;
    m_CoefOut.re = m_pWork + 4 * kWorkArea;
    m_CoefOut.im = m_pWork + 5 * kWorkArea;
    if (pRISplineMra) pRISplineMra->Init(kMaxAnalysisLength);
    if (pRealMra) pRealMra->Init(kRealKind, kMaxAnalysisLength);
    return true;
}

void TForm1::Button3Click()
{
    // Only 16-bit integer samples are analysed: a result of any other kind
    // could only be saved over data of another sample size.
    if (!m_bInputPcm16) {
        Log(m_sNotPcm16);
        return;
    }
    m_nThreshMode = 1;
    for (int j = 1; j <= kMaxThreshLevel; ++j) m_bLevelOn[j] = j <= 5;
    PrepareWork();

    m_nLevel = StrToInt(Edit4->Text());
    m_nPow = StrToInt(Edit5->Text());
    Log("Level=" + IntToStr(m_nLevel) + "  2^N length=" + IntToStr(m_nPow));

    const double R = StrToFloat(Edit11->Text());
    TEdit* const factors[5] = {Edit6, Edit7, Edit8, Edit9, Edit10};
    for (int j = 1; j <= 5; ++j) m_dThresh[j] = StrToFloat(factors[j - 1]->Text()) * R;
    m_bLevelOn[4] = CheckBox1->Checked();
    m_bLevelOn[5] = CheckBox2->Checked();

    bool bAnalysed = AnalyzeChannel(0);
    if (m_nChannels == 2) bAnalysed = AnalyzeChannel(1) || bAnalysed;

    m_bAnalyzed = true;
    DrawBackground();
    DrawWaveforms();
    // Save and Overlap need a result of this input; a run in which no
    // channel passed keeps the one an earlier run made, if any.
    if (bAnalysed) SetResultValid(true);
}

void TForm1::SetResultValid(bool bValid)
{
    m_bResultValid = bValid;
    Button5->SetEnabled(bValid);
    Button6->SetEnabled(bValid);
}

bool TForm1::AnalyzeChannel(int nChannel)
{
    const int32_t L = PowerOfTwo(m_nPow);
    Label13->SetCaption(IntToStr(L));
    if (m_pWork == nullptr) return false;
    if (m_nPow < 0 || m_nPow > 14) return false;
    if (L > m_nCount) return false;

    std::memcpy(m_pSignal, dInput[nChannel], static_cast<size_t>(L) * sizeof(double));
    m_nLength = L;
    // J beyond the length's bits leaves no approximation: C = 0.
    const int32_t C = (m_nLevel >= 0 && m_nLevel <= 31) ? (L >> m_nLevel) : 0;
    Log("viewLen= " + IntToStr(L) + "  mul= " + IntToStr(C));

    double* out = dOutput[nChannel];
    bool bDone = true;
    auto run = [&](auto& engine) {
        // More levels than the window has bits leaves no approximation: the
        // engines write nothing then, so the window has no result.
        bDone = C > 0 && engine.Decompose(m_Coef, m_pSignal, m_nLevel, C, 0);
        if (!bDone) return;
        if (m_nLevel >= 0) ThresholdCoefficients(m_nLevel, L, m_Coef, m_CoefOut);
        bDone = engine.Reconstruct(out, m_CoefOut, m_nLevel, C, 0);
    };
    // Fused multiply-adds where the CPU has them: faster, and the saved
    // 16-bit samples stay those of the exact kernels but for a rare 1-LSB
    // rounding tie.
    const simd::FusedScope fused(!m_bExactKernels);
    if (RadioButton1->Checked() && pRISplineMra) {
        // No levels: nothing to threshold, the window passes unchanged, as
        // the Daubechies engine gives it (this engine refuses depth 0).
        if (m_nLevel == 0)
            std::memcpy(out, m_pSignal, static_cast<size_t>(L) * sizeof(double));
        else
            run(*pRISplineMra);
    } else if (RadioButton2->Checked() && pRealMra) {
        run(*pRealMra);
    }
    // A depth the engine refuses leaves no result to save or blend.
    if (!bDone) {
        Log("エラー：Level=" + IntToStr(m_nLevel) + " 2^N=" + IntToStr(L) + " では解析できません。出力は変わりません。 ");
        return false;
    }
    return true;
}
