#!/usr/bin/python3
"""Generate the infinite filters of the N-th order B-spline filter bank.

For spline orders m = 2 ... 7 this computes
  * DecLow / DecHigh: the analysis filters that invert one level of the
    synthesis bank (RecLow, RecHigh) exactly, i.e. the dual filters of the
    semi-orthogonal spline wavelet, and
  * PhiInverse: the inverse filter of the centred B-spline samples on the
    window -16 ... 16 (exact rationals, see phi_inverse),
and prints them, truncated to the index ranges the engine keeps, as the
C++ constant block of src/mra/CNBSpline00.cpp.  Each table is symmetric or
antisymmetric, so only its upper half is printed (17 significant digits,
enough to give back the exact double).

The synthesis taps are formed exactly as the engine forms them (exact
rational B-spline values, one rounding, then the same floating-point
operations), so the duals printed here belong to the very taps the engine
uses.  The inverses are taken on a fine grid of the unit circle: with the
polyphase matrix S(z) of the synthesis bank,

    y_r(z) = R0_r(z) c(z) + R1_r(z) d(z),   R_r(z) = sum_n R(2n + r) z^-n,

the analysis polyphase matrix is S(z)^-1 (its entries written with z^+n, as
the analysis correlates instead of convolving).  The duals decay
geometrically, so 4096 grid points leave no aliasing visible in doubles.

Usage:  tools/gen_nbspline_filters.py            print the block
        tools/gen_nbspline_filters.py --write    replace the block in
                                                 src/mra/CNBSpline00.cpp
Needs numpy (Debian: python3-numpy).  Nothing in the build runs this.
"""

import math
import os
import sys
from fractions import Fraction

import numpy as np

GRID = 4096

# Valid index ranges (first, last) and the wavelet scale c, per order.
RANGES = {
    #    DecLow       DecHigh      c
    2: ((-34, 34), (-32, 34), 0.5),
    3: ((-35, 36), (-33, 34), 0.313761565869),
    4: ((-37, 37), (-33, 35), -0.203800375573),
    5: ((-38, 39), (-34, 35), -0.134494607078),
    6: ((-56, 56), (-50, 52), 0.089638678945),
    7: ((-57, 58), (-51, 52), 0.060153978572),
}
PHI_INVERSE_HALF_WIDTH = 16


def bspline_scaled(n, y):
    """2^(n-1) (n-1)! N_n(y/2) as an exact integer, N_n supported on [0, n]."""
    # B_1(y) = 1 for 0 <= y < 2; B_n(y) = y B_{n-1}(y) + (2n - y) B_{n-1}(y - 2)
    def rec(n, y):
        if n == 1:
            return 1 if 0 <= y < 2 else 0
        return y * rec(n - 1, y) + (2 * n - y) * rec(n - 1, y - 2)
    return rec(n, y)


def bspline(n, x2):
    """N_n(x2 / 2) as an exact fraction."""
    return Fraction(bspline_scaled(n, x2), 2 ** (n - 1) * math.factorial(n - 1))


