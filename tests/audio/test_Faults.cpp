// Damaged and unusual inputs, and targets that must not be harmed.
#include "AudioFile.h"
#include "OutputTarget.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const std::string& path)
{
    // A file that cannot be opened yields an empty string, because the iterator over a failed
    // stream is already at its end.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, const std::string& bytes)
{
    // The temporary stream truncates any existing file and is flushed and closed at the end of
    // this statement, so the bytes are on disk before the next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A stereo test file written by libsndfile itself: frame i holds i and -i.
void makeFile(const std::string& path, int format, std::int64_t frames)
{
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 8000;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT in a void helper only returns from the helper. The calling test goes on unless it
    // checks for fatal failures.
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    std::vector<short> v(2 * frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        // The modulo keeps values inside short's range. Frame 3000 holds 3000 and -3000; frame
        // 30000 wraps back to 0 and 0.
        v[2 * i] = static_cast<short>(i % 30000);
        v[2 * i + 1] = static_cast<short>(-(i % 30000));
    }
    ASSERT_EQ(sf_writef_short(sf, v.data(), frames), frames);
    sf_close(sf);
}

// Matches makeFile's layout (two channels, 8000 Hz, 16-bit PCM WAV), so written and read files can
// be compared.
audio::Info stereo16()
{
    audio::Info like;
    like.channels = 2;
    like.sampleRate = 8000;
    like.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    return like;
}

// Sorting makes the result comparable with a literal vector, so any leftover temporary file shows
// up as an extra name.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `frames` frames of a quiet tone; false with the error at the first
// refusal.
bool writeTone(audio::Writer& w, std::int64_t frames, audio::Error& error)
{
    // One 4096-frame block is built once and sent again for each call. Its values are whole
    // numbers within ±1000, so 16-bit PCM stores them exactly.
    std::vector<double> l(4096), r(4096);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = std::round(1000 * std::sin(0.01 * i));
    const double* p[] = {l.data(), r.data()};
    // The last block is shortened to what remains. For 10,000 frames the calls take 4096, 4096 and
    // 1808 frames; for 1000 frames, a single call of 1000.
    for (std::int64_t done = 0; done < frames; done += 4096)
        if (!w.write(p, std::min<std::int64_t>(4096, frames - done), error))
            return false;
    return true;
}

TEST(Faults, TruncatedFiles)
{
    TempDir dir;
    // WAV cut inside the samples: libsndfile takes the frames that are there.
    const std::string wav = dir.File("cut.wav");
    makeFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000);
    // The size assumes a 44-byte header. It keeps 3001 whole frames of 4 bytes each (two 16-bit
    // channels), plus 2 bytes of a half frame that the reader is expected to drop. The last full
    // frame, 3000, then holds 3000 and -3000, as makeFile wrote it.
    fs::resize_file(wav, 44 + 4 * 3001 + 2);
    audio::Error error;
    auto r = audio::Reader::open(wav, error);
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->info().frames, 3001);
    std::vector<double> a(3001), b(3001);
    double* p[] = {a.data(), b.data()};
    ASSERT_TRUE(r->read(0, 3001, p, error)) << error.message;
    EXPECT_EQ(a[3000], 3000);
    EXPECT_EQ(b[3000], -3000);

    // FLAC cut in half: its header still promises every frame; the read
    // fails with a message instead of inventing samples.
    const std::string flac = dir.File("cut.flac");
    makeFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 100000);
    fs::resize_file(flac, fs::file_size(flac) / 2);
    r = audio::Reader::open(flac, error);
    // A half FLAC may either fail to open or open and then fail to read. Both outcomes are
    // accepted, but each must name the file.
    if (r) {
        const std::int64_t n = r->info().frames;
        std::vector<double> c(n), d(n);
        double* q[] = {c.data(), d.data()};
        EXPECT_FALSE(r->read(0, n, q, error));
        // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at position 0.
        EXPECT_EQ(error.message.rfind(flac + ": cannot read frame ", 0), 0u) << error.message;
    } else {
        EXPECT_EQ(error.message.rfind(flac + ": ", 0), 0u) << error.message;
    }

    // Only the start of a header.
    fs::resize_file(wav, 20);
    EXPECT_FALSE(audio::Reader::open(wav, error));
    EXPECT_EQ(error.message.rfind(wav + ": not a supported audio file (", 0), 0u) << error.message;
}

