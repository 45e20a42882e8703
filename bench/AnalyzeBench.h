#pragma once
// Shared by the Analyze benchmarks: a stereo 16-bit WAV file of 32768 frames
// to load, the fields of the measured run, and the page faults of a stretch.
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "Main1.h"
#include "TestFiles.h"

namespace analyze_bench {

constexpr int kFrames = 32768;

// Writes the file into the folder and returns its name.
inline std::string WriteStereoWav(const TempDir& dir)
{
    WavSpec wav;
    wav.channels = 2;
    wav.samples = NoiseSamples(2 * static_cast<size_t>(kFrames), 3);
    const std::string sPath = dir.File("stereo.wav");
    WriteFileBytes(sPath, BuildWav(wav));
    return sPath;
}

// All 32768 frames shown (two curves of 32767 segments), stereo 2^14
// analysed at J = 7 with the chosen engine.
inline void SetFields(TForm1& form, bool bDaubechies)
{
    form.Edit1->SetText(std::to_string(kFrames));
    form.Edit4->SetText("7");
    form.Edit5->SetText("14");
    (bDaubechies ? form.RadioButton2 : form.RadioButton1)->SetChecked(true);
}

inline std::int64_t MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace analyze_bench
