#!/usr/bin/python3
"""Real-noise benchmark: whole recordings through wavelet-denoise builds and
peer de-noisers, SNR against the clean signal.

  real_noise.py make DIR              clean and noisy 48 kHz float WAVs in DIR
  real_noise.py heldout DIR           another set: other voices, texts, seed
                                      and noise generators (for checking a
                                      change on cases it was not tuned to)
  real_noise.py peers DIR             PyWavelets and STFT Wiener outputs
  real_noise.py run DIR NAME BIN ARGS...   one wavelet-denoise build (ARGS may
                                      hold {profile}: the case's noise-only file)
  real_noise.py table DIR             SNR table of every method in DIR (markdown)

Speech is Debian's alsa-utils recordings and espeak-ng sentences, music is
synthetic (notes with harmonics), plus castanet-like clicks and a log sweep.
Noise: white, pink and brown Gaussian noise at 0/5/10/20 dB, mains hum (50
Hz and harmonics). Every noisy case also has a noise-only file of the same
noise (another seed), for the profile-based methods.
"""
import glob
import json
import os
import subprocess
import sys
import wave

import numpy as np
import pywt

RATE = 48000
SECONDS = 12


def write_wav(path, x):
    """Mono 32-bit float WAV."""
    data = np.asarray(x, dtype="<f4").tobytes()
    with open(path, "wb") as f:
        fmt = (3).to_bytes(2, "little") + (1).to_bytes(2, "little") + RATE.to_bytes(4, "little")
        fmt += (RATE * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") + (32).to_bytes(2, "little")
        f.write(b"RIFF" + (4 + 8 + len(fmt) + 8 + len(data)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + len(fmt).to_bytes(4, "little") + fmt)
        f.write(b"data" + len(data).to_bytes(4, "little") + data)


def read_wav(path):
    with open(path, "rb") as f:
        raw = f.read()
    pos = 12
    fmt_code, channels, bits, data = 1, 1, 16, b""
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
        body = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt_code = int.from_bytes(body[0:2], "little")
            channels = int.from_bytes(body[2:4], "little")
            bits = int.from_bytes(body[14:16], "little")
            if fmt_code == 0xFFFE:
                fmt_code = int.from_bytes(body[24:26], "little")
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt_code == 3:
        x = np.frombuffer(data, dtype="<f4" if bits == 32 else "<f8").astype(float)
    else:
        x = np.frombuffer(data, dtype="<i2").astype(float) / 32768.0
    return x.reshape(-1, channels)[:, 0]


def resample(x, rate_in):
    """Band-limited resampling by zero-padding the spectrum."""
    n_out = int(round(len(x) * RATE / rate_in))
    spectrum = np.fft.rfft(x)
    out = np.zeros(n_out // 2 + 1, dtype=complex)
    m = min(len(spectrum), len(out))
    out[:m] = spectrum[:m]
    return np.fft.irfft(out, n_out) * (n_out / len(x))


def fit(x, n):
    reps = int(np.ceil(n / len(x)))
    return np.tile(x, reps)[:n]


def speech_alsa():
    parts = []
    for p in sorted(glob.glob("/usr/share/sounds/alsa/*.wav")):
        if "Noise" in p:
            continue
        with wave.open(p) as w:
            r = w.getframerate()
        x = read_wav(p)
        parts += [resample(x, r) if r != RATE else x, np.zeros(RATE // 4)]
    return fit(np.concatenate(parts), SECONDS * RATE)


ESPEAK_TEXT = ("The quick brown fox jumps over the lazy dog. A wavelet keeps what is sharp and lets the noise go. "
               "Seven silver swans swam silently seaward. Please call Stella and ask her to bring these things.")


def speech_espeak(d, voice=None, text=ESPEAK_TEXT, speed=150):
    wav = os.path.join(d, "espeak.wav")
    subprocess.run(["espeak-ng", "-s", str(speed)] + (["-v", voice] if voice else []) + ["-w", wav, text],
                   check=True)
    with wave.open(wav) as w:
        r = w.getframerate()
    return fit(resample(read_wav(wav), r), SECONDS * RATE)


def music(rng):
    n = SECONDS * RATE
    t = np.arange(n) / RATE
    x = np.zeros(n)
    notes = [220, 247, 262, 294, 330, 349, 392, 440, 494, 523, 587, 659]
    start = 0.0
    while start < SECONDS:
        dur = rng.choice([0.25, 0.5, 1.0])
        for f in rng.choice(notes, 3, replace=False):
            i0, i1 = int(start * RATE), min(n, int((start + dur * 1.5) * RATE))
            tt = t[i0:i1] - start
            env = np.minimum(1, tt / 0.01) * np.exp(-tt * 2.5)
            tone = sum(np.sin(2 * np.pi * f * k * tt) / k ** 1.5 for k in range(1, 9) if f * k < RATE / 2)
            x[i0:i1] += env * tone
        start += dur
    return x


def clicks(rng):
    n = SECONDS * RATE
    x = np.zeros(n)
    for s in np.arange(0.1, SECONDS - 0.1, 0.3) + rng.uniform(0, 0.05, int((SECONDS - 0.2) / 0.3) + 1)[:len(np.arange(0.1, SECONDS - 0.1, 0.3))]:
        i = int(s * RATE)
        m = int(0.02 * RATE)
        burst = rng.standard_normal(m) * np.exp(-np.arange(m) / (0.002 * RATE))
        x[i:i + m] += np.convolve(burst, [1, -0.9], "same")
    return x


def sweep():
    t = np.arange(SECONDS * RATE) / RATE
    f0, f1 = 20.0, 20000.0
    k = np.log(f1 / f0) / SECONDS
    return np.sin(2 * np.pi * f0 * (np.exp(k * t) - 1) / k)


def coloured(rng, n, colour):
    w = rng.standard_normal(n)
    if colour == "white":
        return w
    spectrum = np.fft.rfft(w)
    f = np.maximum(np.fft.rfftfreq(n, 1 / RATE), 20.0)
    spectrum *= f ** (-0.5 if colour == "pink" else -1.0)
    x = np.fft.irfft(spectrum, n)
    return x / np.std(x)


def hum(rng, n):
    t = np.arange(n) / RATE
    f0 = 50.0 * (1 + rng.uniform(-0.004, 0.004))
    return sum(a * np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 6.3)) for k, a in
               [(1, 1.0), (2, 0.5), (3, 0.6), (4, 0.2), (5, 0.3), (7, 0.15), (9, 0.1)])


def voss_pink(rng, n, rows=16):
    """Voss-McCartney pink noise: a sum of random rows, row k held for 2^k samples."""
    x = rng.standard_normal(n)
    for k in range(1, rows):
        step = 1 << k
        vals = rng.standard_normal(n // step + 2)
        x += np.repeat(vals, step)[(rng.integers(step)):][:n]
    x -= np.mean(x)
    return x / np.std(x)


def leaky_brown(rng, n):
    """Brown noise as leaky integrated white noise (corner near 8 Hz)."""
    w = rng.standard_normal(n)
    a = np.exp(-2 * np.pi * 8.0 / RATE)
    y = np.empty(n)
    acc = 0.0
    # a first-order recursion in blocks through lfilter-free cumulative form
    pw = a ** np.arange(4096)
    for i0 in range(0, n, 4096):
        seg = w[i0:i0 + 4096]
        m = len(seg)
        out = np.convolve(seg, pw[:m])[:m] + acc * a * pw[:m]
        y[i0:i0 + m] = out
        acc = out[-1]
    y -= np.mean(y)
    return y / np.std(y)


def kellet_pink(rng, n):
    """Pink noise from Paul Kellet's 'economy' filter (three poles), in the
    frequency domain."""
    w = rng.standard_normal(n)
    f = np.fft.rfftfreq(n, 1 / RATE)
    z = np.exp(-2j * np.pi * f / RATE)
    h = np.zeros_like(z)
    for pole, gain in ((0.99765, 0.0990460), (0.96300, 0.2965164), (0.57000, 1.0526913)):
        h += gain / (1 - pole * z)
    h += 0.1848
    x = np.fft.irfft(np.fft.rfft(w) * h, n)
    return x / np.std(x)


def make_heldout(d):
    rng = np.random.default_rng(77)
    alsa = speech_alsa()
    n = SECONDS * RATE
    cut = np.sort(rng.choice(np.arange(RATE, n - RATE, RATE // 2), 5, replace=False))
    pieces = np.split(alsa, cut)
    order = rng.permutation(len(pieces))
    clean = {
        "f-espeak": speech_espeak(d, "en-us+f3", "Bright vixens jump; dozy fowl quack. The museum opens at nine "
                                  "on weekdays, and the guide speaks slowly about old maps and distant harbours.", 140),
        "scot-espeak": speech_espeak(d, "en-gb-scotland", "How much wood would a woodchuck chuck? Rain in the "
                                     "north, sun in the south, and a cold wind over the hills by the evening.", 165),
        "alsa-mixed": np.concatenate([pieces[i] for i in order]),
        "music2": music(rng),
    }
    for k in clean:
        clean[k] = 0.25 * clean[k] / np.max(np.abs(clean[k]))
    gens = {"vpink": lambda g: voss_pink(g, n), "kpink": lambda g: kellet_pink(g, n),
            "lbrown": lambda g: leaky_brown(g, n), "white": lambda g: g.standard_normal(n)}
    cases = {}
    for name in ("f-espeak", "scot-espeak", "alsa-mixed"):
        for colour, snrs in (("vpink", (5, 10)), ("kpink", (5,)), ("lbrown", (5, 10)), ("white", (5,))):
            for snr in snrs:
                cases[f"{name}-{colour}-{snr}"] = (name, colour, snr)
        cases[f"{name}-clean"] = (name, None, None)
    cases["music2-vpink-10"] = ("music2", "vpink", 10)
    cases["music2-clean"] = ("music2", None, None)
    write_cases(d, cases, clean, lambda colour: (gens[colour](rng), gens[colour](rng)), n)


def rms(x):
    return np.sqrt(np.mean(x * x))


def write_cases(d, cases, clean, noises, n):
    """Writes every case's clean, noisy and noise-only (3 s) files and
    cases.json. cases: name -> (signal, colour or None, SNR); noises(colour)
    draws the noise under the signal and the noise-only recording's."""
    meta = {}
    for case, (name, colour, snr) in cases.items():
        x = clean[name]
        write_wav(os.path.join(d, f"{case}.clean.wav"), x)
        if colour is None:
            write_wav(os.path.join(d, f"{case}.noisy.wav"), x)
            write_wav(os.path.join(d, f"{case}.noise.wav"), np.zeros(n))
        else:
            v, v2 = noises(colour)
            scale = rms(x) / rms(v) / 10 ** (snr / 20)
            write_wav(os.path.join(d, f"{case}.noisy.wav"), x + scale * v)
            write_wav(os.path.join(d, f"{case}.noise.wav"), scale * v2[: 3 * RATE])
        meta[case] = {"signal": name, "noise": colour, "snr": snr}
    with open(os.path.join(d, "cases.json"), "w") as f:
        json.dump(meta, f, indent=1)


def make(d):
    rng = np.random.default_rng(2026)
    clean = {"speech": speech_alsa(), "espeak": speech_espeak(d), "music": music(rng), "clicks": clicks(rng),
             "sweep": sweep()}
    for k in clean:
        clean[k] = 0.25 * clean[k] / np.max(np.abs(clean[k]))
    n = SECONDS * RATE
    cases = {}
    for name in ("speech", "espeak"):
        for colour in ("white", "pink", "brown"):
            for snr in (0, 5, 10, 20):
                cases[f"{name}-{colour}-{snr}"] = (name, colour, snr)
        for snr in (10, 0):
            cases[f"{name}-hum-{snr}"] = (name, "hum", snr)
    cases["music-white-10"] = ("music", "white", 10)
    cases["clicks-white-10"] = ("clicks", "white", 10)
    cases["sweep-white-10"] = ("sweep", "white", 10)
    for name in clean:
        cases[f"{name}-clean"] = (name, None, None)
    def noises(colour):
        if colour == "hum":
            v = hum(rng, n)
            hum(rng, n)  # drawn, unused, to keep the random stream as it was
            return v, v  # the same mains, recorded before the speech
        return coloured(rng, n, colour), coloured(rng, n, colour)

    write_cases(d, cases, clean, noises, n)


# --- peers -----------------------------------------------------------------

def mad_sigma(d):
    return np.median(np.abs(d)) / 0.6745


def pywt_dwt(x, per_level, wavelet="db8", level=9):
    coeffs = pywt.wavedec(x, wavelet, mode="periodization", level=level)
    s1 = mad_sigma(coeffs[-1])
    out = [coeffs[0]]
    for d in coeffs[1:]:
        s = mad_sigma(d) if per_level else s1
        out.append(pywt.threshold(d, s * np.sqrt(2 * np.log(len(x))), "soft"))
    return pywt.waverec(out, wavelet, mode="periodization")[: len(x)]


def pywt_swt(x, per_level, wavelet="db8", level=9):
    n = len(x)
    m = int(np.ceil(n / 2 ** level)) * 2 ** level
    xp = np.pad(x, (0, m - n), mode="symmetric")
    coeffs = pywt.swt(xp, wavelet, level=level, norm=True)
    s1 = mad_sigma(coeffs[-1][1])
    out = []
    for a, d in coeffs:
        s = mad_sigma(d) if per_level else s1
        # BayesShrink per level
        var = s * s
        t = var / np.sqrt(max(np.mean(d * d) - var, 1e-20))
        out.append((a, pywt.threshold(d, t, "soft")))
    return pywt.iswt(out, wavelet, norm=True)[:n]


def stft(x, n=2048, hop=512):
    win = np.sqrt(np.hanning(n + 1)[:n])
    pad = np.pad(x, (n, n + hop))
    frames = np.lib.stride_tricks.sliding_window_view(pad, n)[::hop] * win
    return np.fft.rfft(frames, axis=1), win


def istft(spectrum, win, length, n=2048, hop=512):
    frames = np.fft.irfft(spectrum, n, axis=1) * win
    out = np.zeros(length + 3 * n + hop)
    norm = np.zeros_like(out)
    for i, fr in enumerate(frames):
        out[i * hop:i * hop + n] += fr
        norm[i * hop:i * hop + n] += win * win
    return (out / np.maximum(norm, 1e-12))[n:n + length]


def wiener(x, noise=None):
    """Decision-directed Wiener; noise PSD from a noise-only recording or,
    blind, by minimum statistics (a low quantile of each bin over time)."""
    spectrum, win = stft(x)
    p = np.abs(spectrum) ** 2
    if noise is not None:
        noise_spectrum, _ = stft(noise)
        npsd = np.mean(np.abs(noise_spectrum) ** 2, axis=0)
    else:
        k = 15
        smooth = np.apply_along_axis(lambda c: np.convolve(c, np.ones(k) / k, "same"), 0, p)
        w = 150  # frames, about 1.6 s
        mins = np.array([smooth[max(0, i - w // 2):i + w // 2 + 1].min(axis=0) for i in range(0, len(p), 8)])
        npsd = np.repeat(mins, 8, axis=0)[:len(p)] * 1.5
    gain = np.ones_like(p)
    prev = np.zeros(p.shape[1])
    for i in range(len(p)):
        post = p[i] / np.maximum(npsd if npsd.ndim == 1 else npsd[i], 1e-20)
        prio = 0.98 * prev + 0.02 * np.maximum(post - 1, 0)
        gain[i] = np.maximum(prio / (1 + prio), 0.1)
        prev = gain[i] ** 2 * post
    return istft(spectrum * gain, win, len(x))


PEERS = {
    "pywt-dwt-global": lambda x, v: pywt_dwt(x, False),
    "pywt-dwt-level": lambda x, v: pywt_dwt(x, True),
    "pywt-swt-global": lambda x, v: pywt_swt(x, False),
    "pywt-swt-level": lambda x, v: pywt_swt(x, True),
    "wiener-blind": lambda x, v: wiener(x),
    "wiener-profile": lambda x, v: wiener(x, v),
}


def peers(d):
    cases = json.load(open(os.path.join(d, "cases.json")))
    for case in cases:
        x = read_wav(os.path.join(d, f"{case}.noisy.wav"))
        v = read_wav(os.path.join(d, f"{case}.noise.wav"))
        for name, fn in PEERS.items():
            if name == "wiener-profile" and cases[case]["noise"] is None:
                continue
            write_wav(os.path.join(d, f"{case}.{name}.wav"), fn(x, v))


def run(d, name, binary, args):
    cases = json.load(open(os.path.join(d, "cases.json")))
    for case in cases:
        a = [s.replace("{profile}", os.path.join(d, f"{case}.noise.wav")) for s in args]
        if "{profile}" in " ".join(args) and cases[case]["noise"] is None:
            continue
        out = os.path.join(d, f"{case}.{name}.wav")
        subprocess.run([binary, "-q", "--force", "-o", out] + a + [os.path.join(d, f"{case}.noisy.wav")],
                       check=True, stdout=subprocess.DEVNULL)


def snr(ref, y):
    e = y[: len(ref)] - ref
    return 10 * np.log10(np.sum(ref * ref) / max(np.sum(e * e), 1e-300))


def table(d):
    cases = json.load(open(os.path.join(d, "cases.json")))
    methods = []
    for p in sorted(glob.glob(os.path.join(d, "*.wav"))):
        m = os.path.basename(p).split(".")[1]
        if m not in ("clean", "noisy", "noise", "wav") and m not in methods:
            methods.append(m)
    print("| case | noisy | " + " | ".join(methods) + " |")
    print("|---" * (len(methods) + 2) + "|")
    for case in cases:
        ref = read_wav(os.path.join(d, f"{case}.clean.wav"))
        row = [f"{snr(ref, read_wav(os.path.join(d, f'{case}.noisy.wav'))):.1f}"]
        for m in methods:
            p = os.path.join(d, f"{case}.{m}.wav")
            row.append(f"{snr(ref, read_wav(p)):.1f}" if os.path.exists(p) else "")
        if cases[case]["noise"] is None:
            row[0] = "clean"
        print(f"| {case} | " + " | ".join(row) + " |")


if __name__ == "__main__":
    cmd, d = sys.argv[1], sys.argv[2]
    if cmd == "make":
        make(d)
    elif cmd == "heldout":
        make_heldout(d)
    elif cmd == "peers":
        peers(d)
    elif cmd == "run":
        run(d, sys.argv[3], sys.argv[4], sys.argv[5:])
    elif cmd == "table":
        table(d)
