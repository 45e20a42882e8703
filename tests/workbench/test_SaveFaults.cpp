// Faults while saving: a full disk, a folder that takes no file, a missing
// folder, an input gone before Save, and a settings file that cannot be
// written at close. Each leaves an error in the log (or the error box at
// close), no output that claims more than it holds, the input as it was and
// a window that goes on working.
//
// A full disk is simulated with a file-size limit (RLIMIT_FSIZE, SIGXFSZ
// ignored) set in a forked child, where write() then fails with EFBIG; the
// child reports what it saw through a pipe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "IniFiles.h"
#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// Runs body in a child process; returns what it returned ("" for success)
// or how the child ended when it did not finish.
std::string InChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string s = body();
        ssize_t r = ::write(fds[1], s.data(), s.size());
        (void)r;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string s;
    char buf[256];
    for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(r));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s += " (child ended with status " + IntToStr(status) + ")";
    return s;
}

// Files may grow to nBytes at most; 0 lifts the limit again.
void LimitFileSize(rlim_t nBytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = nBytes == 0 ? r.rlim_max : nBytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

std::vector<int16_t> Noise(size_t n)
{
    return NoiseSamples(n, 777);
}

std::vector<std::string> FolderEntries(const std::string& sPath)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sPath)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveFaults : public ::testing::Test {
public:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;
    std::string input = dir.File("in.wav");
    Bytes inputBytes;

    void SetUp() override
    {
        WavSpec wav;
        wav.samples = Noise(3000);
        inputBytes = BuildWav(wav);
        WriteFileBytes(input, inputBytes);
        wb.Load(input);
        f.m_nLength = 2048;
        f.m_bResultValid = true;   // the output stands for an analysis
        for (int i = 0; i < 2048; ++i) dOutput[0][i] = 0.5 * i;
    }
    void Save(const std::string& sPath)
    {
        wb.platform.saveAnswers.push_back(sPath);
        f.Button5Click();
    }
    std::string LastLine() const { return wb.LogLines().empty() ? "" : wb.LogLines().back(); }
};

const char* const kOpenFailed = "出力ファイルのオープンに失敗しました。エラー";
const char* const kWriteFailed = "出力ファイルの書き込みに失敗しました。エラー";
const char* const kInputGone = "ファイルがオープンできません。エラー";

} // namespace

TEST_F(SaveFaults, EachFaultIsLoggedLeavesNoOutputAndTheNextSaveWorks)
{
    struct Case {
        const char* name;
        const char* output;                    // relative to the temporary folder
        void (*fault)(SaveFaults&);            // run in the child before the save
        void (*repair)(SaveFaults&);           // run after it
        const char* line;
        bool needsNonRoot;                     // permissions do not stop root
    };
    const Case cases[] = {
        {"full disk, WAV", "out.wav", [](SaveFaults&) { LimitFileSize(46 + 1000); },
         [](SaveFaults&) { LimitFileSize(0); }, kWriteFailed, false},
        {"full disk, WAV header", "out.wav", [](SaveFaults&) { LimitFileSize(20); },
         [](SaveFaults&) { LimitFileSize(0); }, kWriteFailed, false},
        {"full disk, text", "out.txt", [](SaveFaults&) { LimitFileSize(1000); },
         [](SaveFaults&) { LimitFileSize(0); }, kWriteFailed, false},
        {"missing folder, WAV", "no/such/out.wav", [](SaveFaults&) {}, [](SaveFaults&) {}, kOpenFailed, false},
        {"missing folder, text", "no/such/out.txt", [](SaveFaults&) {}, [](SaveFaults&) {}, kOpenFailed, false},
        {"read-only folder, WAV", "ro/out.wav",
         [](SaveFaults& t) { std::filesystem::create_directory(t.dir.File("ro")); ::chmod(t.dir.File("ro").c_str(), 0555); },
         [](SaveFaults&) {}, kOpenFailed, true},
        {"input removed before Save", "out.wav", [](SaveFaults& t) { std::remove(t.input.c_str()); },
         // The input made again is another file: it is loaded again first.
         [](SaveFaults& t) {
             WriteFileBytes(t.input, t.inputBytes);
             t.wb.Load(t.input);
             t.f.m_bResultValid = true;
         },
         kInputGone, false},
    };
    for (const auto& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0) {
            // Root writes into a read-only folder; nothing to observe.
            std::cout << "[ SKIPPED  ] " << c.name << ": running as root\n";
            continue;
        }
        std::string failure = InChild([&]() -> std::string {
            const std::string out = dir.File(c.output);
            c.fault(*this);
            Save(out);
            std::string s;
            if (LastLine() != c.line) s += " logged '" + LastLine() + "';";
            if (FileExists(out)) s += " output left behind;";
            if (f.m_nFdIn >= 0 || f.m_nFdOut >= 0) s += " a file left open;";
            c.repair(*this);
            if (ReadFileBytes(input) != inputBytes) s += " input changed;";
            // The window goes on: a save to a good name writes the whole copy.
            const std::string good = dir.File("good.wav");
            Save(good);
            if (LastLine() != "書き出した個数 6000") s += " next save logged '" + LastLine() + "';";
            if (ReadFileBytes(good).size() != 46 + 6000) s += " next save incomplete;";
            return s;
        });
        EXPECT_EQ(failure, "") << c.name;
        // The child's files are gone with it; start the next case afresh.
        std::error_code ec;
        std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        for (const char* name : {"out.wav", "out.txt", "good.wav", "ro"}) std::filesystem::remove_all(dir.File(name), ec);
        WriteFileBytes(input, inputBytes);
    }
}

