#!/usr/bin/python3
"""Quality benchmark of the automatic threshold rules against standard
wavelet de-noisers (PyWavelets, with scikit-image's BayesShrink thresholds).

  quality.py anchors DIR   make the noisy signals and the anchors' outputs
  quality.py table DIR MD  join DIR/anchors.csv and DIR/project.csv into MD

Every method sees the same problem: one periodic block of n samples,
depth J, the noise level unknown to it. SNR = 10 log10(|x|^2 / |x^ - x|^2).
"""
import csv
import math
import os
import sys
import wave

import numpy as np
import pywt

try:  # scikit-image's own BayesShrink pieces when present
    from skimage.restoration._denoise import _bayes_thresh
except Exception:  # pragma: no cover
    def _bayes_thresh(details, var):
        dvar = np.mean(details * details)
        return var / np.sqrt(max(dvar - var, np.finfo(details.dtype).eps))

SIGNALS = ["Blocks", "Bumps", "HeaviSine", "Doppler", "Speech"]
LENGTHS = [2048, 16384]
DEPTHS = [5, 7]
SEEDS = list(range(1, 11))
WAVELET = "db3"
SPEECH = "/usr/share/sounds/alsa/Front_Center.wav"

ANCHORS = ["visu-soft", "visu-hard", "swt-visu-soft", "bayes", "sureshrink", "swt-bayes"]
ANCHOR_TEXT = {
    "visu-soft": "db3 DWT VisuShrink soft",
    "visu-hard": "db3 DWT VisuShrink hard",
    "swt-visu-soft": "db3 stationary VisuShrink soft",
    "bayes": "db3 DWT BayesShrink (scikit-image)",
    "sureshrink": "db3 DWT SureShrink",
    "swt-bayes": "db3 stationary BayesShrink",
}


def donoho_johnstone(name, n):
    t = np.arange(1, n + 1) / n
    pos = np.array([.1, .13, .15, .23, .25, .40, .44, .65, .76, .78, .81])
    if name == "Blocks":
        hgt = np.array([4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 2.1, -4.2])
        x = sum(h * (1 + np.sign(t - p)) / 2 for p, h in zip(pos, hgt))
    elif name == "Bumps":
        hgt = np.array([4, 5, 3, 4, 5, 4.2, 2.1, 4.3, 3.1, 5.1, 4.2])
        wth = np.array([.005, .005, .006, .01, .01, .03, .01, .01, .005, .008, .005])
        x = sum(h * (1 + np.abs((t - p) / w)) ** -4 for p, h, w in zip(pos, hgt, wth))
    elif name == "HeaviSine":
        x = 4 * np.sin(4 * np.pi * t) - np.sign(t - .3) - np.sign(.72 - t)
    elif name == "Doppler":
        x = np.sqrt(t * (1 - t)) * np.sin(2 * np.pi * 1.05 / (t + .05))
    else:
        raise ValueError(name)
    return x * (7.0 / np.std(x))


def speech(n):
    with wave.open(SPEECH) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    # The loudest stretch, on a grid of 1024 samples.
    starts = range(0, len(x) - n + 1, 1024)
    start = max(starts, key=lambda s: float(np.sum(x[s:s + n] ** 2)))
    return x[start:start + n]


def clean_and_sigma(name, n):
    if name == "Speech":
        x = speech(n)
        return x, math.sqrt(float(np.mean(x ** 2)) / 10.0)  # 10 dB SNR
    return donoho_johnstone(name, n), 1.0


def snr(clean, estimate):
    return 10 * math.log10(float(np.sum(clean ** 2)) / float(np.sum((estimate - clean) ** 2)))


def mad_sigma(finest):
    return float(np.median(np.abs(finest))) / 0.6744897501960817


def sure_threshold(d, sigma):
    """SureShrink on one level (Donoho and Johnstone 1995): the SURE
    minimiser over the magnitudes, capped at sqrt(2 ln N), or the universal
    threshold when the level looks sparse."""
    x = d / sigma
    N = x.size
    universal = math.sqrt(2 * math.log(N))
    eta = (float(np.sum(x ** 2)) - N) / N
    if eta <= math.log2(N) ** 1.5 / math.sqrt(N):
        return universal * sigma
    a = np.sort(np.abs(x))
    cum = np.cumsum(a ** 2)
    k = np.arange(1, N + 1)
    risk = N - 2 * k + cum + (N - k) * a ** 2
    candidates = np.concatenate(([0.0], a))
    risks = np.concatenate(([float(N)], risk))
    ok = candidates <= universal
    t = candidates[ok][int(np.argmin(risks[ok]))]
    return min(t, universal) * sigma


