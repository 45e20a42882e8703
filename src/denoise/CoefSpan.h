#pragma once
// Coefficient storage that knows its length: the pair of arrays the
// engines take, with how many doubles each holds, so that the transform
// interface can refuse a buffer too short for the block instead of writing
// past its end. Passes as a CoefPair wherever only the arrays matter.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "CoefPair.h"

namespace denoise {

struct CoefSpan : CoefPair {
    std::size_t size = 0;  // doubles in each of re and im

    CoefSpan() = default;
    CoefSpan(double* r, double* i, std::size_t n) : CoefPair{r, i}, size(n) {}
    // The shorter of the two vectors bounds both.
    CoefSpan(std::vector<double>& r, std::vector<double>& i)
        : CoefPair{r.data(), i.data()}, size(std::min(r.size(), i.size()))
    {
    }

    // Room for n coefficients in each array (n < 0 never fits).
    bool holds(long long n) const { return n >= 0 && static_cast<unsigned long long>(n) <= size; }
};

} // namespace denoise