namespace {

// A window whose settings file exists (written by a first close).
struct SettingsBench : TWorkbench {
    SettingsBench()
        : TWorkbench([](TWorkbench&) {
              TForm1 first;
              first.Button1Click();
          })
    {
        platform.closed = false;
    }
    std::string ini = exeDir.File("WaveletWorkbench.INI");

    // A following command: loading a short WAV file reads its frames.
    bool LoadWorks()
    {
        WavSpec wav;
        wav.samples = Noise(10);
        const std::string path = exeDir.File("w.wav");
        WriteFileBytes(path, BuildWav(wav));
        Load(path);
        return Logged("読み出した個数 10");
    }
};

} // namespace

TEST(SettingsFaults, FullDiskAtCloseKeepsTheOldFileWhole)
{
    SettingsBench b;
    const Bytes before = ReadFileBytes(b.ini);
    ASSERT_GT(before.size(), 100u);
    b.form->Edit1->SetText("321");
    std::string failure = InChild([&]() -> std::string {
        std::string s;
        LimitFileSize(100);
        b.form->Button1Click();
        if (b.platform.closed) s += " closed;";
        if (b.platform.messageBoxes.back().flags != MB_YESNO || b.platform.messageBoxes.back().text.find(b.ini) == std::string::npos)
            s += " no box naming the file;";
        if (ReadFileBytes(b.ini) != before) s += " settings file changed;";
        if (FolderEntries(b.exeDir.Path()) != std::vector<std::string>{"WaveletWorkbench.INI"})
            s += " stray files left;";
        LimitFileSize(0);
        if (!b.LoadWorks()) s += " load failed after the error;";
        b.form->Button1Click();
        if (!b.platform.closed) s += " second close failed;";
        if (TIniFile(b.ini).ReadInteger("MISC", "KOSUU", 0) != 321) s += " KOSUU not written;";
        return s;
    });
    EXPECT_EQ(failure, "");
}

TEST(SettingsFaults, FolderNotWritableAtClose)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through permissions";
    SettingsBench b;
    ::chmod(b.exeDir.Path().c_str(), 0555);

    // The file itself is writable: it is rewritten in place.
    b.form->Edit1->SetText("321");
    b.form->Button1Click();
    EXPECT_TRUE(b.platform.closed);
    EXPECT_EQ(TIniFile(b.ini).ReadInteger("MISC", "KOSUU", 0), 321);

    // Neither the file nor its folder can be written: the error box names
    // the file, which stays as it was, and the window goes on.
    SettingsBench c;
    const Bytes kept = ReadFileBytes(c.ini);
    ::chmod(c.ini.c_str(), 0444);
    ::chmod(c.exeDir.Path().c_str(), 0555);
    c.form->Edit1->SetText("321");
    c.form->Button1Click();
    EXPECT_FALSE(c.platform.closed);
    EXPECT_EQ(c.platform.messageBoxes.back().flags, MB_YESNO);
    EXPECT_NE(c.platform.messageBoxes.back().text.find(c.ini), std::string::npos);
    EXPECT_EQ(ReadFileBytes(c.ini), kept);
    ::chmod(c.exeDir.Path().c_str(), 0755);
    EXPECT_TRUE(c.LoadWorks());
}
