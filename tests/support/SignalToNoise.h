#pragma once
// The signal-to-noise ratio the quality tests measure against the clean signal.
#include <cmath>
#include <vector>

inline double snrDb(const std::vector<double>& ref, const std::vector<double>& y)
{
    double s = 0, e = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        s += ref[i] * ref[i];
        e += (y[i] - ref[i]) * (y[i] - ref[i]);
    }
    return 10 * std::log10(s / e);
}
