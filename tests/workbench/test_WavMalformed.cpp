// Damaged and hostile WAV headers: every one loads without a crash, reads
// nothing it should not, and says why in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// The sample values are i × 100 + 1, so the first is 1. That makes dFirst == 1.0 show the reader
// started at the real data.
Bytes Canonical(size_t nFrames = 64)
{
    WavSpec wav;
    for (size_t i = 0; i < nFrames; ++i) wav.samples.push_back(static_cast<int16_t>(i * 100 + 1));
    return BuildWav(wav);
}

// Writes v little-endian, low byte first, into the four bytes at offset at. For example,
// 0xFFFFFFFF turns all four into 0xFF.
void Patch32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// The 16-bit form of Patch32: low byte at at, high byte at at + 1.
void Patch16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Everything is copied out here, because the workbench in LoadBytes is gone once it returns.
struct Outcome {
    std::vector<std::string> log;
    int nChannels;
    double dFirst;   // dInput[0][0] after the load
};

// Each load uses its own folder and workbench, and the form must report loaded even for a broken
// file. Button3 must be enabled exactly when the last frame-count line gives a nonzero count. The
// no-data error line must appear exactly when it does not.
Outcome LoadBytes(const Bytes& file)
{
    TempDir dir;
    std::string path = dir.File("m.wav");
    WriteFileBytes(path, file);
    TWorkbench wb;
    wb.Load(path);
    EXPECT_TRUE(wb.form->m_bLoaded);
    // Analyze only when the reader says it read some frames; otherwise a
    // line says there is nothing to analyse.
    bool bFrames = false;
    for (const auto& line : wb.LogLines())
        if (line.rfind("読み出した個数 ", 0) == 0) bFrames = line != "読み出した個数 0";
    EXPECT_EQ(wb.form->Button3->Enabled(), bFrames);
    const auto& log = wb.LogLines();
    EXPECT_EQ(std::find(log.begin(), log.end(), "エラー：読み込めたデータがありません。解析できません。 ") != log.end(),
              !bFrames);
    return {wb.LogLines(), wb.form->m_nChannels, dInput[0][0]};
}

// The canonical file rebuilt with another format body size.
Bytes WithFormatSize(int32_t nSize)
{
    WavSpec wav;
    // A different format body size moves every later field, so the file is rebuilt instead of
    // patched.
    wav.formatSize = nSize;
    for (size_t i = 0; i < 64; ++i) wav.samples.push_back(static_cast<int16_t>(i * 100 + 1));
    return BuildWav(wav);
}

bool Has(const std::vector<std::string>& log, const std::string& s)
{
    return std::find(log.begin(), log.end(), s) != log.end();
}

// Callers append the channel count the log should show.
const char* const kChannelError = "エラー：チャンネル数が不正です。 channel=";

} // namespace

TEST(WavMalformed, TruncatedAtEveryHeaderOffset)
{
    const Bytes full = Canonical();
    // The cut lengths run from 0 through 44 bytes, the size of the canonical header.
    for (size_t k = 0; k <= 44; ++k) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(k));
        Outcome o = LoadBytes(cut);
        if (k < 23) {
            // The channel field never arrived: the record keeps its zero.
            EXPECT_TRUE(Has(o.log, std::string(kChannelError) + "0")) << k;
            EXPECT_FALSE(Has(o.log, "読み出した個数 0")) << k;
        } else {
            EXPECT_TRUE(Has(o.log, "読み出した個数 0")) << k;
        }
        // Whatever the cut, none of the first 64 input entries may hold a value.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(dInput[0][i], 0.0) << k;
    }
}

