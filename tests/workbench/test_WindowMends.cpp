// Window paths that used to report a failure as a success, lose data or
// hang: each behaviour as a table through the scripted platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "ByteStreams.h"
#include "IniFiles.h"
#include "SysUtils.h"
#include "TestFiles.h"
#include "WavFile.h"
#include "Workbench.h"

namespace {

// The line expected when Save runs without an analysis result.
const char* const kNoResult = "エラー：解析結果がありません。先に(2)Analyzeを実行してください。 ";
// The line expected when the input on disk differs from what was loaded.
const char* const kInputChanged = "エラー：入力ファイルが読み込み時から変わっています。保存しません。 ";

class MendTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    // Writes nFrames × nChannels noise samples as a 16-bit WAV in the test folder and returns its
    // path.
    std::string WriteWav(const std::string& sName, size_t nFrames = 3000, int16_t nChannels = 1)
    {
        WavSpec wav;
        wav.channels = nChannels;
        wav.samples = NoiseSamples(nFrames * static_cast<size_t>(nChannels), 7);
        const std::string path = dir.File(sName);
        WriteFileBytes(path, BuildWav(wav));
        return path;
    }
    void Analyze() { f.Button3Click(); }
    // Saves under sName; true when the file was written.
    bool Save(const std::string& sName)
    {
        wb.platform.saveAnswers.push_back(dir.File(sName));
        f.Button5Click();
        return FileExists(dir.File(sName));
    }
};

// Runs body in a child process that is killed after nSeconds: a call that
// blocks fails the test instead of hanging it.
bool FinishesWithin(unsigned nSeconds, const std::function<bool()>& body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(nSeconds);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// After each step, Save (Button5) and Overlap (Button6) must both be enabled only while a passing
// result of the loaded input exists. A cancelled or failed load keeps the result, a new load drops
// it, and N = 15 drops it until N = 9 passes again.
TEST_F(MendTest, SaveAndOverlapNeedAResultOfTheLoadedInput)
{
    const std::string a = WriteWav("a.wav"), b = WriteWav("b.wav", 1000);
    struct Step {
        const char* what;
        std::function<void()> run;
        bool enabled;   // Save and Overlap after the step
    };
    const Step steps[] = {
        {"start", [] {}, false},
        {"load", [&] { wb.Load(a); }, false},
        {"analyze", [&] { Analyze(); }, true},
        {"cancelled load", [&] { wb.platform.openAnswers.push_back(std::nullopt); f.Button2Click(); }, true},
        {"load of a missing file", [&] { wb.Load(dir.File("none.wav")); }, true},
        {"new load without analyze", [&] { wb.Load(b); }, false},
        {"analyze where no channel passes (N = 15)", [&] { f.Edit5->SetText("15"); Analyze(); }, false},
        {"analyze that passes", [&] { f.Edit5->SetText("9"); Analyze(); }, true},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(f.Button5->Enabled(), s.enabled) << s.what;
        EXPECT_EQ(f.Button6->Enabled(), s.enabled) << s.what;
    }
    // Save without a result (a command run all the same) writes nothing and
    // reports no success.
    wb.Load(a);
    const size_t nLines = wb.LogLines().size();
    EXPECT_FALSE(Save("x.wav"));
    EXPECT_FALSE(Save("x.txt"));
    EXPECT_TRUE(wb.Logged(kNoResult));
    // Only lines logged after nLines are checked, so a written-count line from earlier steps
    // cannot hide a new one.
    EXPECT_FALSE(std::any_of(wb.LogLines().begin() + static_cast<long>(nLines), wb.LogLines().end(),
                             [](const std::string& l) { return l.rfind("書き出した個数", 0) == 0; }));
}

// A cancel, a missing file, a folder and a FIFO each open nothing. Opening a FIFO can wait for a
// writer, so the first press runs in a child under a 10-second limit.
TEST_F(MendTest, LoadThatOpensNothingKeepsInputAndResult)
{
    const std::string a = WriteWav("a.wav");
    const std::string folder = dir.File("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::optional<std::string> answer;
    };
    const Case cases[] = {{"cancel", std::nullopt}, {"missing file", dir.File("none.wav")},
                          {"folder", folder},       {"pipe", fifo}};
    for (const auto& c : cases) {
        wb.Load(a);
        Analyze();
        // The first 2048 input and output values are kept to show the failed open changed neither.
        const std::vector<double> in(dInput[0], dInput[0] + 2048), out(dOutput[0], dOutput[0] + 2048);
        wb.platform.openAnswers.push_back(c.answer);
        ASSERT_TRUE(FinishesWithin(10, [&] { f.Button2Click(); return true; })) << c.what;
        f.Button2Click();   // the child's run proved it returns; now for real
        EXPECT_TRUE(std::equal(in.begin(), in.end(), dInput[0])) << c.what;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), dOutput[0])) << c.what;
        EXPECT_TRUE(f.m_bAnalyzed) << c.what;
        EXPECT_TRUE(f.Button5->Enabled()) << c.what;
        // Save still copies the loaded input with the result in place.
        const std::string name = std::string("saved_") + c.what + ".wav";
        ASSERT_TRUE(Save(name)) << c.what;
        const Bytes saved = ReadFileBytes(dir.File(name));
        // 3000 mono 16-bit samples are 6000 bytes, after a 46-byte header.
        ASSERT_EQ(saved.size(), 46u + 6000u) << c.what;
        EXPECT_EQ(GetSample(saved, 46), ToSample16(out[0])) << c.what;
        // The last sample checked is index 2047, at byte 46 + 2 × 2047.
        EXPECT_EQ(GetSample(saved, 46 + 2 * 2047), ToSample16(out[2047])) << c.what;
    }
}

