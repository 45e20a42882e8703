// The recordings layer on a fuzzed file held in memory: libsndfile reads it
// through virtual I/O, and the layer reads every frame (up to a cap that
// keeps runs fast), then seeks back to the start and reads the first frame
// again, which must equal the first frame read in order.
//
// Input: the file itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "AudioFile.h"

namespace {

// Frames times channels read per input at most: long claimed lengths and
// channel counts must not slow the search down.
constexpr std::int64_t kMaxSamples = 1 << 10;
constexpr std::int64_t kBlock = 128;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_audio_read: %s\n", what);
        // Also where the sanitizers report, which stays open when the run
        // closes stderr (-close_fd_mask=2).
        __sanitizer_report_error_summary((std::string("fuzz_audio_read: ") + what).c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    audio::Error error;
    auto reader = audio::Reader::openMemory(pData, nSize, "fuzz.wav", error);
    if (!reader) {
        check(error.message.rfind("fuzz.wav: ", 0) == 0, "a refusal names the file");
        return 0;
    }
    const audio::Info& info = reader->info();
    check(info.frames >= 0 && info.channels >= 1 && info.sampleRate >= 1, "plausible info");
    check(!info.container.empty() && !info.subtype.empty(), "format names");

    const int channels = info.channels;
    const std::int64_t block = std::max<std::int64_t>(1, std::min<std::int64_t>(kBlock, kMaxSamples / channels));
    const std::int64_t frames = std::min<std::int64_t>(info.frames, std::max<std::int64_t>(block, kMaxSamples / channels));
    std::vector<double> storage(static_cast<std::size_t>(block * channels));
    std::vector<double*> p(channels);
    for (int c = 0; c < channels; ++c)
        p[c] = storage.data() + c * block;

    std::vector<double> firstFrame;
    for (std::int64_t first = 0; first < frames; first += block) {
        const std::int64_t n = std::min(block, frames - first);
        if (!reader->read(first, n, p.data(), error)) {
            check(error.message.rfind("fuzz.wav: ", 0) == 0, "a read error names the file");
            return 0;
        }
        if (first == 0)
            for (int c = 0; c < channels; ++c)
                firstFrame.push_back(p[c][0]);
    }
    // Back to the start by seek (cheap for every coder, unlike a seek into
    // the middle of a compressed stream): the same first frame, bit for bit
    // (NaN included); then one frame in order.
    if (frames > 1 && reader->read(0, 1, p.data(), error)) {
        for (int c = 0; c < channels; ++c)
            check(std::memcmp(&p[c][0], &firstFrame[static_cast<std::size_t>(c)], sizeof(double)) == 0,
                  "the first frame reads the same after a seek back");
        (void)reader->read(1, 1, p.data(), error);
    }
    check(!reader->read(info.frames, 1, p.data(), error), "a range beyond the end is refused");
    return 0;
}
