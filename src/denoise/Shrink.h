#pragma once
// The shrink rules on the complex magnitude, shared by the main window's
// thresholding and the de-noising core. One band of n coefficients is
// read from (re, im) and written to (outRe, outIm); in place is allowed.
namespace denoise {

enum class Shape { Hard = 0, Soft = 1, Smooth = 2 };

// Hard: keep a coefficient whose magnitude exceeds t, zero it otherwise.
// Soft: shrink the magnitude by t, keep the phase.
// Smooth: raised-cosine fade-in (1 - cos(pi m / t)) / 2 below t, pass above.
void shrinkBand(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm,
                int n);

// The part the rule removes, c - T(c), in place of c (T as shrinkBand);
// true when any of it is other than +-0 (NaN included). im null: a real
// transform's band, whose imaginary parts are all +0.0; they are left
// alone and their removed parts do not count (they can differ from 0 only
// where the real part's does too).
bool removeBand(Shape shape, double t, double* re, double* im, int n);

} // namespace denoise
