#pragma once
// Conversions between numbers and text, and the toolkit's exceptions.
//
// Every conversion here is independent of the process locale: a desktop set
// to a language that writes "0,5" still reads and writes "0.5".
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Base of the toolkit's own errors; the message is shown to the user as is.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& sMessage) : std::runtime_error(sMessage) {}
    std::string Message() const { return what(); }
};

// Ends a handler quietly: the user chose to stop, nothing is shown.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// A text that is not a valid number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

std::string IntToStr(int64_t nValue);

// Decimal integer with optional sign and surrounding blanks, range of int32;
// anything else throws EConvertError naming the text.
int StrToInt(const std::string& sText);

// Decimal real (sign, point, exponent) with surrounding blanks; NaN and
// infinity texts and values beyond the double range throw EConvertError.
double StrToFloat(const std::string& sText);

// General format with up to 15 significant digits, no trailing zeros, no
// decimal point for integral values; scientific ("1.5E-5", "1E20") below
// 1e-4 or at 1e15 and above; "NAN", "INF", "-INF" for the non-finite values.
// Magnitudes above 1.79769313486231E308 give that text, so that every finite
// value's text converts back.
std::string FloatToStr(double dValue);

// Replaces the extension of the file name (the part from the last dot after
// the last slash) by sExt, or appends sExt when the name has none.
std::string ChangeFileExt(const std::string& sFileName, const std::string& sExt);

// Real to integer, truncated toward zero, saturated to the target range; NaN
// gives 0. Used wherever a computed real becomes an integer.
// (Inline: the view converts every sample it draws.)
inline int32_t TruncToInt32(double dValue)
{
    if (std::isnan(dValue)) return 0;
    if (dValue >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (dValue <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(dValue);
}
int64_t TruncToInt64(double dValue);

// Makes the allocator keep the memory the program frees for its next
// allocations instead of handing it back to the system: the Analyze command
// frees and allocates the same large blocks on every run, and pages fresh
// from the system would fault again each time. Call once at start-up.
void KeepFreedMemory();