def dwt_denoise(y, J, method):
    c = pywt.wavedec(y, WAVELET, mode="periodization", level=J)
    sigma = mad_sigma(c[-1])
    out = [c[0]]
    for d in c[1:]:
        if method == "visu-soft":
            out.append(pywt.threshold(d, sigma * math.sqrt(2 * math.log(y.size)), "soft"))
        elif method == "visu-hard":
            out.append(pywt.threshold(d, sigma * math.sqrt(2 * math.log(y.size)), "hard"))
        elif method == "bayes":
            out.append(pywt.threshold(d, _bayes_thresh(d, sigma ** 2), "soft"))
        elif method == "sureshrink":
            out.append(pywt.threshold(d, sure_threshold(d, sigma), "soft"))
        else:
            raise ValueError(method)
    return pywt.waverec(out, WAVELET, mode="periodization")


def swt_denoise(y, J, method):
    # Unnormalised stationary transform: orthonormal filters keep unit noise
    # gain at every level.
    c = pywt.swt(y, WAVELET, level=J)
    sigma = mad_sigma(c[-1][1])
    out = []
    for a, d in c:
        if method == "swt-visu-soft":
            t = sigma * math.sqrt(2 * math.log(y.size))
        else:
            t = _bayes_thresh(d, sigma ** 2)
        out.append((a, pywt.threshold(d, t, "soft")))
    return pywt.iswt(out, WAVELET)


def write_f64(path, x):
    np.asarray(x, dtype="<f8").tofile(path)


def make_anchors(folder):
    os.makedirs(folder, exist_ok=True)
    cases, rows = [], []
    for si, name in enumerate(SIGNALS):
        for n in LENGTHS:
            clean, sigma = clean_and_sigma(name, n)
            clean_file = f"clean_{name}_{n}.f64"
            write_f64(os.path.join(folder, clean_file), clean)
            for seed in SEEDS:
                rng = np.random.default_rng([seed, si, n])
                noisy = clean + sigma * rng.standard_normal(n)
                noisy_file = f"noisy_{name}_{n}_{seed}.f64"
                write_f64(os.path.join(folder, noisy_file), noisy)
                cases.append([name, n, seed, clean_file, noisy_file])
                for J in DEPTHS:
                    for method in ANCHORS:
                        if method.startswith("swt-"):
                            est = swt_denoise(noisy, J, method)
                        else:
                            est = dwt_denoise(noisy, J, method)
                        write_f64(os.path.join(folder, f"anchor_{method}_{name}_{n}_{J}_{seed}.f64"), est)
                        rows.append([name, n, J, seed, method, f"{snr(clean, est):.6f}"])
                rows.append([name, n, 0, seed, "noisy", f"{snr(clean, noisy):.6f}"])
    with open(os.path.join(folder, "cases.csv"), "w", newline="") as f:
        csv.writer(f).writerows(cases)
    with open(os.path.join(folder, "anchors.csv"), "w", newline="") as f:
        csv.writer(f).writerows(rows)


def read_results(path):
    out = {}
    with open(path) as f:
        for name, n, J, seed, method, value in csv.reader(f):
            out[(name, int(n), int(J), method, int(seed))] = float(value)
    return out