def rec_low(m):
    lo = -(m // 2)
    return {k + lo: math.ldexp(float(math.comb(m, k)), 1 - m) / math.sqrt(2.0)
            for k in range(m + 1)}


def rec_high(m, lo, c):
    taps = {}
    for k in range(3 * m - 1):
        s = sum(math.comb(m, l) * bspline(2 * m, 2 * (k + 1 - l)) for l in range(m + 1))
        q = (-1) ** k * s / 2 ** (m - 1)
        taps[k + lo] = float(q) / (math.sqrt(2.0) * c)
    return taps


def polyphase_on_grid(taps, r):
    """sum_n taps[2n + r] e^(-i n theta_j) on the grid."""
    seq = np.zeros(GRID, dtype=complex)
    for k, v in taps.items():
        if (k - r) % 2 == 0:
            n = (k - r) // 2
            seq[n % GRID] += v
    return np.fft.fft(seq)


def coefficients_of_positive_powers(values):
    """Coefficients a_n of sum_n a_n e^(+i n theta) sampled on the grid."""
    return (np.fft.fft(values) / GRID).real


def duals(m, c):
    r0 = rec_low(m)
    r1 = rec_high(m, min_rec_high(m), c)
    R00, R01 = polyphase_on_grid(r0, 0), polyphase_on_grid(r0, 1)
    R10, R11 = polyphase_on_grid(r1, 0), polyphase_on_grid(r1, 1)
    det = R00 * R11 - R10 * R01
    assert np.min(np.abs(det)) > 1e-6
    comps = {
        ("low", 0): R11 / det, ("low", 1): -R10 / det,
        ("high", 0): -R01 / det, ("high", 1): R00 / det,
    }
    out = {"low": {}, "high": {}}
    for (name, r), vals in comps.items():
        a = coefficients_of_positive_powers(vals)
        for j in range(GRID):
            n = j if j < GRID // 2 else j - GRID
            out[name][2 * n + r] = a[j]
    return r0, r1, out["low"], out["high"]


def min_rec_high(m):
    return {2: -1, 3: -3, 4: -4, 5: -6, 6: -7, 7: -9}[m]


def phi_inverse(m):
    """The inverse filter of PhiCentered on the window -16 ... 16.

    The taps p(-16 ... 16) solve sum_k p(k) PhiCentered(o - k) = [o == 0] for
    every o in -16 ... 16, exactly, in rationals: the convolution is the unit
    impulse throughout the window and the truncation only shows beyond it.
    Towards the middle the taps approach the infinite inverse filter.
    """
    w = PHI_INVERSE_HALF_WIDTH
    taps = {k: bspline(m, 2 * k + m) for k in range(-m, m + 1)}
    n = 2 * w + 1
    a = [[taps.get(o - k, Fraction(0)) for k in range(-w, w + 1)] for o in range(-w, w + 1)]
    b = [Fraction(1 if o == 0 else 0) for o in range(-w, w + 1)]
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        b[c], b[p] = b[p], b[c]
        for r in range(c + 1, n):
            if a[r][c] != 0:
                f = a[r][c] / a[c][c]
                for cc in range(c, n):
                    a[r][cc] -= f * a[c][cc]
                b[r] -= f * b[c]
    x = [Fraction(0)] * n
    for r in range(n - 1, -1, -1):
        x[r] = (b[r] - sum(a[r][cc] * x[cc] for cc in range(r + 1, n))) / a[r][r]
    for o in range(-w, w + 1):
        assert sum(x[k + w] * taps.get(o - k, 0) for k in range(-w, w + 1)) == (1 if o == 0 else 0)
    return {k: float(x[k + w]) for k in range(-w, w + 1)}


def check_identity(r0, r1, d0, d1, span=40):
    """Largest deviation of one analysis + synthesis level from the identity."""
    worst = 0.0
    for i in range(-span, span):
        for k in range(-span, span):
            s = 0.0
            for mm in range(-200, 200):
                s += r0.get(i - 2 * mm, 0.0) * d0.get(k - 2 * mm, 0.0)
                s += r1.get(i - 2 * mm, 0.0) * d1.get(k - 2 * mm, 0.0)
            worst = max(worst, abs(s - (1.0 if i == k else 0.0)))
    return worst


def engine_sum(taps, lo, hi):
    """The taps summed as the transform sums them: ascending index, in doubles."""
    total = 0.0
    for k in range(lo, hi + 1):
        total += taps[k]
    return total


def zero_sum_centre(d1, lo, hi):
    """Sets the centre tap DecHigh(1) of an even order so that the truncated
    high-pass sums to exactly 0, as the infinite dual does: without this the
    cut-off tails leave a sum of about 1e-10 (order 2) to 1e-5 (order 4) and
    a constant signal leaks into the details. The centre tap moves by the
    tails' sum, well within the stated differences from the exact duals.
    What is left is the rounding of the running sum (below 1e-16)."""
    d1[1] = -math.fsum(d1[k] for k in range(lo, hi + 1) if k != 1)


def clean(v):
    return 0.0 if abs(v) < 1e-300 else v


def fmt(values):
    lines = []
    for i in range(0, len(values), 3):
        lines.append("    " + " ".join("%.17g," % clean(v) for v in values[i:i + 3]))
    return "\n".join(lines)


def main():
    write = "--write" in sys.argv[1:]
    report = "--report" in sys.argv[1:]
    blocks = []
    for m in range(2, 8):
        (dl_lo, dl_hi), (dh_lo, dh_hi), c = RANGES[m]
        r0, r1, d0, d1 = duals(m, c)
        pinv = phi_inverse(m)
        # Symmetry (the halves printed rely on it).
        if m % 2 == 0:
            sym0 = max(abs(d0[k] - d0[-k]) for k in range(60))
            sym1 = max(abs(d1[k] - d1[2 - k]) for k in range(60))
            lo0 = 0
        else:
            sym0 = max(abs(d0[k] - d0[1 - k]) for k in range(60))
            sym1 = max(abs(d1[k] + d1[1 - k]) for k in range(60))
            lo0 = 1
        symp = max(abs(pinv[k] - pinv[-k]) for k in range(17))
        assert max(sym0, sym1) < 1e-14 and symp == 0.0, (m, sym0, sym1, symp)
        exact1 = d1[1]
        if m % 2 == 0:
            zero_sum_centre(d1, dh_lo, dh_hi)
        tail0 = max(abs(v) for k, v in d0.items() if not dl_lo <= k <= dl_hi)
        tail1 = max(abs(v) for k, v in d1.items() if not dh_lo <= k <= dh_hi)
        if report:
            print("m=%d identity %.2e  tails %.2e %.2e  sums %.17g %.3e  centre moved %.2e"
                  % (m, check_identity(r0, r1, d0, d1), tail0, tail1,
                     sum(d0[k] for k in range(dl_lo, dl_hi + 1)),
                     engine_sum(d1, dh_lo, dh_hi), d1[1] - exact1), file=sys.stderr)
        low = [d0[k] for k in range(lo0, dl_hi + 1)]
        high = [d1[k] for k in range(1, dh_hi + 1)]
        pin = [pinv[k] for k in range(PHI_INVERSE_HALF_WIDTH + 1)]
        blocks.append(
            "// Order %d: DecLow at %d ... %d, DecHigh at 1 ... %d, PhiInverse at 0 ... %d.\n"
            "const double kDecLow%d[] = {\n%s\n};\n"
            "const double kDecHigh%d[] = {\n%s\n};\n"
            "const double kPhiInverse%d[] = {\n%s\n};\n"
            % (m, lo0, dl_hi, dh_hi, PHI_INVERSE_HALF_WIDTH,
               m, fmt(low), m, fmt(high), m, fmt(pin)))
    text = ("// BEGIN GENERATED by tools/gen_nbspline_filters.py; do not edit.\n"
            + "\n".join(blocks)
            + "// END GENERATED\n")
    if not write:
        sys.stdout.write(text)
        return
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "src", "mra", "CNBSpline00.cpp")
    with open(path) as f:
        src = f.read()
    begin = src.index("// BEGIN GENERATED")
    end = src.index("// END GENERATED\n") + len("// END GENERATED\n")
    with open(path, "w") as f:
        f.write(src[:begin] + text + src[end:])


if __name__ == "__main__":
    main()