// With a 40-byte format body, byte 20 is the format tag, byte 34 the bits per sample, and 20 + 24
// = 44 the first byte of the sub-format. Every file still loads and enables Button3, but only
// 16-bit PCM, plain or extensible, is analysed and saved.
TEST_F(MendTest, OnlySixteenBitPcmIsAnalysedAndSaved)
{
    // Tag, bits, body size and the sub-format of an extensible body.
    struct Case {
        const char* what;
        uint16_t tag, bits, subFormat;
        bool accepted;
    };
    const Case cases[] = {
        {"8-bit PCM", 1, 8, 0, false},       {"24-bit PCM", 1, 24, 0, false},
        {"32-bit PCM", 1, 32, 0, false},     {"32-bit float", 3, 32, 0, false},
        {"unknown tag, 16 bits", 0x55, 16, 0, false},
        {"extensible float", 0xFFFE, 32, 3, false},
        {"extensible 16-bit PCM", 0xFFFE, 16, 1, true},
        {"16-bit PCM", 1, 16, 0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        WavSpec wav;
        wav.formatSize = 40;
        wav.samples = NoiseSamples(3000, 3);
        Bytes file = BuildWav(wav);
        file[20] = static_cast<unsigned char>(c.tag);
        file[21] = static_cast<unsigned char>(c.tag >> 8);
        file[34] = static_cast<unsigned char>(c.bits);
        file[20 + 24] = static_cast<unsigned char>(c.subFormat);
        const std::string path = dir.File("f" + std::to_string(n) + ".wav");
        WriteFileBytes(path, file);
        wb.Load(path);
        EXPECT_TRUE(f.m_bLoaded && f.Button3->Enabled()) << c.what;   // shown as before
        Analyze();
        EXPECT_EQ(f.Button5->Enabled(), c.accepted) << c.what;
        EXPECT_EQ(f.m_bAnalyzed, c.accepted) << c.what;
        EXPECT_EQ(wb.LoggedStart("エラー：解析と保存は16ビットPCMのWAVのみ対応しています。"), !c.accepted) << c.what;
        // Even with the result flag forced, the copy-writer refuses.
        f.m_bResultValid = true;
        EXPECT_EQ(Save("out" + std::to_string(n++) + ".wav"), c.accepted) << c.what;
    }
}

// The input changes after analysis in one of several ways: the same bytes under a new inode, cut
// to 1000 bytes, grown sparse to 100000, swapped for a link to /dev/zero, swapped for a FIFO, or
// deleted. Only the unchanged input may be saved. A deleted input is reported as a failed open
// instead.
TEST_F(MendTest, SaveRefusesAnInputThatChangedSinceTheLoad)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* line;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, nullptr},
        {"replaced by another file",
         [&](const std::string& p) { WriteFileBytes(p + ".new", ReadFileBytes(p)); std::rename((p + ".new").c_str(), p.c_str()); },
         kInputChanged},
        {"cut short", [](const std::string& p) { ::truncate(p.c_str(), 1000); }, kInputChanged},
        {"grown", [](const std::string& p) { ::truncate(p.c_str(), 100000); }, kInputChanged},
        {"link to a device", [](const std::string& p) { std::remove(p.c_str()); ::symlink("/dev/zero", p.c_str()); },
         kInputChanged},
        {"pipe", [](const std::string& p) { std::remove(p.c_str()); ::mkfifo(p.c_str(), 0600); }, kInputChanged},
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, "ファイルがオープンできません。エラー"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string in = WriteWav("in" + std::to_string(n) + ".wav");
        wb.Load(in);
        Analyze();
        c.change(in);
        const std::string out = "out" + std::to_string(n++) + ".wav";
        bool bSaved = false;
        // The probe save runs in a child, because reading a FIFO or device can block. The
        // expression is always true, so only its return within the limit is tested.
        ASSERT_TRUE(FinishesWithin(10, [&] { return !Save(out + ".probe") || true; })) << c.what;
        bSaved = Save(out);
        EXPECT_EQ(bSaved, c.line == nullptr) << c.what;
        if (c.line) {
            EXPECT_TRUE(wb.LoggedStart(c.line)) << c.what;
        }
    }
}

