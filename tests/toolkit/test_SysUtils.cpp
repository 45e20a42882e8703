/*
 * Pins the toolkit's conversions: FloatToStr's fifteen-digit general format with E exponents and
 * NAN/INF names, strict decimal parsing that throws EConvertError, independence from a comma
 * locale, saturating truncation and file-extension replacement.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "SysUtils.h"

TEST(FloatToStr, GeneralFormatWithFifteenDigits)
{
    struct Case { double value; const char* text; };
    // 0.0001 stays fixed while 0.00001 becomes 1E-5; fifteen nines fit, but 1e15 needs an
    // exponent.
    const Case cases[] = {
        {0.0, "0"}, {0.05, "0.05"}, {32768.0, "32768"}, {-50.0, "-50"}, {3276.8, "3276.8"},
        {0.1 + 0.2, "0.3"}, {1.0 / 3.0, "0.333333333333333"}, {-2.5, "-2.5"},
        {static_cast<double>(189.0f / 65535.0f), "0.00288395513780415"},
        {static_cast<double>(static_cast<float>(189.0 / 65535.0)), "0.00288395513780415"},
        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-6, "1.5E-6"},
        {999999999999999.0, "999999999999999"}, {1e15, "1E15"}, {-1.25e20, "-1.25E20"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        // The largest doubles would round to 1.79769313486232E308, beyond the range.
        {std::numeric_limits<double>::max(), "1.79769313486231E308"},
        {-std::numeric_limits<double>::max(), "-1.79769313486231E308"},
        {1.79769313486231e308, "1.79769313486231E308"},
        {1.79769313486230e308, "1.7976931348623E308"},
    };
    // The float quotient and the double quotient rounded to float are the same float, so both
    // print as the same fifteen digits of its widened value.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(StrToFloat, AcceptsDecimalNumbersOnly)
{
    EXPECT_DOUBLE_EQ(StrToFloat("0.05"), 0.05);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1.5e3 "), -1500.0);
    EXPECT_DOUBLE_EQ(StrToFloat("+2"), 2.0);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    // Besides malformed text, the special names, hex, a comma and an out-of-range 1e999 are all
    // refused.
    for (const char* bad : {"", " ", "abc", "1,5", "nan", "inf", "1e999", "0x10", "1.2.3", "--1", "1 2"})
        EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
}

TEST(StrToInt, AcceptsInt32DecimalsOnly)
{
    EXPECT_EQ(StrToInt("2500"), 2500);
    EXPECT_EQ(StrToInt(" -50"), -50);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // 2147483648 is one past the int32 range, so it throws rather than wrapping.
    for (const char* bad : {"", "1.5", "12a", "2147483648", "x", "1e3"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the rejected text in single quotes.
        EXPECT_NE(std::string(e.what()).find("'12a'"), std::string::npos);
    }
}

TEST(Conversions, IgnoreACommaLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // setlocale's returned text may be overwritten by the next call, so it is copied before the
    // switch.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma locale installed";
    EXPECT_EQ(FloatToStr(0.05), "0.05");
    EXPECT_DOUBLE_EQ(StrToFloat("0.5"), 0.5);
    EXPECT_THROW(StrToFloat("0,5"), EConvertError);
    // The checks above are non-fatal, so this restore runs even when one fails.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TruncToInt, SaturatesAndMapsNaNToZero)
{
    // Out-of-range values clamp to the type's ends, infinities included, and NaN becomes 0.
    EXPECT_EQ(TruncToInt32(1.9), 1);
    EXPECT_EQ(TruncToInt32(-1.9), -1);
    EXPECT_EQ(TruncToInt32(1e20), 2147483647);
    EXPECT_EQ(TruncToInt32(-1e20), -2147483647 - 1);
    EXPECT_EQ(TruncToInt32(std::nan("")), 0);
    EXPECT_EQ(TruncToInt32(INFINITY), 2147483647);
    EXPECT_EQ(TruncToInt64(-INFINITY), std::numeric_limits<int64_t>::min());
}

TEST(ChangeFileExt, ReplacesOrAppendsTheExtension)
{
    EXPECT_EQ(ChangeFileExt("/opt/wb/WaveletWorkbench", ".INI"), "/opt/wb/WaveletWorkbench.INI");
    // Only the last extension is replaced; with none, as in /opt/w.b/prog, it is appended.
    EXPECT_EQ(ChangeFileExt("/opt/wb/prog.exe", ".INI"), "/opt/wb/prog.INI");
    EXPECT_EQ(ChangeFileExt("/opt/w.b/prog", ".INI"), "/opt/w.b/prog.INI");
}
