// The Save command's WAV copy-writer on a fuzzed input file with fuzzed
// start sample, stretch length and output values.
//
// Input: 4 bytes m_nStartSample, 4 bytes m_nLength, 8 bytes the first
// output value and 8 bytes the step between values (both as the bits of a
// double, so NaN and infinities occur), 1 byte flags (bit 0: save as text
// instead), then the input file. The file is loaded with the default
// fields, the values are put in place, and the output goes to a new name.
#include <cstdio>
#include <cstring>

#include "FuzzSupport.h"
#include "SysUtils.h"
#include "WavIo.h"

namespace {

double FromBits(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const auto nStart = static_cast<int32_t>(in.U32());
    const auto nLength = static_cast<int32_t>(in.U32());
    const double dFirst = FromBits(in.U64());
    const double dStep = FromBits(in.U64());
    const bool bText = (in.U8() & 1) != 0;
    const Bytes file = in.Rest();

    TFuzzBench& bench = TFuzzBench::Get();
    const std::string sIn = bench.File("in.wav");
    const std::string sOut = bench.File(bText ? "out.txt" : "out.wav");
    std::remove(sOut.c_str());
    WriteFileBytes(sIn, file);
    TForm1& f = bench.NewForm();
    bench.Platform().openAnswers.push_back(sIn);
    f.Button2Click();

    f.m_nStartSample = nStart;
    f.m_nLength = nLength;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kMaxSamples; ++i) dOutput[c][i] = dFirst + dStep * i;
    const size_t nLinesBefore = f.Memo1->Lines.Lines().size();
    bench.Platform().saveAnswers.push_back(sOut);
    f.Button5Click();

    std::string sRest;
    const bool bWritten = bench.LastLine("書き出した個数 ", sRest) && f.Memo1->Lines.Lines().size() > nLinesBefore;
    const Bytes out = ReadFileBytes(sOut);
    if (!bWritten) {
        FuzzCheck(!FileExists(sOut), "no output without the count line");
    } else if (!bText) {
        const int64_t D = std::stoll(sRest);
        FuzzCheck(static_cast<int64_t>(out.size()) == 46 + D, "output size is 46 + the data bytes reported");
        FuzzCheck(GetLe32(out.data() + 4) == static_cast<int32_t>(38 + D), "RIFF size 38 + D");
        FuzzCheck(GetLe32(out.data() + 42) == static_cast<int32_t>(D), "data size D");
    } else {
        size_t nLines = 0;
        for (unsigned char c : out) nLines += c == '\n';
        FuzzCheck(static_cast<int64_t>(nLines) == std::stoll(sRest), "one line per record");
    }
    FuzzCheck(f.m_nFdIn < 0 && f.m_nFdOut < 0, "files closed");
    FuzzCheck(ReadFileBytes(sIn) == file, "input unchanged");
    std::remove(sOut.c_str());
    return 0;
}
