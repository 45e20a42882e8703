// The Load command on a fuzzed text sample file.
//
// Input: 2 bytes count (Edit1 = value - 100), 1 byte flags (bit 0: the
// name ends in ".TXT" rather than ".txt"), then the file.
#include "FuzzSupport.h"
#include "SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const int nCountText = static_cast<int>(in.U16()) - 100;
    const uint8_t flags = in.U8();
    const Bytes file = in.Rest();

    TFuzzBench& bench = TFuzzBench::Get();
    const std::string sPath = bench.File((flags & 1) != 0 ? "in.TXT" : "in.txt");
    WriteFileBytes(sPath, file);
    TForm1& f = bench.NewForm();
    f.Edit1->SetText(IntToStr(nCountText));
    bench.Platform().openAnswers.push_back(sPath);
    f.Button2Click();

    std::string sRest;
    FuzzCheck(bench.LastLine("読み出した個数 ", sRest), "count line logged");
    const int n = StrToInt(sRest);
    FuzzCheck(n >= 0 && n <= f.m_nCount, "records read within the count");
    FuzzCheck(f.m_nChannels == 1 || f.m_nChannels == 2, "one or two columns");
    for (int i = n; i < kMaxSamples; ++i)
        FuzzCheck(dInput[0][i] == 0.0 && dInput[1][i] == 0.0, "arrays beyond the records read stay zero");
    FuzzCheck(f.m_fpText == nullptr, "stream closed");
    FuzzCheck(ReadFileBytes(sPath) == file, "input unchanged");
    std::remove(sPath.c_str());
    return 0;
}