def make_table(folder, md_path):
    res = read_results(os.path.join(folder, "anchors.csv"))
    project = read_results(os.path.join(folder, "project.csv"))
    res.update(project)
    methods = sorted({k[3] for k in project}, key=lambda m: (m.split("/")[1], m))

    def mean(name, n, J, m):
        return float(np.mean([res[(name, n, J, m, s)] for s in SEEDS]))

    def paired(name, n, J, m, ref):
        d = np.array([res[(name, n, J, m, s)] - res[(name, n, J, ref, s)] for s in SEEDS])
        return float(d.mean()), float(d.std(ddof=1) / math.sqrt(len(d)))

    lines = ["# De-noising quality against standard wavelet de-noisers", "",
             "Produced by `bench/quality/run.sh` (PyWavelets " + pywt.__version__ + "). "
             "Each signal is one periodic block of n samples at depth J; every method estimates "
             "the noise itself. Donoho-Johnstone signals scaled to standard deviation 7 with "
             "Gaussian noise of sigma 1; speech (alsa-utils Front_Center.wav, its loudest n "
             "samples) with white Gaussian noise at 10 dB SNR. SNR in dB, mean over "
             f"{len(SEEDS)} noise seeds. A project row `rule/engine` is the rule run through "
             "the engine; `+x (s)` is its difference to the best anchor of that signal with "
             "the paired standard error over the seeds.", "",
             "Anchors: " + "; ".join(f"`{k}` {v}" for k, v in ANCHOR_TEXT.items()) + ".", "",
             "Project rows: `universal`, `bayes` and `sure` as the de-noising core runs them; "
             "`sure` on the complex ri-spline engine lets SURE choose per level between soft and "
             "raised-cosine shrinking, `sure-soft` is the soft-only SURE rule for comparison, "
             "`sure-exact` is `sure` with the raised-cosine search on the whole band and a fine "
             "grid (64 points, three rounds of 8), the reference of the product's search on a "
             "sample of 256 magnitudes (8 points, three rounds of 4). "
             "The `/db3` rows use the project's own Daubechies(3) engine, whose filter phase "
             "differs from PyWavelets', so `sure/db3` (exactly SureShrink's rule) lands near, "
             "not on, the `sureshrink` anchor.", "",
             "Tried on the way to `sure` (n = 16384, J = 7, ri-spline): capping SURE at the "
             "universal threshold of the block length instead of the band's (worse: Blocks "
             "-0.23, HeaviSine -0.45 dB); the raised-cosine search up to 1, 1.5, 2, 3 and 4 times "
             "the soft cap, with and without the choice on sparse levels: 3 times with the choice "
             "on sparse levels too is the best overall (Blocks -0.34 to +0.50 dB against the best "
             "anchor, Speech +0.51 to +1.59); 4 times gives the same within 0.05 dB. Averaging "
             "shifted transforms was not tried (it is not a threshold rule).", ""]
    for n in LENGTHS:
        for J in DEPTHS:
            lines += [f"## n = {n}, J = {J}", ""]
            lines.append("| method | " + " | ".join(SIGNALS) + " |")
            lines.append("|---" * (len(SIGNALS) + 1) + "|")
            lines.append("| noisy input | " + " | ".join(
                f"{float(np.mean([res[(s, n, 0, 'noisy', x)] for x in SEEDS])):.2f}" for s in SIGNALS) + " |")
            best = {}
            for s in SIGNALS:
                best[s] = max(ANCHORS, key=lambda m: mean(s, n, J, m))
            for m in ANCHORS:
                cells = []
                for s in SIGNALS:
                    v = f"{mean(s, n, J, m):.2f}"
                    cells.append(f"**{v}**" if best[s] == m else v)
                lines.append(f"| {m} | " + " | ".join(cells) + " |")
            for m in methods:
                cells = []
                for s in SIGNALS:
                    d, se = paired(s, n, J, m, best[s])
                    cells.append(f"{mean(s, n, J, m):.2f} ({d:+.2f} ± {se:.2f})")
                lines.append(f"| {m} | " + " | ".join(cells) + " |")
            lines.append("")
    # The acceptance check of the default rule.
    n, J, m = 16384, 7, "sure/ri-spline"
    if (SIGNALS[0], n, J, m, SEEDS[0]) in res:
        lines += [f"## Check at n = {n}, J = {J}: `{m}`", "",
                  "| signal | minus best anchor | minus swt-visu-soft |", "|---|---|---|"]
        near = within = over_swt = 0
        for s in SIGNALS:
            b = max(ANCHORS, key=lambda a: mean(s, n, J, a))
            d = mean(s, n, J, m) - mean(s, n, J, b)
            e = mean(s, n, J, m) - mean(s, n, J, "swt-visu-soft")
            near += d >= -0.1
            within += d >= -0.7
            over_swt += e >= 0.9
            lines.append(f"| {s} | {d:+.2f} ({b}) | {e:+.2f} |")
        lines += ["", f"At least best - 0.1 dB on {near} of 5 signals (needed: 4), within 0.7 dB on "
                  f"{within} of 5 (needed: 5), at least swt-visu-soft + 0.9 dB on {over_swt} of 5 "
                  "(needed: 5).", ""]
    with open(md_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "anchors":
        make_anchors(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "table":
        make_table(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
