#!/usr/bin/python3
"""Side-by-side speed of the project and PyWavelets, measured in one run.

Rounds alternate between the project's Google Benchmark programs and the
PyWavelets workloads (tools/bench_pywt_db3.py, tools/bench_pywt_db38.py),
all in this process's CPU affinity (pin it with taskset); every figure is
the median over the rounds of CPU time per pass, so the ratios come from
the same stretch of time on the same core. Prints Markdown tables.

Run through tools/bench_compare.sh, or:
    taskset -c 1 /usr/bin/python3 tools/bench_compare.py BUILD_DIR [ROUNDS]
"""
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_pywt_db3  # noqa: E402
import bench_pywt_db38  # noqa: E402

PATHS = ["sse2", "avx2", "avx512"]


def run_bench(program, filt, min_time="0.05"):
    """{name: benchmark entry} of one run of a Google Benchmark program."""
    out = subprocess.run([program, f"--benchmark_filter={filt}", "--benchmark_format=json",
                          f"--benchmark_min_time={min_time}"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"] if "error_occurred" not in b}


def us(entry):
    """CPU time of one iteration in microseconds."""
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
    return entry["cpu_time"] * scale


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    bench = os.path.join(build, "bench")
    stereo = os.path.join(bench, "bench_StereoDenoise")
    analyze = os.path.join(bench, "bench_Analyze")
    window = os.path.join(bench, "bench_AnalyzeWindow")
    denoise = os.path.join(bench, "bench_denoise")
    have_window = os.path.exists(window)
    have_denoise = os.path.exists(denoise)

    samples = {}

    def add(key, value):
        samples.setdefault(key, []).append(value)

    for r in range(rounds):
        def project():
            res = run_bench(stereo, ".")
            for name, entry in res.items():
                add(name, us(entry))
                if name.startswith("BM_PeakMac"):
                    add(name + ":rate", entry["items_per_second"])
                if "macs" in entry:
                    add(name + ":macs", entry["macs"])
            res = run_bench(analyze, "RI")
            if have_window:
                res.update(run_bench(window, "."))
            for name, entry in res.items():
                add(name, us(entry))
                add(name + ":faults", entry["faults_per_run"])
                add(name + ":faults2", entry["faults_run_2"])
                add(name + ":faults3", entry["faults_run_3"])

        def python():
            add("pywt_db3", bench_pywt_db3.stereo_denoise_seconds(20) * 1e6)
            add("pywt_db38", bench_pywt_db38.stereo_analysis_seconds(4) * 1e6)
            add("pywt_db38_both", bench_pywt_db38.stereo_analysis_seconds(2, synthesis=True) * 1e6)

        # Alternate which side goes first.
        for step in ((project, python) if r % 2 == 0 else (python, project)):
            step()
        print(f"round {r + 1}/{rounds}", file=sys.stderr)

    def med(key):
        return statistics.median(samples[key]) if key in samples else float("nan")

    best = max((i for i in range(3) if f"BM_PeakMac/{i}" in samples), default=0)
    peak = med(f"BM_PeakMac/{best}:rate")

    def floor_us(name):
        return med(name + ":macs") / peak * 1e6

    ri = med(f"BM_RIStereoDenoise/{best}")
    db3 = med(f"BM_Db3StereoDenoise/{best}")
    py_db3 = med("pywt_db3")
    py_db38 = med("pywt_db38")
    py_db38_both = med("pywt_db38_both")
    print(f"Medians of {rounds} interleaved rounds, CPU time per pass, one core; "
          f"vector path {PATHS[best]}; multiply-add peak without FMA measured in the same run: "
          f"{peak / 1e9:.1f} GMAC/s ({PATHS[best]}).")
    print()
    print("| work | project | PyWavelets | PyWavelets ÷ project | project ÷ peak-rate floor |")
    print("|---|---|---|---|---|")
    print(f"| Daubechies(3) de-noise, stereo 16384, J = 7 | {db3:.0f} µs | {py_db3:.0f} µs "
          f"(wavedec + soft + waverec) | {py_db3 / db3:.2f}× | {db3 / floor_us(f'BM_Db3StereoDenoise/{best}'):.2f}× |")
    print(f"| RI-spline de-noise, stereo 16384, J = 7 | {ri:.0f} µs | {py_db38:.0f} µs "
          f"(db38 wavedec, both channels) | {py_db38 / ri:.2f}× | "
          f"{ri / floor_us(f'BM_RIStereoDenoise/{best}'):.2f}× |")
    print(f"| (the same) | | {py_db38_both:.0f} µs (db38 wavedec + waverec, both channels) | "
          f"{py_db38_both / ri:.2f}× | |")
    ri_fast = med("BM_RIStereoDenoiseFast")
    print(f"| RI-spline de-noise, fast paths (analysis by FFT, fused multiply-add) | {ri_fast:.0f} µs | "
          f"{py_db38:.0f} µs / {py_db38_both:.0f} µs | {py_db38 / ri_fast:.2f}× / {py_db38_both / ri_fast:.2f}× | "
          f"{ri_fast / floor_us('BM_RIStereoDenoiseFast'):.2f}× |")
    def faults(name):
        return (f"page faults: run 2 {med(name + ':faults2'):.0f}, run 3 {med(name + ':faults3'):.0f}, "
                f"later {med(name + ':faults'):.2f} per run")

    head = "BM_AnalyzeHeadlessRI"
    print(f"| the whole Analyze command, headless (RI, stereo 2^14, 32768 frames shown) | "
          f"{med(head) / 1e3:.2f} ms ({faults(head)}) | | | |")
    exact = head + "Exact"
    if exact in samples:
        print(f"| (the same with the exact kernels, peer) | {med(exact) / 1e3:.2f} ms "
              f"(fused ÷ exact {med(head) / med(exact):.2f}) | | | |")
    if have_window:
        win = "BM_AnalyzeWindowRI"
        print(f"| the whole Analyze command in the real Qt window (offscreen) | {med(win) / 1e3:.2f} ms "
              f"({med('BM_RedrawWindow') / 1e3:.2f} ms drawing; {faults(win)}) | | | |")
        if win + "Exact" in samples:
            print(f"| (the same with the exact kernels, peer) | {med(win + 'Exact') / 1e3:.2f} ms "
                  f"(fused ÷ exact {med(win) / med(win + 'Exact'):.2f}) | | | |")
    print()
    print("Per vector path (the same run):")
    print()
    print("| work | " + " | ".join(PATHS) + " |")
    print("|---|---|---|---|")
    for label, key in (("multiply-add peak", "BM_PeakMac"), ("RI-spline de-noise", "BM_RIStereoDenoise"),
                       ("Daubechies(3) de-noise", "BM_Db3StereoDenoise")):
        cells = []
        for i in range(3):
            k = f"{key}/{i}"
            if k not in samples:
                cells.append("–")
            elif key == "BM_PeakMac":
                cells.append(f"{med(k + ':rate') / 1e9:.1f} GMAC/s")
            else:
                # The floor at this path's own peak rate.
                floor = med(k + ":macs") / med(f"BM_PeakMac/{i}:rate") * 1e6
                cells.append(f"{med(k):.0f} µs ({med(k) / floor:.2f}× floor)")
        print(f"| {label} | " + " | ".join(cells) + " |")
    if have_denoise:
        print()
        print("De-noising core (bench_denoise, one run after the rounds, on every core: "
              "its two-thread cases need two):")
        sys.stdout.flush()
        subprocess.run(["taskset", "-c", f"0-{os.cpu_count() - 1}", denoise], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
