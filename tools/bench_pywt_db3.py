#!/usr/bin/python3
"""Throughput of PyWavelets' wavedec + waverec (db3, periodization, 7 levels)
for L = 2048 and 16384, in samples per second, to compare with
bench_OrthoMra (Decompose + Reconstruct, kind 1, J = 7).

Run: /usr/bin/python3 tools/bench_pywt_db3.py [seconds per size]
Each size is timed over repeated batches; the best batch rate is printed,
as Google Benchmark's min-time loop reports a steady rate too.
"""
import sys
import time

import numpy as np
import pywt


def rate(length, seconds):
    rng = np.random.default_rng(1)
    x = rng.uniform(-1.0, 1.0, length)
    w = pywt.Wavelet("db3")
    batch = max(1, 2_000_000 // length)
    best = 0.0
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        t0 = time.perf_counter()
        for _ in range(batch):
            c = pywt.wavedec(x, w, mode="periodization", level=7)
            y = pywt.waverec(c, w, mode="periodization")
        t1 = time.perf_counter()
        best = max(best, batch * length / (t1 - t0))
    assert np.max(np.abs(y - x)) < 1e-10
    return best


def audio(length, seed):
    """The project's benchmark signal: two sines and uniform integer noise
    (the same formula as bench/bench_StereoDenoise.cpp, other noise draws)."""
    rng = np.random.default_rng(seed)
    n = np.arange(length)
    return np.round(12000.0 * np.sin(0.031 * n) + 5000.0 * np.sin(0.37 * n)
                    + rng.integers(-2048, 2048, length))


def stereo_denoise_seconds(batch, length=16384, level=7, threshold=3276.8):
    """Process CPU seconds per stereo de-noising pass as the workbench does it:
    per channel wavedec, the soft rule on detail levels 1 to 3, waverec."""
    w = pywt.Wavelet("db3")
    channels = [audio(length, 1), audio(length, 2)]
    t0 = time.process_time()
    for _ in range(batch):
        for x in channels:
            c = pywt.wavedec(x, w, mode="periodization", level=level)
            for j in (1, 2, 3):
                c[-j] = pywt.threshold(c[-j], threshold, mode="soft")
            y = pywt.waverec(c, w, mode="periodization")
    return (time.process_time() - t0) / batch


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    print(f"pywt {pywt.__version__}, numpy {np.__version__}")
    for length in (2048, 16384):
        r = rate(length, seconds)
        print(f"pywt wavedec+waverec db3 periodization L={length} J=7: "
              f"{r / 1e6:.1f} M samples/s")


if __name__ == "__main__":
    main()