TEST(Faults, InputsThatAreNoRecordings)
{
    TempDir dir;
    const std::string text = dir.File("noise.wav");
    put(text, "This is a text file that only claims to be a recording.\n");
    audio::Error error;
    // The same error object is reused across the calls below, so each refusal must overwrite the
    // previous message.
    EXPECT_FALSE(audio::Reader::open(text, error));
    EXPECT_EQ(error.message, text + ": not a supported audio file (unknown format)");

    const std::string empty = dir.File("empty.wav");
    put(empty, "");
    EXPECT_FALSE(audio::Reader::open(empty, error));
    EXPECT_EQ(error.message, empty + ": not a supported audio file (the file is empty)");

    EXPECT_FALSE(audio::Reader::open(dir.Path(), error));
    EXPECT_EQ(error.message, dir.Path() + ": is a folder, not a recording");

    EXPECT_FALSE(audio::Reader::open(dir.File("missing.wav"), error));
    // Only the prefix is checked, because the parentheses hold the system's own wording of the
    // reason.
    EXPECT_EQ(error.message.rfind(dir.File("missing.wav") + ": cannot open (", 0), 0u) << error.message;
}

TEST(Faults, FifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The open runs on its own thread so that a reader blocked on the FIFO cannot hang the whole
    // test. The main thread watches it with a timeout instead.
    auto refused = std::async(std::launch::async, [&] {
        audio::Error error;
        const bool opened = audio::Reader::open(fifo, error) != nullptr;
        return std::make_pair(opened, error);
    });
    if (refused.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked open by giving the FIFO a writer.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        // Waiting here keeps the thread from outliving the FIFO and the TempDir it uses, which are
        // destroyed when FAIL returns.
        refused.wait();
        FAIL() << "opening a FIFO blocked";
    }
    const auto [opened, error] = refused.get();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error.message, fifo + ": not a regular file (a pipe, device or socket); refused");

    // Not a target either, even when overwriting is allowed.
    audio::WriteOptions options;
    options.overwrite = true;
    audio::Error werror;
    // Overwrite permission does not extend to special files. Creating over a FIFO is refused with
    // the Refused code.
    EXPECT_FALSE(audio::Writer::create(fifo, stereo16(), options, werror));
    EXPECT_EQ(werror.code, audio::Code::Refused);
    EXPECT_EQ(werror.message, fifo + ": not a regular file; refused");
}

TEST(Faults, ExistingTargetIsRefusedAndKept)
{
    TempDir dir;
    const std::string target = dir.File("out.wav");
    put(target, "precious");
    audio::Error error;
    // Default options do not overwrite, so the existing file must stay byte for byte.
    EXPECT_FALSE(audio::Writer::create(target, stereo16(), {}, error));
    EXPECT_EQ(error.message, target + ": already exists; not overwritten");
    EXPECT_EQ(bytesOf(target), "precious");
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.wav"});

    // Asked for, it is replaced only by a complete file.
    audio::WriteOptions options;
    options.overwrite = true;
    auto w = audio::Writer::create(target, stereo16(), options, error);
    ASSERT_TRUE(w) << error.message;
    ASSERT_TRUE(writeTone(*w, 1000, error)) << error.message;
    // While samples are still being written, the target keeps its old bytes; the new data goes
    // elsewhere until commit.
    EXPECT_EQ(bytesOf(target), "precious");
    ASSERT_TRUE(w->commit(error)) << error.message;
    auto r = audio::Reader::open(target, error);
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->info().frames, 1000);
    // After commit only the target remains, so the writer's temporary file has been renamed or
    // removed.
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.wav"});
}

TEST(Faults, TargetThatAppearsWhileWritingIsKept)
{
    TempDir dir;
    const std::string target = dir.File("out.wav");
    audio::Error error;
    auto w = audio::Writer::create(target, stereo16(), {}, error);
    ASSERT_TRUE(w) << error.message;
    ASSERT_TRUE(writeTone(*w, 1000, error)) << error.message;
    // A file is created between create and commit. Commit must then refuse rather than replace
    // what someone else wrote.
    put(target, "someone else's");
    EXPECT_FALSE(w->commit(error));
    EXPECT_EQ(error.message, target + ": a file of that name appeared while writing; not overwritten");
    EXPECT_EQ(bytesOf(target), "someone else's");
    // The failed commit also removes the writer's temporary file.
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.wav"});
}

