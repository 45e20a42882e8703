// The Load command on a fuzzed WAV file.
//
// Input: 2 bytes count (Edit1 = value - 100), 1 byte start-time choice
// (Edit12), 1 byte flags (bit 0: left channel box), then the file.
#include <iterator>

#include "FuzzSupport.h"
#include "SysUtils.h"

namespace {

const char* const kStartTimes[] = {"0", "0.0001", "0.01", "0.5", "1", "3", "-1", "1e9", "1e300", "2147483648", "x"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const int nCountText = static_cast<int>(in.U16()) - 100;
    const char* sStart = kStartTimes[in.U8() % std::size(kStartTimes)];
    const uint8_t flags = in.U8();
    const Bytes file = in.Rest();

    TFuzzBench& bench = TFuzzBench::Get();
    const std::string sPath = bench.File("in.wav");
    WriteFileBytes(sPath, file);
    TForm1& f = bench.NewForm();
    f.Edit1->SetText(IntToStr(nCountText));
    f.Edit12->SetText(sStart);
    f.CheckBox3->SetChecked((flags & 1) != 0);
    bench.Platform().openAnswers.push_back(sPath);
    try {
        f.Button2Click();
    } catch (const EConvertError&) {
        // A start time that is no number stops the command, as documented.
        return 0;
    }

    std::string sRest;
    if (bench.LastLine("読み出した個数 ", sRest)) {
        const int n = StrToInt(sRest);
        FuzzCheck(n >= 0 && n <= f.m_nCount, "frames read within the count");
        for (int i = n; i < kMaxSamples; ++i)
            FuzzCheck(dInput[0][i] == 0.0 && dInput[1][i] == 0.0, "arrays beyond the frames read stay zero");
    }
    FuzzCheck(f.m_dMin <= 0.0 && f.m_dMax >= 0.0, "range starts at zero");
    FuzzCheck(f.m_nFdIn < 0, "input closed");
    FuzzCheck(ReadFileBytes(sPath) == file, "input unchanged");
    return 0;
}
