#pragma once
// Numbers and name lists in messages, the same in every locale.
#include <charconv>
#include <cstdint>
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

// "a, b, c"
inline std::string joinNames(const std::vector<std::string>& names)
{
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

} // namespace denoise
