#!/usr/bin/python3
"""End-to-end speed of wavelet-denoise against a PyWavelets de-noiser, in the
same run, on one 10-minute stereo 44.1 kHz 16-bit WAV file.

    /usr/bin/python3 tools/bench_wavelet_denoise.py build/src/cli/wavelet-denoise [repeats]

Measured (each the best wall time of `repeats` runs, 3 by default, file
reading and writing included, every program started as its own process):
- wavelet-denoise with ri-spline and with db3 (J = 7, the default block
  size of each wavelet, the default rule sure), with one worker thread and
  with all cores;
- PyWavelets db3: wavedec over the whole signal (periodization, 7 levels),
  the universal threshold sigma * sqrt(2 ln n) with sigma from the median of
  level 1, soft on every detail level, waverec; numpy reads and writes the
  file (this script run as `pywt IN OUT`).
Prints x real time (600 s of audio / seconds) by wall time and by CPU time
(user + system; steadier on a busy machine), the ratios to PyWavelets, and
each output's SNR against the clean test signal so that no program is timed
doing nothing.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 44100
SECONDS = 600
FRAMES = RATE * SECONDS
NOISE = 1000.0
CHUNK = 1 << 20


def clean_chunk(start, count):
    """The clean stereo test signal, frames [start, start + count)."""
    t = np.arange(start, start + count) / RATE
    env = 0.6 + 0.4 * np.sin(2 * np.pi * 0.3 * t)
    left = env * (5000 * np.sin(2 * np.pi * 220 * t) + 2500 * np.sin(2 * np.pi * 660 * t + 0.5))
    right = env * (4000 * np.sin(2 * np.pi * 330 * t) + 2000 * np.sin(2 * np.pi * 990 * t + 1.0))
    return np.stack([left, right], axis=1)


def make_input(path):
    rng = np.random.default_rng(1)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for start in range(0, FRAMES, CHUNK):
            n = min(CHUNK, FRAMES - start)
            x = clean_chunk(start, n) + rng.normal(0.0, NOISE, (n, 2))
            w.writeframes(np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        ch, rate, n = w.getnchannels(), w.getframerate(), w.getnframes()
        assert w.getsampwidth() == 2
        x = np.frombuffer(w.readframes(n), dtype="<i2").reshape(n, ch)
    return x, rate


def snr_db(path):
    x, _ = read_wav(path)
    s = e = 0.0
    for start in range(0, FRAMES, CHUNK):
        c = clean_chunk(start, min(CHUNK, FRAMES - start))
        y = x[start:start + len(c)].astype(np.float64)
        s += float(np.sum(c * c))
        e += float(np.sum((y - c) ** 2))
    return 10 * np.log10(s / e)


def pywt_denoise(src, dst):
    import pywt
    x, rate = read_wav(src)
    out = np.empty(x.shape, dtype="<i2")
    for c in range(x.shape[1]):
        sig = x[:, c].astype(np.float64)
        coeffs = pywt.wavedec(sig, "db3", mode="periodization", level=7)
        sigma = np.median(np.abs(coeffs[-1])) / 0.6745
        t = sigma * np.sqrt(2 * np.log(len(sig)))
        coeffs[1:] = [pywt.threshold(d, t, mode="soft") for d in coeffs[1:]]
        y = pywt.waverec(coeffs, "db3", mode="periodization")[: len(sig)]
        out[:, c] = np.clip(np.round(y), -32768, 32767)
    with wave.open(dst, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())


def best_times(argv, out, repeats):
    """Best wall seconds and best CPU seconds (user + system) of the runs."""
    wall = cpu = float("inf")
    for _ in range(repeats):
        if os.path.exists(out):
            os.remove(out)
        r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.perf_counter()
        subprocess.run(argv, check=True)
        wall = min(wall, time.perf_counter() - t0)
        r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = min(cpu, r1.ru_utime - r0.ru_utime + r1.ru_stime - r0.ru_stime)
    return wall, cpu


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "pywt":
        pywt_denoise(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    import pywt
    print(f"pywt {pywt.__version__}, numpy {np.__version__}, {os.cpu_count()} cores, best of {repeats}")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.wav")
        make_input(src)
        out = os.path.join(tmp, "out.wav")
        runs = [
            ("wavelet-denoise ri-spline -j 1", [program, "-q", "-w", "ri-spline", "-j", "1", "-o", out, src]),
            ("wavelet-denoise ri-spline (all cores)", [program, "-q", "-w", "ri-spline", "-o", out, src]),
            ("wavelet-denoise db3 -j 1", [program, "-q", "-w", "db3", "-j", "1", "-o", out, src]),
            ("wavelet-denoise db3 (all cores)", [program, "-q", "-w", "db3", "-o", out, src]),
            ("PyWavelets db3 universal soft", ["/usr/bin/python3", os.path.abspath(__file__), "pywt", src, out]),
        ]
        results = []
        for name, argv in runs:
            wall, cpu = best_times(argv, out, repeats)
            results.append((name, wall, cpu, snr_db(out)))
        _, pywt_wall, pywt_cpu, _ = results[-1]
        print(f"input SNR {snr_db(src):.2f} dB; x real time = 600 s / seconds; ratio = PyWavelets' seconds / seconds")
        print(f"{'program':38s} {'wall s':>7s} {'x RT':>7s} {'ratio':>6s} {'CPU s':>7s} {'x RT':>7s} "
              f"{'ratio':>6s} {'SNR dB':>7s}")
        for name, wall, cpu, snr in results:
            print(f"{name:38s} {wall:7.2f} {SECONDS / wall:7.1f} {pywt_wall / wall:6.2f} {cpu:7.2f} "
                  f"{SECONDS / cpu:7.1f} {pywt_cpu / cpu:6.2f} {snr:7.2f}")


if __name__ == "__main__":
    main()
