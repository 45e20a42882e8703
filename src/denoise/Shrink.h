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

} // namespace denoise
