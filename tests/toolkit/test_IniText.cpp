// The INI text in memory: parsed from bytes, read, changed and written
// back with every other line kept.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "IniFiles.h"

TEST(IniText, LineEndsAndByteOrderMark)
{
    struct Case {
        const char* what;
        std::string text;
        std::string written;   // after setting MISC/B=9
    };
    const Case cases[] = {
        {"CR LF", "[MISC]\r\nA=1\r\nB=2\r\n", "[MISC]\r\nA=1\r\nB=9\r\n"},
        {"LF", "[MISC]\nA=1\nB=2\n", "[MISC]\r\nA=1\r\nB=9\r\n"},
        {"CR", "[MISC]\rA=1\rB=2\r", "[MISC]\r\nA=1\r\nB=9\r\n"},
        {"mixed, no last end", "[MISC]\rA=1\nB=2", "[MISC]\r\nA=1\r\nB=9\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[MISC]\nA=1\nB=2\n", "\xEF\xBB\xBF[MISC]\r\nA=1\r\nB=9\r\n"},
        {"empty lines kept", "[MISC]\n\nA=1\n\nB=2\n\n", "[MISC]\r\n\r\nA=1\r\n\r\nB=9\r\n\r\n"},
    };
    for (const auto& c : cases) {
        TIniText ini(c.text);
        EXPECT_EQ(ini.Get("misc", "a"), "1") << c.what;
        EXPECT_EQ(ini.Get("MISC", "B"), "2") << c.what;
        ini.Set("MISC", "B", "9");
        EXPECT_EQ(ini.Get("MISC", "B"), "9") << c.what;
        EXPECT_EQ(ini.Text(), c.written) << c.what;
    }
}

TEST(IniText, NewKeysGoAfterTheFirstSectionsLastLine)
{
    TIniText ini("; c\n[OTHER]\nK=o\n[misc]\nA=1\n\n[X]\nK=x\n[MISC]\nK=second\n");
    EXPECT_EQ(ini.Get("MISC", "K"), "second");   // the first match in any MISC section
    ini.Set("MISC", "K", "new");
    ini.Set("MISC", "L", "2");
    ini.Set("NONE", "Z", "3");
    EXPECT_EQ(ini.Text(), "; c\r\n[OTHER]\r\nK=o\r\n[misc]\r\nA=1\r\nK=new\r\nL=2\r\n\r\n[X]\r\nK=x\r\n[MISC]\r\nK=second\r\n"
                          "[NONE]\r\nZ=3\r\n");
    const TIniText back(ini.Text());
    EXPECT_EQ(back.Get("MISC", "K"), "new");
    EXPECT_EQ(back.Get("X", "K"), "x");
    EXPECT_EQ(back.Get("none", "z"), "3");
    EXPECT_EQ(TIniText("").Text(), "");
}

// Case is folded for ASCII letters only, in every locale: a Latin-1 locale
// would otherwise make "[\xC4]" (A with diaeresis) the same section as
// "[\xE4]" there and a different one elsewhere.
TEST(IniText, CaseFoldingDoesNotDependOnTheLocale)
{
    const char* const locales[] = {"C", "de_DE", "de_DE.UTF-8"};
    for (const char* name : locales) {
        const std::string old = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, name) == nullptr) continue;   // not installed
        const TIniText ini("[\xC4]\nK\xC4=1\n[MISC]\nA=2\n");
        EXPECT_EQ(ini.Get("\xC4", "K\xC4"), "1") << name;
        EXPECT_EQ(ini.Get("\xE4", "K\xC4"), std::nullopt) << name;
        EXPECT_EQ(ini.Get("\xC4", "k\xE4"), std::nullopt) << name;
        EXPECT_EQ(ini.Get("misc", "a"), "2") << name;
        std::setlocale(LC_ALL, old.c_str());
    }
}
