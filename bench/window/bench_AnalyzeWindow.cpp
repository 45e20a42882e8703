// The whole Analyze command in the real Qt window (offscreen platform): the
// command as bench_Analyze runs it, plus the drawing into the window's
// canvas and the repaint of the paint box. faults_per_run counts minor page
// faults per command after a first run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <deque>

#include "AnalyzeBench.h"
#include "MainWindow.h"
#include "QtCanvas.h"
#include "QtPlatform.h"
#include "SysUtils.h"

namespace {

// The Qt platform with the dialogs and message boxes answered by the program.
class BenchQtPlatform : public QtPlatform {
public:
    TempDir exeDir;
    std::deque<std::string> openAnswers;
    std::string ExeName() override { return exeDir.File("WaveletWorkbench"); }
    bool ExecuteOpenDialog(TOpenDialog& d) override
    {
        if (openAnswers.empty()) return false;
        d.FileName = openAnswers.front();
        openAnswers.pop_front();
        return true;
    }
    int MessageBox(const std::string&, const std::string&, int) override { return IDOK; }
    void ShowException(const std::string&) override { ++nExceptions; }
    int nExceptions = 0;
};

// bRedraw: only the redisplay button's drawing into the canvas (the
// drawing share of the command), without the window's repaint. bExact: the
// engines' exact kernels, the peer of the fused ones in the same run.
void RunAnalyze(benchmark::State& state, bool bDaubechies, bool bRedraw = false, bool bExact = false)
{
    BenchQtPlatform platform;
    const std::string sWav = analyze_bench::WriteStereoWav(platform.exeDir);
    TApplication app(platform);
    TForm1 form;
    MainWindow window(form, platform);
    window.show();
    QApplication::processEvents();
    analyze_bench::SetFields(form, bDaubechies);
    form.m_bExactKernels = bExact;
    platform.openAnswers.push_back(sWav);
    form.Button2Click();
    form.Button3Click();
    QApplication::processEvents();
    // The 2nd and 3rd runs, where a block handed back to the system would
    // fault its pages in again; reported from the first set-up in the
    // process, before anything else warmed the heap (the benchmark library
    // calls this function more than once).
    static double s_dFirstFaults[2][2] = {{-1, -1}, {-1, -1}};
    for (int i = 0; i < 2; ++i) {
        const std::int64_t nBefore = analyze_bench::MinorFaults();
        form.Memo1->Lines.Clear();
        form.Button3Click();
        QApplication::processEvents();
        if (s_dFirstFaults[bDaubechies][i] < 0)
            s_dFirstFaults[bDaubechies][i] = static_cast<double>(analyze_bench::MinorFaults() - nBefore);
    }
    state.counters["faults_run_2"] = s_dFirstFaults[bDaubechies][0];
    state.counters["faults_run_3"] = s_dFirstFaults[bDaubechies][1];
    const std::int64_t nFaults = analyze_bench::MinorFaults();
    for (auto _ : state) {
        if (bRedraw) {
            form.Button4Click();
            static_cast<QtCanvas&>(form.PaintBox1->Canvas()).Image();
            continue;
        }
        form.Memo1->Lines.Clear();
        form.Button3Click();
        QApplication::processEvents();   // the paint box shows the new picture
    }
    state.counters["faults_per_run"] = benchmark::Counter(
        static_cast<double>(analyze_bench::MinorFaults() - nFaults) / static_cast<double>(state.iterations()));
    state.counters["exceptions"] = platform.nExceptions;
}

void BM_AnalyzeWindowRI(benchmark::State& state)
{
    RunAnalyze(state, false);
}

void BM_AnalyzeWindowRIExact(benchmark::State& state)
{
    RunAnalyze(state, false, false, true);
}

void BM_AnalyzeWindowDb3(benchmark::State& state)
{
    RunAnalyze(state, true);
}

void BM_RedrawWindow(benchmark::State& state)
{
    RunAnalyze(state, false, true);
}

} // namespace

BENCHMARK(BM_RedrawWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeWindowRI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeWindowRIExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeWindowDb3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    KeepFreedMemory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setFont(MainWindow::WorkbenchFont());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