// Huge claims a size but yields no bytes, so the size check can be reached without a real
// multi-gigabyte file.
TEST(WavCopySizes, OutputsBeyondTheHeaderFieldsAreRefusedBeforeWriting)
{
    // A source that claims a size without holding the bytes.
    class Huge : public TByteSource {
    public:
        explicit Huge(int64_t n) : m_n(n) {}
        size_t Read(void*, size_t) override { return 0; }
        int64_t Position() const override { return 46; }
        int64_t Advance(int64_t) override { return -1; }
        int64_t Size() const override { return m_n; }
        int64_t m_n;
    };
    TWavHeader h;
    h.format.nChannels = 2;
    h.nDataOffset = 46;
    // For an input of 46 + kLargest bytes, the data is D = kLargest, and 38 + D = 0xFFFFFFFF, the
    // largest value the header fields can hold. One more byte must be refused.
    const int64_t kLargest = 0xFFFFFFFFLL - 38;   // D with 38 + D in 32 bits
    struct Case {
        int64_t nInputSize;
        bool refused;
    };
    const Case cases[] = {{46 + kLargest + 1, true}, {int64_t{5} << 30, true}, {46 + kLargest, false}};
    double out[2] = {0.0, 0.0};
    for (const auto& c : cases) {
        Huge src(c.nInputSize);
        TMemorySink sink;
        const TWavCopy r = CopyWavWithStretch(src, h, c.nInputSize, sink, 0, 0, out, out);
        // The size check alone must agree with the refusal decided inside CopyWavWithStretch.
        EXPECT_EQ(WavCopySizeError(WavCopyDataBytes(h, c.nInputSize)).empty(), !c.refused) << c.nInputSize;
        if (c.refused) {
            EXPECT_FALSE(r.bOk);
            EXPECT_TRUE(sink.bytes.empty()) << "nothing written";
            ASSERT_FALSE(r.log.empty());
            EXPECT_EQ(r.log[0].rfind("エラー：出力WAVが4GiBを超えるため保存できません。", 0), 0u);
        } else {
            // Within the fields: it goes on, and the input that ends early is an error.
            EXPECT_FALSE(r.bOk);
            // At the limit, the 46-byte header is written before the empty source ends the copy
            // with an error.
            EXPECT_EQ(sink.bytes.size(), 46u);
            EXPECT_EQ(r.log[0].rfind("エラー：入力ファイルが途中で終わりました。", 0), 0u);
        }
    }
}

TEST_F(MendTest, SaveOfAnInputOverFourGibIsRefused)
{
    const std::string in = WriteWav("big.wav");
    // The truncate makes a sparse file just over 4 GiB; file systems without sparse files skip the
    // test.
    if (::truncate(in.c_str(), (int64_t{4} << 30) + 4096) != 0) GTEST_SKIP() << "no sparse file here";
    wb.Load(in);
    Analyze();
    // Save is enabled, so the refusal below comes from the output size and not from a missing
    // result.
    ASSERT_TRUE(f.Button5->Enabled());
    EXPECT_FALSE(Save("out.wav"));
    EXPECT_TRUE(wb.LoggedStart("エラー：出力WAVが4GiBを超えるため保存できません。"));
}