TEST(Faults, TargetFolders)
{
    TempDir dir;
    audio::Error error;
    EXPECT_FALSE(audio::Writer::create(dir.File("missing/out.wav"), stereo16(), {}, error));
    // A missing parent folder fails at creation, and the system's reason follows in parentheses.
    EXPECT_EQ(error.message.rfind(dir.File("missing/out.wav") + ": cannot create a file in its folder (", 0), 0u) << error.message;
    EXPECT_FALSE(audio::Writer::create(dir.Path(), stereo16(), {}, error));
    EXPECT_EQ(error.message, dir.Path() + ": is a folder");

    // A name as long as the system allows still gets its temporary file.
    const std::string longName = dir.File(std::string(250, 'n') + ".wav");
    auto w = audio::Writer::create(longName, stereo16(), {}, error);
    ASSERT_TRUE(w) << error.message;
    ASSERT_TRUE(writeTone(*w, 10, error) && w->commit(error)) << error.message;
    EXPECT_TRUE(fs::exists(longName));
}

TEST(Faults, AbandonedWriterLeavesNothing)
{
    TempDir dir;
    audio::Error error;
    {
        // The writer goes out of scope without a commit. Its destruction must delete the temporary
        // file.
        auto w = audio::Writer::create(dir.File("out.flac"), stereo16(), {}, error);
        ASSERT_TRUE(w) << error.message;
        ASSERT_TRUE(writeTone(*w, 1000, error)) << error.message;
        EXPECT_EQ(namesIn(dir.Path()).size(), 1u); // the temporary file
    }
    EXPECT_TRUE(namesIn(dir.Path()).empty());
}

TEST(Faults, InputIsNeverTheOutput)
{
    TempDir dir;
    const std::string input = dir.File("in.wav");
    makeFile(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
    const std::string before = bytesOf(input);
    ASSERT_EQ(::symlink(input.c_str(), (dir.File("soft.wav")).c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), (dir.File("hard.wav")).c_str()), 0);
    audio::WriteOptions options;
    options.overwrite = true;
    options.inputPath = input;
    // The four names reach one file by different routes: the path itself, a symbolic link, a hard
    // link, and the path spelled with "./". Refusal therefore cannot rest on comparing path text.
    for (const std::string name : {"in.wav", "soft.wav", "hard.wav", "./in.wav"}) {
        const std::string target = dir.Path() + "/" + name;
        audio::Error error;
        EXPECT_FALSE(audio::Writer::create(target, stereo16(), options, error)) << name;
        EXPECT_EQ(error.message, target + ": is the input file; refused");
        // sameFile reports the hard link as the same file even though its name differs, so it
        // compares file identity.
        EXPECT_TRUE(audio::sameFile(target, input)) << name;
    }
    EXPECT_EQ(bytesOf(input), before);
    // A file that does not exist, and a folder, are never the same file as the input.
    EXPECT_FALSE(audio::sameFile(input, dir.File("other.wav")));
    EXPECT_FALSE(audio::sameFile(input, dir.Path()));
}

// WAV sizes are 32-bit: a write that would pass 4 GB is refused before any
// sample is touched (1024 channels of doubles reach it at 524,280 frames).
TEST(Faults, WavBeyondFourGigabytesIsRefused)
{
    TempDir dir;
    audio::Info like;
    like.channels = 1024;
    like.sampleRate = 48000;
    like.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    audio::Error error;
    auto w = audio::Writer::create(dir.File("huge.wav"), like, {}, error);
    ASSERT_TRUE(w) << error.message;
    // One zero sample is shared by all 1024 channel pointers, so no large buffer is needed. The
    // write must be refused before any sample is read.
    const double one = 0;
    std::vector<const double*> p(1024, &one);
    // Each frame is 8192 bytes (1024 channels of 8-byte doubles). 524,281 is one frame past the
    // count in the comment above.
    EXPECT_FALSE(w->write(p.data(), 524281, error));
    EXPECT_EQ(error.message, dir.File("huge.wav") + ": too long for the WAV format (4 GB at most); choose RF64 or W64; nothing written");
    // The folder is empty even while the writer still exists, so the refused write has already
    // removed the temporary file.
    EXPECT_TRUE(namesIn(dir.Path()).empty());
}

