#!/usr/bin/python3
"""Generate the filter tables of COrthoWavelet00 (the 23 built-in
orthonormal scaling filters) and write them into src/mra/COrthoWavelet00.cpp
between the lines "// BEGIN GENERATED FILTER TABLES" and
"// END GENERATED FILTER TABLES".

Run once from the repository root: /usr/bin/python3 tools/gen_ortho_filters.py
(add --check to only compare with what the source holds). The build never
runs this script; the numbers live in the C++ source.

Sources of the values:
  kinds 0-8   Daubechies extremal phase, orders 2..10: PyWavelets' dbN
              filters rounded to 12 decimals (the form of Daubechies'
              published table), except kind 1, which keeps the published
              order-3 row as printed (its last tap, 0.035226291882, is
              3.7e-12 below the exact value 0.0352262918857).
  kinds 9-13  coiflets 1..5: PyWavelets' coifK.
  kinds 14-20 least-asymmetric Daubechies, orders 4..10: PyWavelets' symN.
  kinds 21-22 Battle-Lemarie filters of the piecewise-linear and the cubic
              spline, computed here from their Fourier form
                m(w) = cos(w/2)^m * sqrt(A(w) / A(2w)),
                A(w) = sum_n b_2m(n) e^{-inw}  (b_2m the centred B-spline of
                order 2m at the integers),
              h_k = 2 * (inverse DFT of m on 2^16 points), truncated to
              |k| <= 18 and 30 without renormalisation.
Kinds 0-10 are stored as orthonormal c values (the mask is sqrt(2)*c, formed
at load); kinds 11-22 as mask values h = sqrt(2)*c. Values other than the
kind-1 row are printed with 12 significant digits.
Each filter is oriented and placed so that its first tap and its largest tap
match the table below; every check here must pass before anything is written.
"""
import re
import sys

import numpy as np
import pywt

# kind: (source, taps N, first position t, first c, largest c)
TABLE = [
    ("db2", 4, 0, 0.482963, 0.836516),
    ("db3", 6, 0, 0.332671, 0.806892),
    ("db4", 8, 0, 0.230378, 0.714847),
    ("db5", 10, 0, 0.160102, 0.724309),
    ("db6", 12, 0, 0.111541, 0.751134),
    ("db7", 14, 0, 0.0778521, 0.729132),
    ("db8", 16, 0, 0.0544158, 0.675631),
    ("db9", 18, 0, 0.0380779, 0.657288),
    ("db10", 20, 0, 0.0266701, 0.688459),
    ("coif1", 6, -2, -0.0727326, 0.852572),
    ("coif2", 12, -4, 0.0163873, 0.812724),
    ("coif3", 18, -6, -0.00379351, 0.793777),
    ("coif4", 24, -8, 0.000892314, 0.782239),
    # the coif5 centre tap 0.7742936 (the defining moment conditions hold to
    # 1e-10) is often quoted with five digits as 0.77429
    ("coif5", 30, -10, -0.000212081, 0.774294),
    ("sym4", 8, -3, -0.0757657, 0.803739),
    ("sym5", 10, -4, 0.0273331, 0.723408),
    ("sym6", 12, -5, 0.0154041, 0.787641),
    ("sym7", 14, -8, 0.00268181, 0.767764),
    ("sym8", 16, -8, 0.00188995, 0.777186),
    ("sym9", 18, -9, 0.00106949, 0.717897),
    ("sym10", 20, -9, 0.00077016, 0.76951),
    ("bl2", 37, -18, -8.82257e-07, 0.817646),
    ("bl4", 61, -30, -5.35806e-06, 0.76613),
]

KIND1_PUBLISHED = ["0.33267055295", "0.806891509311", "0.459877502118",
                   "-0.13501102001", "-0.085441273882", "0.035226291882"]


