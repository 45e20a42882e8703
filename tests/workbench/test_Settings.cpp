// The settings file: read into the controls at start-up, written at close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "IniFiles.h"
#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// A workbench whose settings file holds sText before it starts.
struct Seeded : TWorkbench {
    // sText is written before the form is built, so the form reads it at start-up; an empty sText
    // writes no file, which stages a first run.
    explicit Seeded(const std::string& sText)
        : TWorkbench([&](TWorkbench& wb) {
              if (!sText.empty()) WriteFileText(wb.exeDir.File("WaveletWorkbench.INI"), sText);
          })
    {
    }
    // Initialized after the base class, so exeDir already names the workbench's executable folder.
    std::string iniPath = exeDir.File("WaveletWorkbench.INI");
    // Returns the raw bytes, so tests can check CRLF line ends and key order exactly.
    std::string Ini() const
    {
        Bytes b = ReadFileBytes(iniPath);
        return std::string(b.begin(), b.end());
    }
};

} // namespace

TEST(Settings, FirstRunUsesTheDefaultsAndCloseWritesAllSixteenKeys)
{
    Seeded s("");
    TForm1& f = *s.form;
    EXPECT_EQ(f.Edit1->Text(), "2500");
    EXPECT_EQ(f.Edit2->Text(), "0.05");
    EXPECT_EQ(f.Edit3->Text(), "-50");
    EXPECT_EQ(f.Edit11->Text(), "32768");
    EXPECT_EQ(f.Edit12->Text(), "0");
    EXPECT_TRUE(f.CheckBox1->Checked());
    EXPECT_TRUE(f.CheckBox2->Checked());
    EXPECT_TRUE(f.RadioButton1->Checked());
    f.Button1Click();
    EXPECT_TRUE(s.platform.closed);
    // Keys are written under [MISC] in this fixed order with CRLF ends; KOSUU, BAIRITU, OFFSET,
    // KIZYUNCHI and STARTTIME carry the texts of Edit1, Edit2, Edit3, Edit11 and Edit12 checked
    // above.
    EXPECT_EQ(s.Ini(),
              "[MISC]\r\nKOSUU=2500\r\nBAIRITU=0.05\r\nOFFSET=-50\r\nLEVEL=7\r\n2NLEGNTH=11\r\n"
              "THESHOLD1=0.1\r\nTHESHOLD2=0.1\r\nTHESHOLD3=0.1\r\nTHESHOLD4=1.1\r\nTHESHOLD5=1.1\r\n"
              "KIZYUNCHI=32768\r\nSTARTTIME=0\r\nOVERLAP=128\r\nTHESHOLD4_ON=1\r\nTHESHOLD5_ON=1\r\nMODE=1\r\n");
}

TEST(Settings, ReadingRules)
{
    // daubechies is the expected state of RadioButton2, level4 that of CheckBox1.
    struct Case { const char* text; bool daubechies; bool level4; const char* edit2; const char* edit1; };
    // Section and key names match regardless of case and spaces around = are ignored; MODE=2 alone
    // selects RadioButton2, while 3 or a non-number leaves RadioButton1; THESHOLD4_ON=2 clears
    // CheckBox1; BAIRITU=0.050 shows as 0.05; KOSUU of 12.5 or empty keeps 2500, and [OTHER] is
    // not read; 1e-6 shows as 1E-6.
    const Case cases[] = {
        {"[MISC]\nMODE=2\n", true, true, "0.05", "2500"},
        {"[misc]\nmode = 2\n", true, true, "0.05", "2500"},
        {"[MISC]\nMODE=3\n", false, true, "0.05", "2500"},
        {"[MISC]\nMODE=abc\n", false, true, "0.05", "2500"},
        {"[MISC]\nTHESHOLD4_ON=2\n", false, false, "0.05", "2500"},
        {"[MISC]\nBAIRITU=0.050\nKOSUU=12.5\n", false, true, "0.05", "2500"},
        {"[OTHER]\nKOSUU=7\n[MISC]\nKOSUU=\n", false, true, "0.05", "2500"},
        {"[MISC]\nKOSUU=300\nBAIRITU=1e-6\n", false, true, "1E-6", "300"},
    };
    for (const auto& c : cases) {
        Seeded s(c.text);
        EXPECT_EQ(s.form->RadioButton2->Checked(), c.daubechies) << c.text;
        EXPECT_EQ(s.form->RadioButton1->Checked(), !c.daubechies) << c.text;
        EXPECT_EQ(s.form->CheckBox1->Checked(), c.level4) << c.text;
        EXPECT_EQ(s.form->Edit2->Text(), c.edit2) << c.text;
        EXPECT_EQ(s.form->Edit1->Text(), c.edit1) << c.text;
    }
}