// A write that the system refuses part-way (here the file size limit, so
// that it runs without root) leaves nothing, and the message's seconds do
// not follow a comma locale.
TEST(Faults, FailedWriteLeavesNothingInAnyLocale)
{
    TempDir dir;
    // A query with nullptr returns a string that later setlocale calls may overwrite, so it is
    // copied at once.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // The German locale writes decimals with a comma, which is what the seconds in the message
    // must not follow.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is missing (locales-all)";
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    small.rlim_cur = 200000; // 50,000 stereo 16-bit frames = 6.25 s at 8 kHz
    // Only the soft limit is lowered and the hard limit is kept, so raising it back afterwards is
    // permitted.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    audio::Error error;
    bool wrote = false;
    {
        auto w = audio::Writer::create(dir.File("out.wav"), stereo16(), {}, error);
        if (w)
            wrote = writeTone(*w, 100000, error) && w->commit(error);
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_FALSE(wrote);
    // "<file>: cannot write (<system's words>) after <digits>.<digit> s of audio; nothing written"
    const std::string head = dir.File("out.wav") + ": cannot write (", tail = " s of audio; nothing written";
    ASSERT_EQ(error.message.rfind(head, 0), 0u) << error.message;
    ASSERT_GT(error.message.size(), tail.size());
    ASSERT_EQ(error.message.substr(error.message.size() - tail.size()), tail) << error.message;
    const std::size_t after = error.message.rfind(") after ");
    ASSERT_NE(after, std::string::npos) << error.message;
    // The seconds lie between ") after " (8 characters) and the tail.
    const std::string secs = error.message.substr(after + 8, error.message.size() - tail.size() - after - 8);
    ASSERT_GE(secs.size(), 3u) << error.message;
    // Exactly one digit must follow a '.', never a ',', whatever the locale.
    EXPECT_EQ(secs[secs.size() - 2], '.') << error.message;
    EXPECT_EQ(secs.find_first_not_of("0123456789."), std::string::npos) << error.message;
    EXPECT_TRUE(namesIn(dir.Path()).empty());
}

// A full disk: a small tmpfs, mounted when the test runs as root.
TEST(Faults, FullDiskLeavesNothingAndKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    // A 256 KiB tmpfs is mounted over the temporary folder, so the writer runs out of space
    // quickly.
    if (::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The guard is declared after dir, so it is destroyed first. The tmpfs is therefore detached
    // before TempDir removes the folder, even when an ASSERT returns early. MNT_DETACH lets the
    // unmount go through while the folder is still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir.Path()};

    const std::string target = dir.File("out.wav");
    // The old file lives on the small tmpfs and takes part of its space.
    put(target, "old take");
    audio::WriteOptions options;
    options.overwrite = true;
    audio::Error error;
    bool wrote = false;
    {
        auto w = audio::Writer::create(target, stereo16(), options, error);
        ASSERT_TRUE(w) << error.message;
        // 1,000,000 stereo 16-bit frames need about 4 MB, far more than the 256 KiB the tmpfs
        // holds.
        wrote = writeTone(*w, 1000000, error) && w->commit(error);
    }
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error.message.rfind(target + ": disk full after ", 0), 0u) << error.message;
    EXPECT_NE(error.message.find(" s of audio; nothing written"), std::string::npos) << error.message;
    // Running out of space must leave the old take untouched and no temporary file behind.
    EXPECT_EQ(bytesOf(target), "old take");
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.wav"});
}

// An AU header whose data offset (0) points into the header: libsndfile
// starts reading in order where the header ends (byte 24) but seeks frame 0
// to byte 0. Whatever the samples, reading in order and by seek must agree.
TEST(Faults, DamagedDataOffsetReadsTheSameInOrderAndBySeek)
{
    const unsigned char au[] = {'.',  's',  'n',  'd',  0,    0,    0,    0,    0,    0,    0,    16,
                                0,    0,    0,    1,    0,    0,    0x1f, 0x40, 0,    0,    0,    1,
                                0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0,
                                0xd0, 0xe0, 0xf0, 0xff};
    audio::Error error;
    auto reader = audio::Reader::openMemory(au, sizeof au, "damaged.au", error);
    ASSERT_TRUE(reader) << error.message;
    ASSERT_GE(reader->info().frames, 3);
    double inOrder[3], bySeek[3];
    // read takes an array of per-channel buffer pointers; &p is that array, with one entry.
    double* p = inOrder;
    ASSERT_TRUE(reader->read(0, 3, &p, error)) << error.message;
    // Frames are read one at a time in the order 2, 0, 1. Each read then needs a real seek rather
    // than continuing from where the previous read stopped.
    for (int i : {2, 0, 1}) {
        double* q = &bySeek[i];
        ASSERT_TRUE(reader->read(i, 1, &q, error)) << error.message;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bySeek[i], inOrder[i]) << "frame " << i;
}

} // namespace

