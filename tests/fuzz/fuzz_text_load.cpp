// The text sample reader on fuzzed text, checked against the C library.
//
// Input: 2 bytes count (as Edit1, value - 100, clamped to 3..32768), 1 byte
// unused, then the text. The reference reads the same bytes through a C
// stream in the C locale the documented way: the first line (fgets of 253
// characters) decides the columns, then records of "%f" or "%f,%f" into
// floats until one fails, the count is reached or the stream ends. The
// reader must store the same records, bit for bit, and log the same count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TextSamples.h"

namespace {

struct TReference {
    bool bOk = false;
    int nChannels = 0;
    std::vector<float> left, right;
};

TReference ReadWithTheCLibrary(const char* p, size_t n, int count)
{
    TReference ref;
    if (n == 0) return ref;
    FILE* fp = ::fmemopen(const_cast<char*>(p), n, "r");
    FuzzCheck(fp != nullptr, "fmemopen");
    char line[256];
    std::memset(line, 0, sizeof line);
    if (std::fgets(line, 254, fp) == nullptr) {
        std::fclose(fp);
        return ref;
    }
    ref.bOk = true;
    ref.nChannels = std::strchr(line, ',') != nullptr ? 2 : 1;
    std::rewind(fp);
    for (size_t nTries = 0; nTries < n && static_cast<int>(ref.left.size()) < count; ++nTries) {
        float fLeft = 0.0f, fRight = 0.0f;
        const int nGot = ref.nChannels == 2 ? std::fscanf(fp, "%f,%f", &fLeft, &fRight) : std::fscanf(fp, "%f", &fLeft);
        if (nGot < 1) break;
        ref.left.push_back(fLeft);
        if (ref.nChannels == 2) ref.right.push_back(nGot == 2 ? fRight : 0.0f);
        if (std::feof(fp)) break;
    }
    std::fclose(fp);
    return ref;
}

bool Same(double d, float f)
{
    return std::isnan(f) ? (std::isnan(d) && std::signbit(d) == std::signbit(f))
                         : (d == static_cast<double>(f) && std::signbit(d) == std::signbit(f));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const int count = std::clamp(static_cast<int>(in.U16()) - 100, 3, 32768);
    in.U8();
    const char* p = reinterpret_cast<const char*>(in.RestData());
    const size_t n = in.RestSize();

    const TTextSamples r = ReadTextSamples(std::string_view(p, n), count, static_cast<int64_t>(n));
    const TReference ref = ReadWithTheCLibrary(p, n, count);

    FuzzCheck(r.bOk == ref.bOk, "a first line exactly when the C library finds one");
    FuzzCheck(r.nChannels == ref.nChannels, "columns as the first line says");
    FuzzCheck(r.n == static_cast<int>(ref.left.size()), "records as the C library reads them");
    FuzzCheck(r.samples[0].size() == ref.left.size() && r.samples[1].size() == ref.right.size(), "arrays sized");
    double dMin = 0.0, dMax = 0.0;
    for (size_t i = 0; i < ref.left.size(); ++i) {
        FuzzCheck(Same(r.samples[0][i], ref.left[i]), "left value as %f reads it");
        if (ref.nChannels == 2) FuzzCheck(Same(r.samples[1][i], ref.right[i]), "right value as %f reads it");
    }
    // The range the view scales to: finite values only.
    for (const auto& ch : r.samples)
        for (double d : ch) {
            if (!std::isfinite(d)) continue;
            if (d > dMax) dMax = d; else if (d < dMin) dMin = d;
        }
    FuzzCheck(r.dMin == dMin && r.dMax == dMax, "range of the finite records");
    FuzzCheck(!r.log.empty() && r.log.front() == "読み出した個数 " + std::to_string(r.n), "count line");
    return 0;
}
