// The whole Analyze command without a window (a scripted platform whose
// canvas only takes the drawing calls): stereo 2^14 samples, J = 7, the
// thresholding, and the view's mapping of two curves of 32767 segments.
// The faults_per_run counter is the minor page faults per command after a
// first run: the allocator keeps the freed work block (KeepFreedMemory), so
// it should be 0.
#include <benchmark/benchmark.h>

#include "AnalyzeBench.h"
#include "ScriptedPlatform.h"
#include "SysUtils.h"

namespace {

// Takes the drawing calls and draws nothing.
class NullCanvas : public TCanvas {
public:
    void Rectangle(int, int, int, int) override {}
    void LineTo(int x, int y) override
    {
        m_nPenX = x;
        m_nPenY = y;
    }
    void CopyRect(const TRect&, TCanvas&, const TRect&) override {}
    void SetSize(int, int) override {}
};

class BenchPlatform : public TScriptedPlatform {
public:
    std::unique_ptr<TCanvas> CreateCanvas(TControl&, int, int) override { return std::make_unique<NullCanvas>(); }
};

// bExact: the engines' exact kernels, the peer of the fused ones in the same run.
void RunAnalyze(benchmark::State& state, bool bDaubechies, bool bExact = false)
{
    TempDir dir;
    const std::string sWav = analyze_bench::WriteStereoWav(dir);
    BenchPlatform platform;
    platform.exeName = dir.File("WaveletWorkbench");
    TApplication app(platform);
    TForm1 form;
    analyze_bench::SetFields(form, bDaubechies);
    form.m_bExactKernels = bExact;
    platform.openAnswers.push_back(sWav);
    form.Button2Click();
    form.Button3Click();   // the first run may fault its pages in
    // The 2nd and 3rd runs, where a block handed back to the system would
    // fault its pages in again; reported from the first set-up in the
    // process, before anything else warmed the heap (the benchmark library
    // calls this function more than once).
    static double s_dFirstFaults[2][2] = {{-1, -1}, {-1, -1}};
    for (int i = 0; i < 2; ++i) {
        const std::int64_t nBefore = analyze_bench::MinorFaults();
        form.Memo1->Lines.Clear();
        form.Button3Click();
        if (s_dFirstFaults[bDaubechies][i] < 0)
            s_dFirstFaults[bDaubechies][i] = static_cast<double>(analyze_bench::MinorFaults() - nBefore);
    }
    state.counters["faults_run_2"] = s_dFirstFaults[bDaubechies][0];
    state.counters["faults_run_3"] = s_dFirstFaults[bDaubechies][1];
    const std::int64_t nFaults = analyze_bench::MinorFaults();
    for (auto _ : state) {
        form.Memo1->Lines.Clear();
        form.Button3Click();
        benchmark::ClobberMemory();
    }
    state.counters["faults_per_run"] = benchmark::Counter(
        static_cast<double>(analyze_bench::MinorFaults() - nFaults) / static_cast<double>(state.iterations()));
    state.counters["exceptions"] = static_cast<double>(platform.exceptions.size());
}

void BM_AnalyzeHeadlessRI(benchmark::State& state)
{
    RunAnalyze(state, false);
}

void BM_AnalyzeHeadlessRIExact(benchmark::State& state)
{
    RunAnalyze(state, false, true);
}

void BM_AnalyzeHeadlessDb3(benchmark::State& state)
{
    RunAnalyze(state, true);
}

} // namespace

BENCHMARK(BM_AnalyzeHeadlessRI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeHeadlessRIExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeHeadlessDb3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