namespace {

// Little-endian encoding: le32(0x01020304) gives the bytes 04 03 02 01.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i) & 0xff);
    return s;
}

// A 16-bit mono WAV of four samples followed by a LIST chunk with the given
// data.
std::string wavWithList(const std::string& list)
{
    // The byte rate of 16000 is 8000 samples per second times 2 bytes per 16-bit mono sample.
    std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
                      std::string("\x02\x00\x10\x00", 4);
    std::string data = "data" + le32(8) + std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    std::string chunks = "WAVE" + fmt + data + "LIST" + le32(static_cast<std::uint32_t>(list.size())) + list;
    // The RIFF size counts everything after the size field: "WAVE" and all of the chunks.
    return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size())) + chunks;
}

} // namespace

// libsndfile's LIST parser counts in 32 bits: a sub-chunk size that wraps the
// count jumps back to an earlier sub-chunk and loops forever. Such files are
// refused before libsndfile sees them; sane LIST chunks still open.
TEST(Faults, ListChunkThatWouldLoopIsRefused)
{
    TempDir dir;
    // 0xfffffff0 plus 16 is 2^32, so adding this size to a 32-bit position is the same as moving
    // back 16 bytes.
    const std::string looping = wavWithList("INFO" + std::string("zzzz") + le32(0) + "yyyy" + le32(0xfffffff0u) +
                                            std::string(8, '\0'));
    // The second sub-chunk has the odd size 3 and is followed by 4 bytes, padded to an even length
    // as RIFF requires.
    const std::string sane = wavWithList("INFO" + std::string("ISFT") + le32(6) + std::string("tool\0\0", 6) +
                                         "abcd" + le32(3) + std::string(4, '\0'));
    // Every "INFO" of this one starts a walk through all that follow it.
    std::string crowded = "INFO";
    // 300,001 tags make about 1.2 MB. Checking each against all that follow would take on the
    // order of 4.5 × 10^10 steps, so the check must give up and refuse.
    for (int i = 0; i < 300000; ++i)
        crowded += "INFO";
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal; // nullptr: opens
    } cases[] = {{"looping.wav", looping, "a damaged LIST chunk whose sub-chunk sizes wrap around"},
                 {"crowded.wav", wavWithList(crowded), "LIST chunks too many or too long to check"},
                 {"sane.wav", sane, nullptr}};
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        put(path, c.bytes);
        // Each case is opened both from the file and from memory, so both paths must apply the
        // same LIST check.
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromMemory ? " from memory" : " from the file"));
            auto result = std::async(std::launch::async, [&] {
                audio::Error error;
                auto r = fromMemory ? audio::Reader::openMemory(c.bytes.data(), c.bytes.size(), path, error)
                                    : audio::Reader::open(path, error);
                // A frame count of -1 marks a refusal, and the error is returned alongside it.
                return std::make_pair(r ? r->info().frames : -1, error);
            });
            // Opening must finish within 20 seconds, whether it refuses or succeeds.
            ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "opening hangs";
            const auto [frames, error] = result.get();
            if (c.refusal == nullptr) {
                EXPECT_EQ(frames, 4) << error.message;
            } else {
                EXPECT_EQ(frames, -1);
                EXPECT_EQ(error.message, path + ": not a supported audio file (" + c.refusal + ")");
            }
        }
    }
}