TEST_F(MendTest, HeaderCutShortDoesNotShowThePreviousFormat)
{
    // The stereo file is loaded first each time, so any field the cut header leaves unset would
    // still show 2 channels or the old rate.
    const std::string full = WriteWav("stereo.wav", 3000, 2);
    const Bytes canonical = ReadFileBytes(WriteWav("mono.wav", 100, 1));
    // Cut points and the fields then known: channels, rate, bits.
    struct Case {
        size_t nBytes;
        int channels, rate, bits;
    };
    // Channels occupy bytes 22-23, rate 24-27 and bits 34-35. So 24 bytes reveal the channels, 28
    // add the rate, and 36 add the bits.
    const Case cases[] = {{12, 0, 0, 0}, {24, 1, 0, 0}, {28, 1, 44100, 0}, {36, 1, 44100, 16}};
    for (const auto& c : cases) {
        wb.Load(full);
        ASSERT_EQ(f.m_nChannels, 2);
        const std::string cut = dir.File("cut" + std::to_string(c.nBytes) + ".wav");
        WriteFileBytes(cut, Bytes(canonical.begin(), canonical.begin() + static_cast<long>(c.nBytes)));
        wb.Load(cut);
        EXPECT_EQ(f.m_nChannels, c.channels) << c.nBytes;
        EXPECT_EQ(f.m_nSampleRate, c.rate) << c.nBytes;
        EXPECT_EQ(f.m_nBits, c.bits) << c.nBytes;
        EXPECT_TRUE(wb.Logged(" channel=" + std::to_string(c.channels))) << c.nBytes;
    }
}

// A FIFO, a folder or a device link in place of the settings file leaves Edit1 at 2500, and the
// close cannot write it. Files with a BOM, or with CR-only or LF-only line ends, are read as
// KOSUU=1234 and rewritten.
TEST(SettingsMends, OddFilesInThePlaceOfTheSettingsFile)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* kosuu;        // Edit1 at start
        bool writable;            // the close writes the file
    };
    const Case cases[] = {
        {"pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "2500", false},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "2500", false},
        {"link to a device", [](const std::string& p) { ::symlink("/dev/zero", p.c_str()); }, "2500", false},
        {"byte-order mark", [](const std::string& p) { WriteFileText(p, "\xEF\xBB\xBF[MISC]\r\nKOSUU=1234\r\nX=1\r\n"); },
         "1234", true},
        {"CR line ends", [](const std::string& p) { WriteFileText(p, "[MISC]\rKOSUU=1234\rX=1\r"); }, "1234", true},
        {"LF line ends", [](const std::string& p) { WriteFileText(p, "[MISC]\nKOSUU=1234\nX=1\n"); }, "1234", true},
    };
    for (const auto& c : cases) {
        TempDir exeDir;
        const std::string ini = exeDir.File("WaveletWorkbench.INI");
        c.make(ini);
        TScriptedPlatform platform;
        TApplication app{platform};
        platform.exeName = exeDir.File("WaveletWorkbench");
        // A start that blocks fails here instead of hanging the test.
        ASSERT_TRUE(FinishesWithin(10, [] { TForm1 probe; return true; })) << c.what;
        TForm1 form;
        EXPECT_EQ(form.Edit1->Text(), c.kosuu) << c.what;
        // IDYES answers the question asked when the write fails, so every case ends closed.
        platform.messageBoxAnswers.push_back(IDYES);   // close without saving if asked
        form.Button1Click();
        EXPECT_TRUE(platform.closed) << c.what;
        EXPECT_EQ(platform.messageBoxes.back().flags == MB_YESNO, !c.writable) << c.what;
        if (!c.writable) {
            EXPECT_NE(platform.messageBoxes.back().text.find(ini), std::string::npos) << c.what;
            continue;
        }
        const Bytes b = ReadFileBytes(ini);
        const std::string text(b.begin(), b.end());
        // A single '[' shows the rewrite did not add a second MISC section, and X=1 is kept with
        // CRLF.
        EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1) << c.what << ": one section";
        EXPECT_NE(text.find("X=1\r\n"), std::string::npos) << c.what;
        EXPECT_EQ(TIniFile(ini).ReadInteger("MISC", "KOSUU", 0), 1234) << c.what;
        // The BOM is written back only when the file had one.
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0) == 0, std::string(c.what) == "byte-order mark") << c.what;
    }
}

