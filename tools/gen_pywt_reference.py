#!/usr/bin/python3
"""Write tests/mra/PywtDb3Reference.inc: a small independent reference for
the kind-1 (order-3 Daubechies) orthogonal MRA, made with PyWavelets.

Run once from the repository root: /usr/bin/python3 tools/gen_pywt_reference.py
The build and the tests do not run this script; the test includes the file.

For each case the file holds a signal x (uniform in [-1, 1], fixed seed,
printed exactly) and PyWavelets' wavedec(roll(x, 2), 'db3',
mode='periodization', level=J), bands concatenated as [cA_J, cD_J, ..., cD_1]
(the pyramid layout). With our filter placement the approximation equals
PyWavelets' rotated left by two places and every detail band equals minus
PyWavelets' band.
"""
import warnings

import numpy as np
import pywt

CASES = [(64, 3), (32, 5)]   # (T, J); the second reaches a period of 2


def main():
    rng = np.random.default_rng(20240605)
    lines = [
        "// Made by tools/gen_pywt_reference.py with PyWavelets %s and numpy %s:"
        % (pywt.__version__, np.__version__),
        "// x uniform in [-1, 1] (numpy default_rng(20240605)); coefficients are",
        "// pywt.wavedec(np.roll(x, 2), 'db3', mode='periodization', level=J),",
        "// bands concatenated as [cA_J, cD_J, ..., cD_1]. Do not edit by hand.",
        "",
    ]
    for T, J in CASES:
        x = rng.uniform(-1.0, 1.0, T)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")   # short signals warn of boundary effects
            bands = pywt.wavedec(np.roll(x, 2), "db3", mode="periodization", level=J)
        coef = np.concatenate(bands)
        assert len(coef) == T
        for name, values in (("Signal", x), ("Coef", coef)):
            lines.append("const double kPywt%s_T%d_J%d[%d] = {" % (name, T, J, T))
            for i in range(0, T, 4):
                lines.append("    " + ", ".join("%.17g" % v for v in values[i:i + 4]) + ",")
            lines.append("};")
        lines.append("")
    with open("tests/mra/PywtDb3Reference.inc", "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