def battle_lemarie(order, half_width, points=1 << 16):
    w = 2.0 * np.pi * np.arange(points) / points
    if order == 2:
        a = lambda x: 2.0 / 3.0 + np.cos(x) / 3.0
    else:
        b = [2416.0 / 5040, 1191.0 / 5040, 120.0 / 5040, 1.0 / 5040]
        a = lambda x: b[0] + 2.0 * (b[1] * np.cos(x) + b[2] * np.cos(2 * x)
                                    + b[3] * np.cos(3 * x))
    m = np.cos(w / 2.0) ** order * np.sqrt(a(w) / a(2.0 * w))
    h = 2.0 * np.real(np.fft.ifft(m))
    return np.array([h[k % points] for k in range(-half_width, half_width + 1)]) / np.sqrt(2.0)


def close6(x, ref):
    # ref is x rounded to 6 significant digits; allow 1.5 units of that digit
    unit = 10.0 ** (np.floor(np.log10(abs(ref))) - 5)
    return abs(x - ref) <= 1.5 * unit


def filters():
    out = []
    for kind, (name, n, t, first, largest) in enumerate(TABLE):
        if name.startswith("bl"):
            c = battle_lemarie(int(name[2:]), -t)
        else:
            rec = np.array(pywt.Wavelet(name).rec_lo)
            c = rec if close6(rec[0], first) else rec[::-1]
        assert len(c) == n, name
        assert close6(c[0], first), (name, c[0], first)
        big = int(np.argmax(np.abs(c)))
        assert close6(c[big], largest), (name, c[big], largest)
        if kind >= 9:
            assert big + t == 0, (name, big + t)
        mask = kind >= 11
        if kind == 1:
            text = KIND1_PUBLISHED
        elif kind <= 8:
            text = ["%.12f" % v for v in c]
        else:
            text = ["%.12g" % (v * np.sqrt(2.0) if mask else v) for v in c]
        stored = np.array([float(s) for s in text])
        h = stored if mask else stored * np.sqrt(2.0)
        ortho = max(abs(np.dot(h[:n - 2 * s], h[2 * s:]) / 2.0 - (s == 0))
                    for s in range(n // 2))
        sumh = h.sum() - 2.0
        if kind <= 20:
            assert ortho < 1e-10 and abs(sumh) < (1e-11 if kind <= 8 else 3e-10), (name, ortho, sumh)
        out.append((kind, name, n, t, mask, text, sumh, ortho))
    return out


def cpp(rows):
    lines = ["// BEGIN GENERATED FILTER TABLES (tools/gen_ortho_filters.py)"]
    for kind, name, n, t, mask, text, sumh, ortho in rows:
        what = "mask h" if mask else "orthonormal c"
        lines.append("// kind %d: %s, %d taps from position %d, %s; "
                     "sum h - 2 = %.2e" % (kind, name, n, t, what, sumh))
        lines.append("const double kFilter%02d[%d] = {" % (kind, n))
        for i in range(0, n, 3):
            lines.append("    " + ", ".join(text[i:i + 3]) + ",")
        lines.append("};")
    lines.append("")
    lines.append("const FilterTable kFilters[kFilterKinds] = {")
    for kind, name, n, t, mask, text, sumh, ortho in rows:
        lines.append("    {%d, %d, %s, kFilter%02d}," % (n, t, "true" if mask else "false", kind))
    lines.append("};")
    lines.append("// END GENERATED FILTER TABLES")
    return "\n".join(lines)


def main():
    path = "src/mra/COrthoWavelet00.cpp"
    block = cpp(filters())
    if "--print" in sys.argv:
        print(block)
        return
    src = open(path).read()
    pat = re.compile(r"// BEGIN GENERATED FILTER TABLES.*?// END GENERATED FILTER TABLES", re.S)
    if not pat.search(src):
        sys.exit("markers not found in " + path)
    new = pat.sub(lambda m: block, src)
    if "--check" in sys.argv:
        sys.exit(0 if new == src else "tables differ from the generator's output")
    open(path, "w").write(new)


if __name__ == "__main__":
    main()