// The file is read once, when the form is built. It is then deleted, so the close must write from
// memory: the comment, both sections and the unknown keys, with CRLF line ends and the form's own
// keys added.
TEST(SettingsMends, ReadOnceAtStartAndWrittenOnceAtClose)
{
    TempDir exeDir;
    const std::string ini = exeDir.File("WaveletWorkbench.INI");
    WriteFileText(ini, "; mine\n[MISC]\nKOSUU=777\n[OTHER]\nA=b\n");
    TScriptedPlatform platform;
    TApplication app{platform};
    platform.exeName = exeDir.File("WaveletWorkbench");
    TForm1 form;
    // Gone after the start: the close writes what was read, with the keys.
    std::remove(ini.c_str());
    form.Button1Click();
    ASSERT_TRUE(platform.closed);
    const Bytes b = ReadFileBytes(ini);
    const std::string text(b.begin(), b.end());
    EXPECT_EQ(text.rfind("; mine\r\n[MISC]\r\nKOSUU=777\r\nBAIRITU=0.05\r\n", 0), 0u);
    EXPECT_NE(text.find("MODE=1\r\n[OTHER]\r\nA=b\r\n"), std::string::npos);
    // One write: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exeDir.Path()), std::filesystem::directory_iterator()), 1);
}

// A bad integer in Edit4, a bad number in Edit2, or a folder where the file goes each make the
// close fail. A yes/no box names the cause and asks whether to close without saving; IDNO keeps
// the window open.
TEST(SettingsMends, FailedWriteAtCloseAsksAndNamesTheCause)
{
    struct Case {
        const char* what;
        std::function<void(TForm1&, const std::string&)> spoil;
        const char* named;   // in the message; empty: the file's name
        int answer;
        bool closed;
    };
    const Case cases[] = {
        {"integer field", [](TForm1& f, const std::string&) { f.Edit4->SetText("12.5"); },
         "Level: '12.5' is not a valid integer", IDNO, false},
        {"real field", [](TForm1& f, const std::string&) { f.Edit2->SetText("abc"); },
         "表示倍率: 'abc' is not a valid number", IDYES, true},
        {"folder in its place", [](TForm1&, const std::string& p) { std::filesystem::create_directory(p); }, "", IDNO,
         false},
        {"folder in its place, close anyway", [](TForm1&, const std::string& p) { std::filesystem::create_directory(p); },
         "", IDYES, true},
    };
    for (const auto& c : cases) {
        TempDir exeDir;
        const std::string ini = exeDir.File("WaveletWorkbench.INI");
        TScriptedPlatform platform;
        TApplication app{platform};
        platform.exeName = exeDir.File("WaveletWorkbench");
        TForm1 form;
        c.spoil(form, ini);
        platform.messageBoxAnswers.push_back(c.answer);
        form.Button1Click();
        EXPECT_EQ(platform.closed, c.closed) << c.what;
        EXPECT_TRUE(platform.exceptions.empty()) << c.what;
        // Two boxes are expected, and the second is the yes/no question about the failed write.
        ASSERT_EQ(platform.messageBoxes.size(), 2u) << c.what;
        const TMessageBoxCall& box = platform.messageBoxes[1];
        EXPECT_EQ(box.flags, MB_YESNO) << c.what;
        EXPECT_NE(box.text.find(*c.named ? std::string(c.named) : ini), std::string::npos) << c.what << ": " << box.text;
        EXPECT_NE(box.text.find("保存せずに閉じますか"), std::string::npos) << c.what;
        // The settings file must not exist as a regular file, so nothing was written.
        EXPECT_FALSE(std::filesystem::is_regular_file(ini)) << c.what << ": nothing written";
        if (!c.closed) {
            // The window goes on: its engines still work.
            form.Edit4->SetText("7");
            form.Edit2->SetText("0.05");
            EXPECT_NE(pRISplineMra, nullptr) << c.what;
        }
    }
}

// Under umasks 0, 022 and 077, both saved .wav and .txt files must get 0666 & ~mask: 0666, 0644
// and 0600.
TEST_F(MendTest, SavedFilesGetTheUsualPermissions)
{
    const std::string in = WriteWav("in.wav");
    wb.Load(in);
    Analyze();
    // umask(0) returns the old mask so it can be put back at the end.
    const mode_t old = ::umask(0);
    const mode_t masks[] = {0, 022, 077};
    int n = 0;
    for (mode_t mask : masks) {
        ::umask(mask);
        for (const char* ext : {".wav", ".txt"}) {
            const std::string name = "p" + std::to_string(n++) + ext;
            ASSERT_TRUE(Save(name)) << name;
            struct stat st {};
            ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
        }
    }
    ::umask(old);
}
