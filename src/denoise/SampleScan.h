#pragma once
// Scans of whole blocks for the rare sample that needs care, on the bits
// with integer adds, so that they vectorise (floating-point compares that
// may meet a NaN are left scalar by the compiler).
#include <bit>
#include <cstdint>

namespace denoise {

// Some x[i] is infinite or NaN: its exponent bits are all ones, and adding
// one to the exponent field carries into the sign bit exactly then.
inline bool anyNonFinite(const double* x, std::int64_t n)
{
    constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
    constexpr std::uint64_t kOne = 0x0010000000000000ull;
    std::uint64_t carry = 0;
    for (std::int64_t i = 0; i < n; ++i) carry |= (std::bit_cast<std::uint64_t>(x[i]) & kExponent) + kOne;
    return (carry >> 63) != 0;
}

// Some |x[i]| >= limit (limit finite and positive), or x[i] is infinite or
// NaN: the magnitude's bits, ordered as the magnitudes, plus 2^63 less the
// limit's bits carry into the sign bit exactly then.
inline bool anyAtLeast(const double* x, std::int64_t n, double limit)
{
    constexpr std::uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFull;
    const std::uint64_t offset = (std::uint64_t{1} << 63) - std::bit_cast<std::uint64_t>(limit);
    std::uint64_t carry = 0;
    for (std::int64_t i = 0; i < n; ++i) carry |= (std::bit_cast<std::uint64_t>(x[i]) & kMagnitude) + offset;
    return (carry >> 63) != 0;
}

} // namespace denoise
