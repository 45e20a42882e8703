#pragma once
// The default depth follows the sample rate: the detail levels reach down
// to about 40 Hz at any rate (rumble, brown noise and hum live low), and
// the approximation below is left as it is.
#include <string>

#include "Denoiser.h"

namespace denoise {

// The lowest frequency the levels reach.
constexpr double kLowestDetailHz = 40.0;

// The depth J whose approximation band [0, rate / 2^(J+1)) lies closest to
// 40 Hz in octaves: J = round(log2(rate / 40)) - 1, within 1 ... 16; 7 for a
// rate that is not a finite positive number.
int levelsForRate(double rate);

// Settings for a recording at `rate`: the depth from the rate unless
// levelsGiven, and unless blockGiven the default block for that depth.
// False with the core's error when they do not fit.
bool fitToRate(Settings& settings, double rate, bool levelsGiven, bool blockGiven, std::string& error);

} // namespace denoise