TEST(Settings, ExtremeValuesSurviveACloseAndTheNextStart)
{
    // Found by fuzzing: the largest double was shown as 1.79769313486232E308,
    // a text beyond the double range, so every close failed.
    TempDir exeDir;
    WriteFileText(exeDir.File("WaveletWorkbench.INI"),
                  "[MISC]\nBAIRITU=1.7976931348623157e308\nTHESHOLD1=-1.7976931348623157e308\n"
                  "KIZYUNCHI=4.9e-324\nKOSUU=2147483647\nOFFSET=-2147483648\n");
    // The platform and application are built by hand so both runs point exeName into the same
    // exeDir and read the file the previous close wrote.
    TScriptedPlatform platform;
    TApplication app{platform};
    platform.exeName = exeDir.File("WaveletWorkbench");
    std::vector<std::string> shown;
    for (int run = 0; run < 2; ++run) {
        TForm1 form;
        std::vector<std::string> texts = {form.Edit2->Text(), form.Edit6->Text(), form.Edit11->Text(),
                                          form.Edit1->Text(), form.Edit3->Text()};
        // The largest double is shown with 15 significant digits, a value just below it, so the
        // text reads back within the double range.
        EXPECT_EQ(texts[0], "1.79769313486231E308");
        EXPECT_EQ(texts[1], "-1.79769313486231E308");
        EXPECT_EQ(texts[3], "2147483647");
        EXPECT_EQ(texts[4], "-2147483648");
        if (run == 1) {
            // The second start must show exactly what the first did: the values survive a write
            // and a read unchanged.
            EXPECT_EQ(texts, shown);
        }
        shown = texts;
        // closed is reset so each run's close is checked on its own.
        platform.closed = false;
        form.Button1Click();
        EXPECT_TRUE(platform.closed) << run;
        EXPECT_TRUE(platform.exceptions.empty()) << run;
    }
}

TEST(Settings, WritingUpdatesKeysInPlaceAndKeepsTheRest)
{
    // A comment line, another section with the same key name and an unknown MISC key must all
    // survive the rewrite.
    Seeded s("; comment\n[OTHER]\nKOSUU=7\n[MISC]\nBAIRITU=0.050\nMODE=2\nEXTRA=x\n");
    s.form->Button1Click();
    TIniFile ini(s.iniPath);
    EXPECT_EQ(ini.ReadString("OTHER", "KOSUU", ""), "7");
    EXPECT_EQ(ini.ReadString("MISC", "EXTRA", ""), "x");
    EXPECT_EQ(ini.ReadString("MISC", "BAIRITU", ""), "0.05");
    EXPECT_EQ(ini.ReadString("MISC", "MODE", ""), "2");
    // rfind at position 0 tests that the file starts with this prefix: the original lines in their
    // order, now with CRLF ends and BAIRITU normalized.
    EXPECT_EQ(s.Ini().rfind("; comment\r\n[OTHER]\r\nKOSUU=7\r\n[MISC]\r\nBAIRITU=0.05\r\n", 0), 0u);
}

TEST(Settings, AutoScaledValuesAreSavedAtClose)
{
    Seeded s("");
    TempDir dir;
    WriteFileText(dir.File("x.txt"), "0\n1000\n3000\n");
    s.platform.openAnswers.push_back(dir.File("x.txt"));
    // Button2Click loads the queued x.txt and, as the assertion requires, changes Edit2 from its
    // default.
    s.form->Button2Click();
    std::string edit2 = s.form->Edit2->Text();
    ASSERT_NE(edit2, "0.05");
    s.form->Button1Click();
    TIniFile ini(s.iniPath);
    // BAIRITU is saved in the normalized text FloatToStr gives for Edit2's value.
    EXPECT_EQ(ini.ReadString("MISC", "BAIRITU", ""), FloatToStr(StrToFloat(edit2)));
    EXPECT_EQ(ini.ReadString("MISC", "OFFSET", ""), s.form->Edit3->Text());
}

TEST(Settings, BadFieldAsksAndWritesNothing)
{
    Seeded s("");
    s.form->Edit3->SetText("-5.5");
    s.form->Button1Click();   // answered No: the window stays
    EXPECT_FALSE(s.platform.closed);
    EXPECT_TRUE(s.platform.exceptions.empty());
    // The second box holds the error; it names the field and asks Yes or No.
    ASSERT_EQ(s.platform.messageBoxes.size(), 2u);
    EXPECT_NE(s.platform.messageBoxes[1].text.find("表示オフセット: '-5.5' is not a valid integer"), std::string::npos);
    EXPECT_EQ(s.platform.messageBoxes[1].flags, MB_YESNO);
    // A refused close writes no settings file.
    EXPECT_FALSE(FileExists(s.iniPath));
    // The window stays usable, and a second close goes through.
    s.form->Edit3->SetText("-5");
    s.form->Button1Click();
    EXPECT_TRUE(s.platform.closed);
}

TEST(Settings, UnwritableFolderUsesTheConfigurationFolder)
{
    TempDir home;
    // XDG_CONFIG_HOME is pointed at a temporary folder and restored only after the inner scope
    // ends, so the form and application are gone first.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    {
        TempDir exeDir;
        TScriptedPlatform platform;
        TApplication app{platform};
        // The executable's folder cannot take a file: it does not exist.
        platform.exeName = exeDir.File("gone/WaveletWorkbench");
        TForm1 form;
        form.Edit1->SetText("321");
        form.Button1Click();
        EXPECT_TRUE(platform.closed);
        // The fallback is a folder named after the program under XDG_CONFIG_HOME.
        TIniFile ini(home.File("WaveletWorkbench/WaveletWorkbench.INI"));
        EXPECT_EQ(ini.ReadInteger("MISC", "KOSUU", 0), 321);
    }
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Settings, FileThatCannotBeWrittenIsAnErrorNamingIt)
{
    Seeded s("");
    // A folder in the file's place: it exists, so it is chosen, and writing fails.
    std::filesystem::create_directory(s.iniPath);
    // Writing over a folder fails, so the close is refused and the error box names the path.
    s.form->Button1Click();
    EXPECT_FALSE(s.platform.closed);
    ASSERT_EQ(s.platform.messageBoxes.size(), 2u);
    EXPECT_NE(s.platform.messageBoxes[1].text.find(s.iniPath), std::string::npos);
}
