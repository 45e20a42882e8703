#pragma once
// Drives the real wavelet-denoise executable as a user would, and makes and
// reads recordings with libsndfile directly (not through the program's own
// recordings layer).
#include <sndfile.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"

namespace clitest {

// The shared temporary folder of the test helpers.
using ::TempDir;

struct Result {
    int exitCode = -1;  // 128 + signal when killed
    std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the program with args (stdout and stderr into files, stdin empty),
// extra environment variables set, and waits.
Result runTool(const std::vector<std::string>& args, const Env& env = {});
// Runs any command (argv[0] searched in PATH) the same way.
Result runCommand(const std::vector<std::string>& argv, const Env& env = {});
// Starts the program without waiting; stdout and stderr go to the files.
pid_t startTool(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile);
// Waits for a started process: its exit code, or 128 + signal.
int waitTool(pid_t pid);
// Runs the program with stderr on a pseudo-terminal: what the terminal got.
Result runToolOnTerminal(const std::vector<std::string>& args);

// Planar samples: channel c, frame i.
using Channels = std::vector<std::vector<double>>;

// Writes a recording. PCM formats take integer values of their own width
// (16-bit: -32768 ... 32767, 24-bit: -8388608 ... 8388607); float formats
// take floats in [-1, 1].
void writeRecording(const std::string& path, int format, int sampleRate, const Channels& channels);

struct Decoded {
    SF_INFO info{};
    Channels channels;  // as stored: integers of the file's width, or floats
};
// Reads a recording exactly as stored.
Decoded readRecording(const std::string& path);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> listFolder(const std::string& path);

} // namespace clitest
