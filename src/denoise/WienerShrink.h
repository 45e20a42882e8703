#pragma once
// An empirical Wiener gain per coefficient from its neighbourhood's power
// against the band's noise. Where noise is coloured a level's signal is
// often dense (voiced speech in the low octaves), and one soft threshold
// per level then either keeps the noise or eats the signal; a gain that
// follows the local power does neither. It serves two places:
// - the band below the deepest level (the approximation), left as it is by
//   default and de-noised on request, for rumble and brown noise, whose
//   power lies mostly down there;
// - the detail levels of a rule given each level's noise, where it is
//   blended half and half with the rule's own shrink.

namespace denoise {

// The least share of a low-band coefficient kept (-26 dB): a floor keeps
// the residual noise smooth rather than gated.
constexpr double kLowBandFloor = 0.05;
// The same for the Wiener half of a detail level's blend (-20 dB).
constexpr double kBlendFloor = 0.1;

// re[0, n) (and im, or null for a real transform): the band, replaced by
// what is removed from it, c - g c, with g = max(floor, 1 - 2 s2 / P) and P
// the mean power of the coefficient and its four neighbours on each side.
// s2: the band's noise variance (real plus imaginary part); floor in
// [0, 1]. Non-finite coefficients remove nothing, and nothing is removed
// when s2 is not above 0.
void wienerRemoved(double* re, double* im, int n, double s2, double floor);

} // namespace denoise