TEST(WavMalformed, HostileSizesAndCounts)
{
    struct Case {
        const char* name;
        void (*patch)(Bytes&);
        const char* expectedLine;
        int nFramesRead;   // -1: refused before reading
    };
    // The offsets patched are the standard ones of a 44-byte WAV header: 4 RIFF size, 16 format
    // size, 22 channels, 24 rate, 32 block align, 34 bits, 40 data size. An all-ones field is
    // logged as -1 because it is read as signed. With 3 channels, the 64 samples make trunc(64 /
    // 3) = 21 frames.
    const Case cases[] = {
        {"riff size -1", [](Bytes& b) { Patch32(b, 4, 0xFFFFFFFF); }, "-1", 64},
        {"data size -1", [](Bytes& b) { Patch32(b, 40, 0xFFFFFFFF); }, "-1", 64},
        {"data size beyond file", [](Bytes& b) { Patch32(b, 40, 1000000); }, "1000000", 64},
        {"chunk size -1 of a LIST before data", [](Bytes& b) {
             // The inserted LIST chunk sits at 36, between the format chunk and the data chunk, so
             // the reader must step over it to find data.
             const unsigned char list[] = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xFF};
             b.insert(b.begin() + 36, list, list + 8); }, " find <data>", 64},
        {"odd-sized LIST with its pad byte", [](Bytes& b) {
             // Three bytes of body plus one pad byte: the reader must skip 4 bytes, not 3, to land
             // on "data".
             const unsigned char list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
             b.insert(b.begin() + 36, list, list + 12); }, " find <data>", 64},
        {"format size 16", [](Bytes&) {}, "16", 64},
        {"format size 17, odd", [](Bytes& b) { b = WithFormatSize(17); }, "17", 64},
        {"format size 18", [](Bytes& b) { b = WithFormatSize(18); }, "18", 64},
        {"format size 40", [](Bytes& b) { b = WithFormatSize(40); }, "40", 64},
        {"format size 0", [](Bytes& b) { Patch32(b, 16, 0); }, "error:head is not 'data' ", -1},
        {"format size 2", [](Bytes& b) { Patch32(b, 16, 2); }, "error:head is not 'data' ", -1},
        {"format size huge", [](Bytes& b) { Patch32(b, 16, 0x7FFFFFFF); }, "error:head is not 'data' ", 0},
        {"format size negative", [](Bytes& b) { Patch32(b, 16, 0xFFFFFFF0); }, "error:head is not 'data' ", -1},
        {"channels 0", [](Bytes& b) { Patch16(b, 22, 0); }, " channel=0", -1},
        {"channels 65535", [](Bytes& b) { Patch16(b, 22, 65535); }, " channel=-1", -1},
        {"channels 3", [](Bytes& b) { Patch16(b, 22, 3); }, " channel=3", 21},
        {"bits 0", [](Bytes& b) { Patch16(b, 34, 0); }, "エラー：データサイズが16ビットのみ対応しています。これは、0ビットです。 ", 64},
        {"bits 8", [](Bytes& b) { Patch16(b, 34, 8); }, "エラー：データサイズが16ビットのみ対応しています。これは、8ビットです。 ", 64},
        {"block align 0", [](Bytes& b) { Patch16(b, 32, 0); }, " nblock=0", 64},
        {"rate negative", [](Bytes& b) { Patch32(b, 24, 0x80000000); }, " freq=-2147483648", 64},
    };
    // Each case starts from a fresh canonical file. A count of -1 expects no frame-count line but
    // the channel error with the form's count. A count of 0 expects the line with no first-sample
    // check.
    for (const auto& c : cases) {
        Bytes file = Canonical();
        c.patch(file);
        Outcome o = LoadBytes(file);
        EXPECT_TRUE(Has(o.log, c.expectedLine)) << c.name;
        if (c.nFramesRead >= 0) {
            EXPECT_TRUE(Has(o.log, "読み出した個数 " + IntToStr(c.nFramesRead))) << c.name;
        }
        if (c.nFramesRead > 0) {
            EXPECT_EQ(o.dFirst, 1.0) << c.name;   // the first sample, read from where it lies
        } else if (c.nFramesRead < 0) {
            EXPECT_TRUE(Has(o.log, std::string(kChannelError) + IntToStr(o.nChannels))) << c.name;
        }
    }
}

TEST(WavMalformed, NoDataWithinTheSearchWindowReadsFromWhereTheSearchStopped)
{
    WavSpec wav;
    wav.samples.assign(10, 7);
    Bytes file = BuildWav(wav);
    // Rename "data" and put 40000 bytes of 0x01 before it.
    std::memcpy(&file[36], "junk", 4);
    // The renamed chunk now claims exactly the 40000 filler bytes that are inserted after its
    // header.
    Patch32(file, 40, 40000);
    Bytes filler(40000, 0x01);
    file.insert(file.begin() + 44, filler.begin(), filler.end());
    Outcome o = LoadBytes(file);
    EXPECT_TRUE(Has(o.log, "error:head is not 'data' "));
    EXPECT_FALSE(Has(o.log, " find <data>"));
    // 44 + 32768 bytes in: the filler's samples 0x0101 = 257 come first.
    EXPECT_TRUE(Has(o.log, "読み出した個数 2500"));
    EXPECT_EQ(dInput[0][0], 257.0);
}

TEST(WavMalformed, EmptyFileAndOddSizedTail)
{
    // Nothing arrives, so the channel count keeps its zero and is refused.
    Outcome empty = LoadBytes(Bytes{});
    EXPECT_TRUE(Has(empty.log, "ファイルサイズは 0　です。 "));
    EXPECT_TRUE(Has(empty.log, std::string(kChannelError) + "0"));

    // Four whole samples plus one stray byte: the half sample is not counted.
    Bytes file = Canonical(4);
    file.push_back(0x55);  // half a sample at the end
    Outcome odd = LoadBytes(file);
    EXPECT_TRUE(Has(odd.log, "読み出した個数 4"));
}
