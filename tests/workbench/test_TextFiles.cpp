// Text sample files: the reader's column and number rules, the writer's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

class TextTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    // Each call rewrites in.txt and loads it again, so one test can load several texts in turn.
    void Load(const std::string& sText)
    {
        WriteFileText(dir.File("in.txt"), sText);
        wb.Load(dir.File("in.txt"));
    }
    // Index of the line in the log, or -1.
    long Find(const std::string& sLine) const
    {
        const auto& l = wb.LogLines();
        auto it = std::find(l.begin(), l.end(), sLine);
        return it == l.end() ? -1 : it - l.begin();
    }
};

} // namespace

TEST_F(TextTest, ThreeLinesWithAndWithoutAFinalLineEnd)
{
    // Each text holds the values 1, 2 and 3: a final line end is optional, and a leading space,
    // CRLF ends and a blank line do not change the count.
    for (const char* text : {"1\n2\n3\n", "1\n2\n3", " 1\r\n2\r\n\r\n3\r\n"}) {
        Load(text);
        EXPECT_TRUE(wb.Logged("読み出した個数 3")) << text;
        EXPECT_EQ(f.m_nChannels, 1);
        EXPECT_EQ(dInput[0][0], 1.0);
        EXPECT_EQ(dInput[0][2], 3.0);
        // The slot after the last value reads 0.
        EXPECT_EQ(dInput[0][3], 0.0);
    }
}

TEST_F(TextTest, CommaInTheFirstLineMeansTwoChannels)
{
    Load("0.5,-0.25\n2\n3,4\n");
    EXPECT_EQ(f.m_nChannels, 2);
    ASSERT_TRUE(wb.Logged("読み出した個数 3"));
    // The channel count is logged on the line right after the read count.
    EXPECT_EQ(Find("channel数は2です。"), Find("読み出した個数 3") + 1);
    EXPECT_EQ(dInput[0][0], 0.5);
    EXPECT_EQ(dInput[1][0], -0.25);
    EXPECT_EQ(dInput[0][1], 2.0);
    EXPECT_EQ(dInput[1][1], 0.0);   // short record
    EXPECT_EQ(dInput[1][2], 4.0);
    // The minimum and maximum span both channels.
    EXPECT_EQ(f.m_dMin, -0.25);
    EXPECT_EQ(f.m_dMax, 4.0);
}

TEST_F(TextTest, NumbersPassThroughSinglePrecision)
{
    Load("0.1\n1234.5678\n-1e3\n+2.5E-1\n");
    // 0.1 comes back as the double of the float nearest 0.1, so text numbers are read in single
    // precision.
    EXPECT_EQ(dInput[0][0], 0.10000000149011612);
    EXPECT_EQ(dInput[0][1], static_cast<double>(1234.5678f));
    EXPECT_EQ(dInput[0][2], -1000.0);
    EXPECT_EQ(dInput[0][3], 0.25);
}

TEST_F(TextTest, ReadingStopsAtTextAndAtTheCount)
{
    Load("1\n2\nabc\n4\n");
    EXPECT_TRUE(wb.Logged("読み出した個数 2"));

    std::string many;
    for (int i = 0; i < 40000; ++i) many += std::to_string(i % 100) + "\n";
    f.Edit1->SetText("100000");
    Load(many);
    EXPECT_EQ(f.m_nCount, 32768);
    EXPECT_TRUE(wb.Logged("読み出した個数 32768"));
    // Edit1 asks for 100000 but reading stops at 32768 samples; the last holds 32767 % 100 = 67.
    EXPECT_EQ(dInput[0][32767], 67.0);
}

TEST_F(TextTest, EmptyFileReadsNothing)
{
    Load("");
    EXPECT_TRUE(wb.Logged("読み出した個数 0"));
    // An empty file still counts as loaded.
    EXPECT_TRUE(f.m_bLoaded);
}

TEST_F(TextTest, WriterWritesCountLinesInPointFormatUnderACommaLocale)
{
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool bComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Under de_DE a comma would be a decimal point; the reader still splits columns at it.
    Load("0,5\n");   // the comma separates two columns, whatever the locale
    EXPECT_EQ(f.m_nChannels, 2);
    EXPECT_EQ(dInput[1][0], 5.0);
    Load("0.5\n");
    EXPECT_EQ(dInput[0][0], 0.5);
    dOutput[0][0] = 0.1;
    dOutput[0][1] = 1234.5678;
    dOutput[0][2] = -2.0;
    f.m_bResultValid = true;   // the output stands for an analysis
    wb.platform.saveAnswers.push_back(dir.File("out.txt"));
    f.Button5Click();
    std::setlocale(LC_ALL, saved.c_str());
    // Without that locale the test runs under the current one and only notes it.
    if (!bComma) GTEST_LOG_(INFO) << "no comma locale installed";

    std::string text;
    for (unsigned char c : ReadFileBytes(dir.File("out.txt"))) text += static_cast<char>(c);
    // Values are written with six decimals and a point, one per line, 2500 lines in all.
    EXPECT_EQ(text.substr(0, 40), "0.100000\n1234.567749\n-2.000000\n0.000000\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2500);
    EXPECT_TRUE(wb.Logged("書き出した個数 2500"));
}
