// The text sample reader reads numbers exactly as the C library's "%f"
// does in the C locale: the reference is fscanf itself on the same bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include "TextSamples.h"

namespace {

struct TRecords {
    int nChannels = 0;
    std::vector<float> left, right;
};

// The documented reading through a C stream in the C locale.
TRecords Reference(const std::string& text, int count)
{
    // Reads under a C locale set for this thread only, so the global locale the tests change does
    // not affect the reference.
    TRecords ref;
    locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t old = ::uselocale(c);
    FILE* fp = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char line[256] = {};
    if (fp != nullptr && std::fgets(line, 254, fp) != nullptr) {
        // The channel count comes from a comma in the first line, read up to 253 characters; the
        // stream is then rewound and scanned from the start.
        ref.nChannels = std::strchr(line, ',') ? 2 : 1;
        std::rewind(fp);
        // The loop stops at the count, and n bounds it by the text length.
        for (size_t n = 0; n < text.size() && static_cast<int>(ref.left.size()) < count; ++n) {
            float l = 0.0f, r = 0.0f;
            // got is the number of conversions: fewer than 1 ends the reading, and a two-channel
            // record with one number gets 0 on the right.
            int got = ref.nChannels == 2 ? std::fscanf(fp, "%f,%f", &l, &r) : std::fscanf(fp, "%f", &l);
            if (got < 1) break;
            ref.left.push_back(l);
            if (ref.nChannels == 2) ref.right.push_back(got == 2 ? r : 0.0f);
            if (std::feof(fp)) break;
        }
    }
    if (fp != nullptr) std::fclose(fp);
    ::uselocale(old);
    ::freelocale(c);
    return ref;
}

// Compares the widened float exactly, sign included, so 0 and -0 differ; two NaNs match when their
// signs agree.
bool Same(double d, float f)
{
    if (std::isnan(f)) return std::isnan(d) && std::signbit(d) == std::signbit(f);
    return d == static_cast<double>(f) && std::signbit(d) == std::signbit(f);
}

void ExpectAsTheCLibrary(const std::string& text)
{
    const TRecords ref = Reference(text, 32768);
    // The reader gets the same 32768 limit and the text's length.
    const TTextSamples r = ReadTextSamples(text, 32768, static_cast<int64_t>(text.size()));
    ASSERT_EQ(r.nChannels, ref.nChannels) << text;
    ASSERT_EQ(r.n, static_cast<int>(ref.left.size())) << text;
    for (size_t i = 0; i < ref.left.size(); ++i) {
        EXPECT_TRUE(Same(r.samples[0][i], ref.left[i])) << text << " #" << i << ": " << r.samples[0][i] << " vs " << ref.left[i];
        if (ref.nChannels == 2) {
            EXPECT_TRUE(Same(r.samples[1][i], ref.right[i])) << text << " #" << i << " right";
        }
    }
}

} // namespace

TEST(TextScan, FormsAndStopsAsTheCLibrary)
{
    const char* const texts[] = {
        "0x1p3\n0x.8\n0X1P-2\n", "0x\n1\n", "0x.p1\n", "0xg\n", "inf\n-INFINITY\n+Inf\n", "infx\n2\n",
        "infinit\n2\n", "nan\nNaN(12)\n3\n", "-nan\n", "na\n1\n", "1e\n2\n", "1e+\n2\n", "1.5e-3x\n",
        ".5\n-.5\n", ".\n1\n", "+\n1\n", "- 1\n", "1 ,2\n3,4\n", "1,,2\n3,4\n", "1,x\n5,6\n", "\t\v\f 1\r\n2",
        "1e400\n-1e400\n1e-50\n", "3.4028235e38\n3.4028236e38\n", "1.17549435e-38\n1e-45\n7e-46\n",
        "0.1\n1234.5678\n", "00012\n-0\n", "1.2.3\n", "1e5e5\n", "5\0" "6\n7\n", "1,2\n3\n4,5\n",
        "1\n\n\n2\n", "abc\n", "", "\n", ",\n1,2\n", "0x1.fffffep127\n0x1.ffffffp127\n",
    };
    for (const char* t : texts) ExpectAsTheCLibrary(t);
    // Given a length of 6, the string keeps the NUL and what follows; the literal in the list
    // above ends at the NUL.
    ExpectAsTheCLibrary(std::string("5\0" "6\n7\n", 6));
}

TEST(TextScan, RandomLinesReadAsTheCLibraryUnderACommaLocale)
{
    // Lines made of the characters numbers are made of, and a few others.
    const char alphabet[] = "0123456789+-.eExXpPaAfFiInNtTyY ,\t\r\n()";
    // A fixed seed makes every run test the same 3000 texts.
    std::mt19937 gen(20261216);
    // sizeof alphabet - 2 is the last character's index, leaving out the terminating NUL.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> len(1, 14);
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");   // the reader must not care
    for (int k = 0; k < 3000; ++k) {
        std::string text;
        for (int line = 0; line < 3; ++line) {
            const int n = len(gen);
            for (int i = 0; i < n; ++i) text += alphabet[pick(gen)];
            text += '\n';
        }
        ExpectAsTheCLibrary(text);
        // Stop at the first differing text so one fault does not flood the output.
        if (HasFailure()) break;
    }
    std::setlocale(LC_ALL, saved.c_str());
}
