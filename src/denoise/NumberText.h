#pragma once
// Numbers and name lists in messages, the same in every locale.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace denoise {

// Shortest text that reads back as the same double ("nan", "inf" as
// std::to_chars spells them).
inline std::string numberText(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
inline std::string numberText(std::int64_t v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
inline std::string numberText(int v) { return numberText(std::int64_t{v}); }

// Fixed-point text with `digits` after the point; none for NaN, infinities
// and numbers too long to print, whose text each caller chooses.
inline std::optional<std::string> fixedDigits(double v, int digits)
{
    if (!std::isfinite(v)) return std::nullopt;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    if (r.ec != std::errc()) return std::nullopt;
    return std::string(buf, r.ptr);
}

// "a, b, c"
inline std::string joinNames(const std::vector<std::string>& names)
{
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

} // namespace denoise
