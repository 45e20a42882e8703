#pragma once
// Whole recordings, block by block: every channel is cut into blocks of 2^N
// samples with margins wide enough that the periodic wrap of a block never
// reaches its kept centre; the centres are joined with a half-cosine
// cross-fade. The output of a block is input - R(c - T(c)), so wherever the
// rule removes nothing the output is the input exactly. Blocks run on worker
// threads; the result does not depend on their number.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Rule.h"
#include "Status.h"

namespace denoise {

struct Settings {
    std::string wavelet = "ri-spline";
    int levels = 7;             // J
    int blockPow = 14;          // blocks of 2^N samples
    int crossfade = -1;         // seam width in samples; -1: 128, or less where blocks are small
    std::string rule = "sure";  // see ruleNames()
    double factor = 1.0;        // multiplies the automatic thresholds
    FixedSettings fixed;        // for the rule "fixed"
    NoiseScope noise = NoiseScope::Block;
    int threads = 0;            // 0: all cores
    // Fused multiply-add in the engines' kernels where the CPU has it:
    // faster, within rounding of the exact kernels (which the main window
    // uses) but not their bits.
    bool fused = false;
    // No coefficient of an automatic rule loses more than this many
    // decibels; infinity: unlimited.
    double maxReductionDb = std::numeric_limits<double>::infinity();
    // With NoiseScope::Block and an automatic rule: every level's noise from
    // its own coefficients, tracked over neighbouring blocks (every block
    // measured, in the pass that de-noises it), rather than level 1's per
    // block. The command line and the recording window turn it on; a
    // stretch de-noised alone then equals the same frames of a whole run
    // only when it reads the blocks a block's noise depends on around them
    // as well (trackReach() blocks on each side).
    bool trackLevels = false;
    // Every level's noise from a noise-only recording (channel c uses the
    // profile's channel c, or its last), in place of the tracked estimate,
    // for the automatic rules; null: blind.
    std::shared_ptr<const struct NoiseProfile> profile;
    // With tracked or profiled noise: the band below the deepest level (left
    // as it is otherwise) is de-noised too, for rumble and brown noise. It
    // cuts whatever of the signal lies there and is no louder than the noise.
    bool lowBand = false;
    // With tracked noise (or a profile without sub-bands): a level is split
    // into sub-bands, each with its noise estimated from the block itself,
    // where that holds the signal better (see SubbandWiener.h). It keeps
    // steady tones in coloured noise, at about 75 % more time.
    bool subbands = false;
};

// Checks the settings alone (names, ranges, depth against block size):
// InvalidSetting naming the setting, with a message such as "level 12 needs
// blocks of at least 2^13 samples; the block is 2^11".
Status check(const Settings& settings);
// The same, as text only.
bool validate(const Settings& settings, std::string& error);

// Where the samples come from and go to: planar channels in order. The
// source is read by frame range (within [0, frames)), from the calling
// thread only, block after block; neighbouring ranges can overlap by the
// margins, and with a global noise estimate the recording is read twice
// (with the noise tracked per level, a stretch is read twice; a whole
// recording once).
// The sink receives the output strictly in order, each frame once.
class Source {
public:
    virtual ~Source() = default;
    virtual std::int64_t frames() const = 0;
    virtual int channels() const = 0;
    virtual bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) = 0;
};
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const double* const* channels, std::int64_t count, std::string& error) = 0;
};

struct ChannelReport {
    // The noise level per block (one value with NoiseScope::Global), NaN for
    // rules without a noise model; and the mean threshold per level 1 ... J
    // over the blocks that thresholded it (index 0 unused; NaN for a level no
    // block thresholded).
    std::vector<double> sigma;
    std::vector<double> meanThreshold;
    // Samples that were NaN or infinite and went in as 0.
    std::int64_t nonFinite = 0;
};
struct Report {
    std::int64_t frames = 0;
    int channels = 0;
    double seconds = 0.0;       // wall-clock time of the run
    std::vector<ChannelReport> perChannel;
};

// Frames done so far and the total; monotone, the total reached exactly once.
// With a global noise estimate, or the noise tracked per level over time,
// the measurement of every block counts as well, so the total is then
// twice the frames (with the noise tracked, both grow together).
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

// What a run with the noise tracked per level measured of every block:
// it depends only on the samples, the wavelet, the depth, the block size,
// the seams and the fused kernels, not on the rule or its factor. A caller
// that runs the same samples again (a preview while tuning the thresholds)
// passes the same memo to skip the measurement; a memo of other settings or of a
// recording of another shape is measured anew. The caller keeps the memo
// with the samples it was measured on, and uses it in one run at a time,
// unless it fits (below): a fitting memo is only read, by any number of runs.
struct TrackMemo;
std::shared_ptr<TrackMemo> makeTrackMemo();
// Whether the memo holds the first pass over a recording of frames x
// channels with these settings.
bool trackMemoFits(const TrackMemo& memo, const Settings& settings, std::int64_t frames, int channels);
struct Control {
    ProgressFn progress;                     // may be empty; called from the calling thread
    const std::atomic<bool>* cancel = nullptr;  // checked at least once per block
    // A stretch of the recording: only frames [first, end) reach the sink
    // (end < 0: to the end), exactly as a run over the whole recording gives
    // them; only the blocks that reach the stretch are computed.
    std::int64_t first = 0, end = -1;
    // With a global noise estimate: the level per channel, from an earlier
    // estimate of the whole recording (empty: estimated in a first pass).
    std::vector<double> noise;
    // Only the global noise estimate, into the report; nothing to the sink.
    bool noiseOnly = false;
    // May be null; see TrackMemo.
    std::shared_ptr<TrackMemo> trackMemo;
    // With the noise tracked per level: every block is measured before any
    // is de-noised (two analyses per block), as a stretch of the recording
    // is. The output is the same as that of the single pass a whole run
    // otherwise makes; for comparisons.
    bool measureFirst = false;
};

// Streams source to sink. A cancelled run ends with Code::Cancelled (and
// the message "cancelled"); a failing source or sink with Code::Io and its
// message. The report is set only on success.
//
// Thread contract: call from one thread; the source, the sink and the
// progress callback are used on that thread only, while workers of the run
// share the rule (Rule::decide runs on several threads at once). Several
// runs may go on at the same time on different threads.
Status run(Source& source, Sink& sink, const Settings& settings, const Control& control, Report& report);

// The same with a rule object of the caller's in place of settings.rule
// (prepared by the run like a rule made by name).
Status run(Source& source, Sink& sink, const Settings& settings, Rule& rule, const Control& control,
           Report& report);

// The same on signals in memory: output gets the input's shape, and changes
// only on success.
Status runInMemory(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                   const Settings& settings, const Control& control, Report& report);

// The calls above with the status as text only (false on any failure).
bool run(Source& source, Sink& sink, const Settings& settings, const Control& control, Report& report,
         std::string& error);
bool runInMemory(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                 const Settings& settings, const Control& control, Report& report, std::string& error);

// One periodic block of `length` samples (a multiple of 2^levels) without
// margins and without subtraction: output = R(T(c)), the way the window's
// Analyze command computes its output. For comparisons and tests.
bool runPeriodicBlock(const double* input, int length, double* output, const Settings& settings,
                      std::string& error);

} // namespace denoise
