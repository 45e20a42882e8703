// The recording window's settings in the INI file: their own section, the
// rest of the file as it was, numbers with a point in every locale, and a
// failed write reported.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "IniSettingsStore.h"
#include "TestFiles.h"

using namespace recording;

TEST(RecordingSettings, OwnSectionRoundTripsAndLeavesMiscAsItWas)
{
    // Numbers are written with a point whatever the locale.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TempDir dir;
    const std::string ini = dir.File("WaveletWorkbench.INI");
    // As the main window writes it (the INI layer writes CRLF lines).
    const std::string misc = "[MISC]\r\nKOSUU=2500\r\nBAIRITU=0.05\r\nMODE=2\r\n";
    WriteFileText(ini, misc);

    const RecordingSettings defaults = ReadRecordingSettingsFile(ini);
    EXPECT_EQ(defaults.wavelet, "ri-spline");
    EXPECT_EQ(defaults.rule, "sure");

    RecordingSettings s;
    s.wavelet = "db3";
    s.levels = 5;
    s.blockPow = 14;
    s.rule = "fixed";
    s.factor = 0.75;
    s.fixedFactor[4] = 2.5;
    s.fixedOn[5] = false;
    s.reference = 1000.5;
    s.globalNoise = true;
    std::string error;
    ASSERT_TRUE(WriteRecordingSettingsFile(ini, s, error)) << error;

    const Bytes bytes = ReadFileBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, misc.size()), misc);
    EXPECT_NE(text.find("FACTOR=0.75"), std::string::npos) << text;

    const RecordingSettings r = ReadRecordingSettingsFile(ini);
    EXPECT_EQ(r.wavelet, "db3");
    EXPECT_EQ(r.levels, 5);
    EXPECT_EQ(r.blockPow, 14);
    EXPECT_EQ(r.rule, "fixed");
    EXPECT_EQ(r.factor, 0.75);
    EXPECT_EQ(r.fixedFactor[4], 2.5);
    EXPECT_FALSE(r.fixedOn[5]);
    EXPECT_TRUE(r.fixedOn[4]);
    EXPECT_EQ(r.reference, 1000.5);
    EXPECT_TRUE(r.globalNoise);
    std::setlocale(LC_ALL, oldLocale.c_str());
}

TEST(RecordingSettings, AFileThatCannotBeWrittenIsReportedByName)
{
    TempDir dir;
    // A folder where the file should be: the INI layer refuses it.
    const std::string ini = dir.File("WaveletWorkbench.INI");
    std::filesystem::create_directory(ini);
    std::string error;
    EXPECT_FALSE(WriteRecordingSettingsFile(ini, RecordingSettings{}, error));
    EXPECT_NE(error.find("WaveletWorkbench.INI"), std::string::npos) << error;
}
