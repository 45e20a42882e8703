// The settings file: TIniFile reads of a fuzzed INI file, the window built
// from it, and a close that writes it back.
//
// Input: the whole INI file. Properties: the window starts, the close goes
// through (what was read can be written), and a second window built from
// the written file shows the same controls.
#include <cmath>
#include <cstdio>

#include "FuzzSupport.h"
#include "IniFiles.h"
#include "SysUtils.h"

namespace {

struct TSnapshot {
    std::vector<std::string> texts;
    bool level4, level5, ri, daubechies;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Take(TForm1& f)
{
    TSnapshot s;
    for (TEdit* e : {f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit5, f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10,
                     f.Edit11, f.Edit12, f.Edit13})
        s.texts.push_back(e->Text());
    s.level4 = f.CheckBox1->Checked();
    s.level5 = f.CheckBox2->Checked();
    s.ri = f.RadioButton1->Checked();
    s.daubechies = f.RadioButton2->Checked();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TFuzzBench& bench = TFuzzBench::Get();
    const std::string sIni = bench.File("WaveletWorkbench.INI");
    WriteFileBytes(sIni, Bytes(pData, pData + nSize));

    TIniFile ini(sIni);
    for (const char* section : {"MISC", "misc", "", " MISC ", "["})
        for (const char* key : {"KOSUU", "bairitu", "", "=", ";", "MODE"}) {
            (void)ini.ReadString(section, key, "d");
            (void)ini.ReadInteger(section, key, 7);
            const double d = ini.ReadFloat(section, key, 0.5);
            FuzzCheck(std::isfinite(d), "a real read is finite");
        }

    TSnapshot first = Take(bench.NewForm());
    bench.Form().Button1Click();
    FuzzCheck(bench.Platform().exceptions.empty(), "close raises nothing");
    FuzzCheck(bench.Platform().closed, "the window closes");
    TSnapshot second = Take(bench.NewForm());
    FuzzCheck(first == second, "the written settings read back the same");
    std::remove(sIni.c_str());
    return 0;
}
