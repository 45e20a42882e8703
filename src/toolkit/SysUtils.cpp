#include "SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

} // namespace

std::string IntToStr(int64_t nValue)
{
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, nValue);
    (void)ec;
    return std::string(buf, end);
}

int StrToInt(const std::string& sText)
{
    std::string s = Trim(sText);
    const char* p = s.data();
    const char* e = p + s.size();
    if (p != e && *p == '+') ++p;              // from_chars takes no plus sign
    int nValue = 0;
    auto [end, ec] = std::from_chars(p, e, nValue);
    if (s.empty() || ec != std::errc() || end != e)
        throw EConvertError("'" + sText + "' is not a valid integer value");
    return nValue;
}

double StrToFloat(const std::string& sText)
{
    std::string s = Trim(sText);
    const char* p = s.data();
    const char* e = p + s.size();
    if (p != e && *p == '+') ++p;
    // Only digits, one point, an exponent: from_chars alone would also take
    // "nan", "inf" and hexadecimal forms.
    bool bDigits = false;
    for (const char* q = p; q != e; ++q) {
        char c = *q;
        if (c >= '0' && c <= '9') bDigits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') { bDigits = false; break; }
    }
    double dValue = 0.0;
    auto [end, ec] = std::from_chars(p, e, dValue, std::chars_format::general);
    if (!bDigits || ec != std::errc() || end != e || !std::isfinite(dValue))
        throw EConvertError("'" + sText + "' is not a valid floating point value");
    return dValue;
}

std::string FloatToStr(double dValue)
{
    if (std::isnan(dValue)) return "NAN";
    if (std::isinf(dValue)) return dValue < 0 ? "-INF" : "INF";
    if (dValue == 0.0) return "0";
    // Above the largest 15-digit value, rounding would give a text beyond
    // the double range that StrToFloat refuses; round toward zero instead.
    constexpr double kLargest15 = 1.79769313486231e308;
    if (std::fabs(dValue) > kLargest15) dValue = std::copysign(kLargest15, dValue);

    // 15 significant digits, then decide the notation from the exponent of
    // the rounded value.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, dValue, std::chars_format::scientific, 14);
    (void)ec;
    std::string sci(buf, end);                  // e.g. "-1.23450000000000e+02"
    size_t ePos = sci.find('e');
    int nExp = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), nExp);
    bool bNeg = sci[0] == '-';
    std::string digits;
    for (size_t i = bNeg ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = bNeg ? "-" : "";
    if (nExp < -4 || nExp >= 15) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + IntToStr(nExp);
    } else if (nExp < 0) {
        out += "0." + std::string(-nExp - 1, '0') + digits;
    } else {
        size_t nInt = static_cast<size_t>(nExp) + 1;
        if (digits.size() <= nInt) {
            out += digits + std::string(nInt - digits.size(), '0');
        } else {
            out += digits.substr(0, nInt) + "." + digits.substr(nInt);
        }
    }
    return out;
}

std::string ChangeFileExt(const std::string& sFileName, const std::string& sExt)
{
    size_t slash = sFileName.find_last_of('/');
    size_t dot = sFileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return sFileName + sExt;
    return sFileName.substr(0, dot) + sExt;
}

int64_t TruncToInt64(double dValue)
{
    if (std::isnan(dValue)) return 0;
    if (dValue >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (dValue <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(dValue);
}

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    // Blocks below 64 MiB come from the heap rather than from their own
    // mapping (which free() would unmap), and up to 256 MiB of free heap top
    // stays mapped.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The heap's first megabytes are touched once now: a command whose
    // blocks land a little higher in its second run than in its first
    // (its set-up frees and allocates in another order) then finds pages
    // already in memory instead of faulting them in.
    constexpr size_t kWarmBytes = size_t{8} << 20;
    const long nPage = sysconf(_SC_PAGESIZE);
    if (auto* p = static_cast<volatile char*>(std::malloc(kWarmBytes))) {
        for (size_t i = 0; i < kWarmBytes; i += nPage > 0 ? static_cast<size_t>(nPage) : 4096) p[i] = 0;
        std::free(const_cast<char*>(p));
    }
#endif
}