// Callers act on the kind of failure, never on the message's words: each
// failure carries the code of its kind, and its message still names the file.
TEST(Faults, EveryFailureCarriesTheCodeOfItsKind)
{
    TempDir dir;
    const std::string good = dir.File("good.wav");
    {
        audio::Error error;
        auto w = audio::Writer::create(good, stereo16(), {}, error);
        ASSERT_TRUE(w && writeTone(*w, 100, error) && w->commit(error)) << error.message;
        // A successful sequence leaves the code at Ok.
        EXPECT_EQ(error.code, audio::Code::Ok);
        // Committed once; a second commit or write is a misuse.
        EXPECT_FALSE(w->commit(error));
        EXPECT_EQ(error.code, audio::Code::Misuse);
    }
    WriteFileText(dir.File("text.wav"), "not a recording at all, only words\n");
    WriteFileText(dir.File("empty.wav"), "");
    audio::WriteOptions fromGood;
    fromGood.inputPath = good;
    fromGood.overwrite = true;

    struct Case {
        const char* what;
        std::string file;
        // Each call returns false when refused, and fills in the error passed to it.
        std::function<bool(audio::Error&)> call;  // false: refused
        audio::Code code;
    } cases[] = {
        {"a missing input", dir.File("missing.wav"),
         [&](audio::Error& e) { return audio::Reader::open(dir.File("missing.wav"), e) != nullptr; }, audio::Code::Io},
        {"a folder as input", dir.Path(), [&](audio::Error& e) { return audio::Reader::open(dir.Path(), e) != nullptr; },
         audio::Code::Refused},
        {"words", dir.File("text.wav"),
         [&](audio::Error& e) { return audio::Reader::open(dir.File("text.wav"), e) != nullptr; },
         audio::Code::Unsupported},
        {"an empty file", dir.File("empty.wav"),
         [&](audio::Error& e) { return audio::Reader::open(dir.File("empty.wav"), e) != nullptr; },
         audio::Code::Unsupported},
        {"frames beyond the end", good,
         [&](audio::Error& e) {
             // good has 100 frames; reading 10 from frame 95 would need frames up to 104. That
             // counts as misuse, not an I/O failure.
             auto r = audio::Reader::open(good, e);
             std::vector<double> a(10), b(10);
             double* p[] = {a.data(), b.data()};
             return r && r->read(95, 10, p, e);
         },
         audio::Code::Misuse},
        {"an existing output", good,
         [&](audio::Error& e) { return audio::Writer::create(good, stereo16(), {}, e) != nullptr; },
         audio::Code::Exists},
        {"the input as output", good,
         [&](audio::Error& e) { return audio::Writer::create(good, stereo16(), fromGood, e) != nullptr; },
         audio::Code::Refused},
        {"a folder as output", dir.Path(),
         [&](audio::Error& e) { return audio::Writer::create(dir.Path(), stereo16(), {}, e) != nullptr; },
         audio::Code::Refused},
        {"a missing folder", dir.File("no/out.wav"),
         [&](audio::Error& e) { return audio::Writer::create(dir.File("no/out.wav"), stereo16(), {}, e) != nullptr; },
         audio::Code::Io},
        {"no channels", dir.File("none.wav"),
         [&](audio::Error& e) {
             audio::Info none = stereo16();
             none.channels = 0;
             return audio::Writer::create(dir.File("none.wav"), none, {}, e) != nullptr;
         },
         audio::Code::Unsupported},
        {"no container for the name", dir.File("out.xyz"),
         [&](audio::Error& e) {
             audio::Info raw = stereo16();
             raw.format = 0;
             int format = 0;
             // With format 0 the container must come from the name, and ".xyz" gives none.
             return audio::formatForPath(dir.File("out.xyz"), raw, format, e);
         },
         audio::Code::Unsupported},
        {"an existing report", good,
         [&](audio::Error& e) {
             audio::OutputTarget target;
             // With false as the second argument, an existing file is expected to be refused with
             // Exists.
             return audio::checkOutputTarget(good, false, target, e);
         },
         audio::Code::Exists},
    };
    for (const Case& c : cases) {
        audio::Error error;
        EXPECT_FALSE(c.call(error)) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.message;
        // Besides its code, every failure message must begin with the file it concerns.
        EXPECT_EQ(error.message.rfind(c.file + ": ", 0), 0u) << c.what << ": " << error.message;
    }
}
