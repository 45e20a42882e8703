/*
 * Runs the program under test, or any command, as a forked child with stdin on /dev/null and
 * stdout and stderr written to files, then waits and returns the exit code and both texts.
 * startTool and waitTool split that into a start and a later wait. runToolOnTerminal captures
 * stderr through a pseudo-terminal instead of a file. Recordings are written and read directly
 * with libsndfile, with PCM samples as integers of the file's own width. Small helpers read and
 * write text, test existence without following links, and list a folder in sorted order.
 */
#include "CliHarness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef WAVELET_DENOISE
#error "WAVELET_DENOISE must name the program under test"
#endif

namespace fs = std::filesystem;

namespace clitest {

namespace {

// The pointers point into the strings of args, so args must outlive the result and must not be
// resized. The trailing null ends the list for exec.
std::vector<char*> cArgs(std::vector<std::string>& args)
{
    std::vector<char*> v;
    for (auto& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// In the child: environment, redirections, exec. Never returns.
[[noreturn]] void execChild(std::vector<std::string> argv, const Env& env, int outFd, int errFd, bool search)
{
    // Variables are set only in the child, replacing any existing value, so the test process's own
    // environment stays unchanged.
    for (const auto& [k, v] : env)
        ::setenv(k.c_str(), v.c_str(), 1);
    // With stdin on /dev/null, a program that reads input sees end of file at once instead of
    // waiting.
    const int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    // A negative descriptor leaves that stream as inherited from the parent.
    if (outFd >= 0)
        ::dup2(outFd, 1);
    if (errFd >= 0)
        ::dup2(errFd, 2);
    auto args = cArgs(argv);
    // execvp looks argv[0] up in PATH, while execv takes it as a path. If exec returns, the child
    // exits with 127, the shell's code for a command that could not run.
    if (search)
        ::execvp(args[0], args.data());
    else
        ::execv(args[0], args.data());
    ::_exit(127);
}

Result runWith(std::vector<std::string> argv, const Env& env, bool search)
{
    // The capture files live in this temporary folder, which is removed when the function returns,
    // after both files have been read back.
    TempDir dir;
    const std::string outName = dir.File("stdout"), errName = dir.File("stderr");
    const int outFd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The parent closes its copies of the capture descriptors right after the fork, while the
    // child keeps its own through exec.
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(argv, env, outFd, errFd, search);
    ::close(outFd);
    ::close(errFd);
    Result r;
    // The files are read only after the child has exited, so they hold all of its output.
    r.exitCode = waitTool(pid);
    r.out = readText(outName);
    r.err = readText(errName);
    return r;
}

std::vector<std::string> withProgram(const std::vector<std::string>& args)
{
    // WAVELET_DENOISE is the program's path, fixed at compile time and required by the #error
    // above; the caller's args follow it as argv[1] and on.
    std::vector<std::string> argv{WAVELET_DENOISE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

Result runTool(const std::vector<std::string>& args, const Env& env)
{
    return runWith(withProgram(args), env, false);
}

Result runCommand(const std::vector<std::string>& argv, const Env& env) { return runWith(argv, env, true); }

// The files are not read here, and the caller must pass the pid to waitTool to reap the child.
pid_t startTool(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile)
{
    const int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(withProgram(args), {}, outFd, errFd, false);
    ::close(outFd);
    ::close(errFd);
    return pid;
}

int waitTool(pid_t pid)
{
    int status = 0;
    // The wait is retried when a signal interrupts it; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A killed child reports 128 plus the signal number, as a shell does; for example, SIGKILL (9)
    // gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

Result runToolOnTerminal(const std::vector<std::string>& args)
{
    int master = -1, slave = -1;
    // A fixed 100 by 30 window keeps any output that depends on the terminal size the same from
    // run to run.
    struct winsize ws {};
    ws.ws_col = 100;
    ws.ws_row = 30;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty failed");
    TempDir dir;
    const std::string outName = dir.File("stdout");
    const int outFd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        // Only stderr goes to the terminal; stdout still goes to a file, so the two can be checked
        // separately.
        execChild(withProgram(args), {}, outFd, slave, false);
    }
    ::close(outFd);
    ::close(slave);
    Result r;
    char buf[4096];
    // The terminal is drained before the wait, so a child that writes more than the terminal
    // buffers cannot block. The loop ends once the child's side is gone, which needs the parent's
    // slave copy closed first.
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            r.err.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child has closed the terminal
    }
    ::close(master);
    r.exitCode = waitTool(pid);
    r.out = readText(outName);
    return r;
}

void writeRecording(const std::string& path, int format, int sampleRate, const Channels& channels)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // The frame count comes from channel 0, so every other channel must be at least as long.
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // PCM values given at their own width are shifted into the top bits, 8 for 24-bit and 16
    // otherwise; for example, a 16-bit 1 becomes 65536. The shift goes through unsigned, so
    // negative values shift with well-defined bits.
    const int shift = subtype == SF_FORMAT_PCM_24 ? 8 : 16;
    std::vector<float> floats;
    std::vector<int> ints;
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& ch : channels) {
            if (isFloat)
                floats.push_back(static_cast<float>(ch[i]));
            else  // left-justified in 32 bits, as libsndfile's int calls take them
                ints.push_back(static_cast<int>(static_cast<unsigned>(static_cast<int>(ch[i])) << shift));
        }
    const sf_count_t n = static_cast<sf_count_t>(frames);
    const sf_count_t done = isFloat ? sf_writef_float(f, floats.data(), n) : sf_writef_int(f, ints.data(), n);
    sf_close(f);
    if (done != n)
        throw std::runtime_error(path + ": short write");
}

Decoded readRecording(const std::string& path)
{
    Decoded d;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
    if (!f)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const int subtype = d.info.format & SF_FORMAT_SUBMASK;
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Reading undoes the write shift with an arithmetic right shift, which keeps the sign. Other
    // PCM widths shift by 0 and so come back as full 32-bit integers.
    const int shift = subtype == SF_FORMAT_PCM_24 ? 8 : subtype == SF_FORMAT_PCM_16 ? 16 : 0;
    const auto frames = static_cast<std::size_t>(d.info.frames);
    const auto nch = static_cast<std::size_t>(d.info.channels);
    d.channels.assign(nch, std::vector<double>(frames));
    if (isFloat) {
        std::vector<float> v(frames * nch);
        sf_readf_float(f, v.data(), d.info.frames);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < nch; ++c)
                d.channels[c][i] = v[i * nch + c];
    } else {
        std::vector<int> v(frames * nch);
        sf_readf_int(f, v.data(), d.info.frames);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < nch; ++c)
                d.channels[c][i] = v[i * nch + c] >> shift;
    }
    sf_close(f);
    return d;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. Errors such as
    // a missing parent come back through ec as false.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    // directory_iterator throws filesystem_error when the folder cannot be opened, which fails the
    // calling test.
    for (const auto& e : fs::directory_iterator(path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace clitest
