#pragma once
// The band below the deepest level (the approximation): left as it is by
// default, since thresholds would flatten bass and the band holds few
// coefficients. On request it is de-noised too, for rumble and brown noise,
// whose power lies mostly down there: an empirical Wiener gain per
// coefficient from its neighbourhood's power against the band's noise.

namespace denoise {

// The least share of a low-band coefficient kept (-26 dB): a floor keeps
// the residual noise smooth rather than gated.
constexpr double kLowBandFloor = 0.05;

// re[0, n) (and im, or null for a real transform): the band, replaced by
// what is removed from it, c - g c, with g = max(floor, 1 - 2 s2 / P) and P
// the mean power of the coefficient and its four neighbours on each side.
// s2: the band's noise variance (real plus imaginary part); floor in
// [0, 1]. Non-finite coefficients remove nothing.
void lowBandRemoved(double* re, double* im, int n, double s2, double floor);

} // namespace denoise
