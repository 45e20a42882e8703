#!/usr/bin/env python3
"""Time a general wavelet library on the workload of the RI-spline benchmark.

pywt.wavedec with 'db38' (76 taps, about the length of the spline analysis
filters), mode 'periodization', level 7, on one 16384-sample channel; also
the matching waverec. Prints milliseconds per call (best of several repeats).
Run with the system Python that has numpy and pywt, e.g. /usr/bin/python3.

Given the path of the bench_RISplineMra program as argument, it first runs
that benchmark at L=16384 so that both figures come from one run:
    /usr/bin/python3 tools/bench_pywt_db38.py build/bench/bench_RISplineMra
"""
import subprocess
import sys
import time
import timeit

import numpy as np
import pywt

LENGTH = 16384
LEVEL = 7
WAVELET = "db38"
MODE = "periodization"


def best_ms(stmt, number, repeat=7):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number * 1e3


def stereo_analysis_seconds(batch, length=LENGTH, level=LEVEL, synthesis=False):
    """Process CPU seconds per db38 analysis (wavedec) of both channels of a
    stereo window of the given length; with synthesis, wavedec + waverec."""
    rng = np.random.default_rng(12345)
    n = np.arange(length)
    channels = [np.round(12000 * np.sin(0.031 * n) + 5000 * np.sin(0.37 * n)
                         + rng.integers(-2048, 2048, length)) for _ in range(2)]
    t0 = time.process_time()
    for _ in range(batch):
        for x in channels:
            c = pywt.wavedec(x, WAVELET, mode=MODE, level=level)
            if synthesis:
                pywt.waverec(c, WAVELET, mode=MODE)
    return (time.process_time() - t0) / batch


def main():
    if len(sys.argv) > 1:
        subprocess.run([sys.argv[1], "--benchmark_filter=/16384$"], check=True)
        print()
    rng = np.random.default_rng(12345)
    n = np.arange(LENGTH)
    x = np.round(12000 * np.sin(0.031 * n) + 5000 * np.sin(0.37 * n)
                 + rng.integers(-2048, 2048, LENGTH))
    coeffs = pywt.wavedec(x, WAVELET, mode=MODE, level=LEVEL)
    y = pywt.waverec(coeffs, WAVELET, mode=MODE)
    assert np.allclose(x, y[:LENGTH], atol=1e-6 * np.abs(x).max())

    dec = best_ms(lambda: pywt.wavedec(x, WAVELET, mode=MODE, level=LEVEL), 50)
    rec = best_ms(lambda: pywt.waverec(coeffs, WAVELET, mode=MODE), 50)
    print(f"pywt {pywt.__version__} {WAVELET} {MODE} L={LENGTH} level={LEVEL}")
    print(f"wavedec            {dec:8.3f} ms  ({LENGTH / dec * 1e3:.3e} samples/s)")
    print(f"waverec            {rec:8.3f} ms")
    print(f"wavedec + waverec  {dec + rec:8.3f} ms  ({LENGTH / (dec + rec) * 1e3:.3e} samples/s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
