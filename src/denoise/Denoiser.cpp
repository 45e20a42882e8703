// Whole recordings, block by block: the plan (BlockPlan), the workers
// (BlockPipeline), the joins (SeamBlender) and the report (ThresholdStats)
// put together.
//
// The output of a block is input - R(c - T(c)): only what the rule removes
// goes through the reconstruction, so a rule that removes nothing returns
// the input bit for bit. Only the centre is kept, so with engines that
// offer it only the values that reach the centre are computed (the same
// bits as the whole block's), and only the levels the rule switches on
// when its decision does not depend on the coefficients.
#include "Denoiser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include "AnalyseBlock.h"
#include "BlockPipeline.h"
#include "BlockPlan.h"
#include "Limits.h"
#include "NoiseProfile.h"
#include "NoiseTracker.h"
#include "NonFinite.h"
#include "NumberText.h"
#include "SeamBlender.h"
#include "ThresholdStats.h"
#include "Transform.h"

namespace denoise {

// Keeps a Track pass's measurements, per channel, block and level, so a later run over the same
// recording can skip measuring. fits compares the frame count, the channel count, the wavelet,
// fused and all five plan fields; no other setting takes part in the match.
struct TrackMemo {
    std::string wavelet;
    Plan plan;
    bool fused = false;
    std::int64_t frames = -1;
    std::vector<std::vector<std::vector<LevelStats>>> stats;  // [channel][block][level]

    bool fits(const Settings& s, const Plan& p, std::int64_t n, int channels) const
    {
        return frames == n && stats.size() == static_cast<std::size_t>(channels) && wavelet == s.wavelet &&
               fused == s.fused && plan.block == p.block && plan.levels == p.levels && plan.margin == p.margin &&
               plan.fade == p.fade && plan.stride == p.stride;
    }
};

std::shared_ptr<TrackMemo> makeTrackMemo() { return std::make_shared<TrackMemo>(); }

// Builds the plan from the settings again; settings that fail any check never fit.
bool trackMemoFits(const TrackMemo& memo, const Settings& settings, std::int64_t frames, int channels)
{
    std::unique_ptr<Transform> transform;
    Plan plan;
    return checkSettings(settings, transform, plan).ok() && memo.fits(settings, plan, frames, channels);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Status noMemoryFor(const Settings& s)
{
    return Status::fail(Code::NoMemory, "not enough memory for blocks of 2^" + numberText(s.blockPow) + " samples");
}

// Everything one run needs besides the source and sink.
struct RunState {
    const Settings& settings;
    const Control& control;
    Plan plan;
    Rule* rule = nullptr;
    std::vector<Worker> workers;
    std::int64_t frames = 0;
    int channels = 0;
    // Frames: total is what the run expects to report, progressed the running sum passed to the
    // callback.
    std::int64_t total = 0, progressed = 0;
    Report rep;

    // Called from the consume callbacks and the run's own steps, so it runs on the calling thread
    // only.
    void progress(std::int64_t n)
    {
        progressed += n;
        if (control.progress) control.progress(progressed, total);
    }
};

// One engine per worker; the first takes over the engine the check made.
Status makeWorkers(RunState& st, std::unique_ptr<Transform> first, std::int64_t tasks)
{
    // Tasks are blocks times channels, so a short mono file gets few workers.
    const int threads = threadCount(st.settings.threads, tasks);
    st.workers.resize(static_cast<std::size_t>(threads));
    std::string error;
    for (int i = 0; i < threads; ++i) {
        // Each engine's filters and storage for a large block take a while.
        if (st.control.cancel && st.control.cancel->load()) return Status::fail(Code::Cancelled, "cancelled");
        Worker& w = st.workers[static_cast<std::size_t>(i)];
        // The first engine is the one prepareRule already sized for the block; every other engine
        // is made and sized here, and a failure is reported as lack of memory.
        if (i == 0) {
            w.transform = std::move(first);
        } else {
            w.transform = makeTransform(st.settings.wavelet, error);
            if (!w.transform || !w.transform->init(st.plan.block)) return noMemoryFor(st.settings);
        }
        w.transform->allowFused(st.settings.fused);
        w.blindSubbands = st.settings.subbands;
        w.transform->setCancel(st.control.cancel);
        // allocate returns false only on a raised cancel flag.
        if (!w.allocate(st.plan.block, st.control.cancel)) return Status::fail(Code::Cancelled, "cancelled");
    }
    return {};
}

// The first pass with a global noise estimate: one noise level per channel.
Status estimateNoise(RunState& st, BlockPipeline& pipeline, std::vector<double>& sigma)
{
    // One estimator per channel; a rule that gives none cannot run a global estimate.
    std::vector<std::unique_ptr<NoiseEstimator>> estimators;
    for (int c = 0; c < st.channels; ++c) {
        estimators.push_back(st.rule->makeNoiseEstimator());
        if (!estimators.back())
            return Status::invalid("rule", "threshold rule '" + st.settings.rule + "' has no noise estimator");
    }
    // Blocks arrive in order; each adds its own part's level-1 coefficients, and progress counts
    // the frames it stands for, so the pass sums to the recording's length.
    auto feed = [&](Job& job) {
        for (int c = 0; c < st.channels; ++c)
            estimators[c]->add(job.l1re[c].data(), job.l1im[c].data(), static_cast<int>(job.l1re[c].size()));
        st.progress(job.span.own);
        return Status{};
    };
    if (Status s = pipeline.run(st.workers, *st.rule, Pass::Noise, sigma, feed); !s) return s;
    // Each sigma is known only after every block was fed; the report keeps it as a single value.
    for (int c = 0; c < st.channels; ++c) {
        sigma[c] = estimators[c]->sigma();
        st.rep.perChannel[c].sigma.assign(1, sigma[c]);
    }
    return {};
}

// De-noised blocks in order through the seam blender to the sink, their
// thresholds into the report.
class BlockWriter {
public:
    // Per-block sigmas enter the thresholds' report only for the block noise scope outside a
    // global estimate; first and end are clamped as in runChecked.
    BlockWriter(RunState& st, Sink& sink, std::int64_t blocks, bool global)
        : m_st(st), m_sink(sink), m_blocks(blocks), m_stats(st.channels, st.plan.levels),
          m_seams(st.channels, st.plan.fade), m_outPtr(static_cast<std::size_t>(st.channels)),
          m_blockSigma(!global && st.settings.noise == NoiseScope::Block),
          m_first(std::clamp<std::int64_t>(st.control.first, 0, st.frames)),
          m_end(st.control.end < 0 ? st.frames : std::clamp(st.control.end, m_first, st.frames))
    {
    }

    Status operator()(Job& job)
    {
        const Plan& plan = m_st.plan;
        // The last block writes what it keeps of the signal, every other block one stride.
        const bool last = job.index + 1 == m_blocks;
        const std::int64_t count = last ? job.span.keep : plan.stride;
        for (int c = 0; c < m_st.channels; ++c) {
            double* o = job.out[c].data();
            // Every block passes through the blender, even one before the range, so the seam held
            // for the next block is always primed.
            m_seams.blend(c, o, count, plan.stride, job.index == 0, last);
            m_outPtr[c] = o;
        }
        // Of a stretch, only its own frames; a block before it only primes
        // the seam.
        const std::int64_t at = job.index * plan.stride;
        // Clips to the requested range: stride 16, block 3 at 48, first 50 writes frames 50 to 64,
        // 14 of them, starting 2 into the output.
        const std::int64_t from = std::max(at, m_first), to = std::min(at + count, m_end);
        if (to <= from) return Status{};
        for (int c = 0; c < m_st.channels; ++c) {
            // A block that writes nothing is left out of the threshold statistics.
            m_stats.add(c, job.lt[c], m_blockSigma);
            m_outPtr[c] += from - at;
        }
        if (Status s = writeInPieces(m_sink, m_outPtr.data(), m_st.channels, to - from, m_st.control.cancel); !s)
            return s;
        m_st.progress(to - from);
        return Status{};
    }

    // Folds the collected thresholds into the report once the last block is written.
    void finish() { m_stats.finish(m_st.rep.perChannel); }

private:
    RunState& m_st;
    Sink& m_sink;
    std::int64_t m_blocks;
    ThresholdStats m_stats;
    SeamBlender m_seams;
    std::vector<const double*> m_outPtr;
    bool m_blockSigma;
    std::int64_t m_first, m_end;
};

// The de-noising pass: blocks in order through the seam blender to the sink.
Status denoisePass(RunState& st, BlockPipeline& pipeline, Sink& sink, const std::vector<double>& sigma, bool global,
                   const std::vector<std::vector<LevelNoise>>* levelNoise, double keepGain)
{
    BlockWriter writer(st, sink, pipeline.blocks(), global);
    auto write = [&](Job& job) { return writer(job); };
    if (Status s = pipeline.run(st.workers, *st.rule, Pass::Denoise, sigma, write, levelNoise, keepGain,
                                st.settings.lowBand);
        !s)
        return s;
    writer.finish();
    return {};
}

// How far the noise is tracked, and the rule's spectral bound.
TrackOptions trackOptions(const RunState& st)
{
    TrackOptions track;
    // Both the tracking window and the wider reach are measured in blocks and follow from the
    // stride.
    track.halfWindow = trackHalfWindow(st.plan.stride);
    track.reach = trackReach(st.plan.stride);
    // A rule with no spectral bound leaves the list empty.
    if (!st.rule->whiteGains(track.whiteGain)) track.whiteGain.clear();
    return track;
}

// Records the key fits() compares together with the measurements, which are moved, not copied.
void fillMemo(TrackMemo& memo, const RunState& st, std::vector<std::vector<std::vector<LevelStats>>>&& stats)
{
    memo.wavelet = st.settings.wavelet;
    memo.plan = st.plan;
    memo.fused = st.settings.fused;
    memo.frames = st.frames;
    memo.stats = std::move(stats);
}

// The noise tracked over time in one pass over the whole recording: each
// block is de-noised from its own analysis as soon as the blocks its noise
// depends on are measured (its tracking window, or its wider window where
// that shows no noise at some level). The same bytes as the two passes
// (trackNoisePass, then denoisePass).
Status trackedPass(RunState& st, BlockPipeline& pipeline, Sink& sink, const std::vector<double>& sigma,
                   double keepGain)
{
    const TrackOptions track = trackOptions(st);
    const std::int64_t blocks = pipeline.blocks();
    const auto nc = static_cast<std::size_t>(st.channels);
    std::vector<std::vector<std::vector<LevelStats>>> measured(nc);
    BlockWriter writer(st, sink, blocks, false);
    BlockPipeline::TrackedCalls calls;
    // Each channel's list grows in block order, so entry b is block b's measurement.
    calls.measured = [&](Job& job) {
        for (std::size_t c = 0; c < nc; ++c) measured[c].push_back(job.stats[c]);
        st.progress(job.span.own);
        return Status{};
    };
    // Any channel whose window is not yet complete makes the whole block wait; the pipeline asks
    // again after more blocks are measured.
    calls.noise = [&](Job& job) {
        for (std::size_t c = 0; c < nc; ++c)
            if (!trackNoiseOfBlock(measured[c], blocks, job.index, st.plan.levels, track, st.settings.lowBand,
                                   job.noise[c]))
                return false;
        return true;
    };
    calls.write = [&](Job& job) { return writer(job); };
    if (Status s = pipeline.runTracked(st.workers, *st.rule, sigma, calls, track.halfWindow, track.reach, keepGain,
                                       st.settings.lowBand);
        !s)
        return s;
    writer.finish();
    // Filled only after the whole pass, when every block was measured.
    if (TrackMemo* memo = st.control.trackMemo.get()) fillMemo(*memo, st, std::move(measured));
    return {};
}

// The first pass with the noise tracked over time: every level of every
// block measured, then each block's noise from its neighbourhood.
Status trackNoisePass(RunState& st, BlockPipeline& pipeline, const std::vector<double>& sigma,
                      std::vector<std::vector<LevelNoise>>& levelNoise)
{
    TrackMemo* memo = st.control.trackMemo.get();
    std::vector<std::vector<std::vector<LevelStats>>> measured;
    const std::vector<std::vector<std::vector<LevelStats>>>* stats = &measured;
    // A fitting memo skips the measuring pass; its frames are still reported as progress so the
    // total, which counts that pass, is reached.
    if (memo && memo->fits(st.settings, st.plan, st.frames, st.channels)) {
        if (st.control.cancel && st.control.cancel->load()) return Status::fail(Code::Cancelled, "cancelled");
        stats = &memo->stats;
        st.progress(st.frames);
    } else {
        measured.resize(static_cast<std::size_t>(st.channels));
        auto collect = [&](Job& job) {
            for (int c = 0; c < st.channels; ++c) measured[c].push_back(job.stats[c]);
            st.progress(job.span.own);
            return Status{};
        };
        // Measured afresh; when a memo is given the results move into it and are read from there.
        if (Status s = pipeline.run(st.workers, *st.rule, Pass::Track, sigma, collect); !s) return s;
        if (memo) {
            fillMemo(*memo, st, std::move(measured));
            stats = &memo->stats;
        }
    }
    const TrackOptions track = trackOptions(st);
    levelNoise.resize(static_cast<std::size_t>(st.channels));
    // Each channel's per-block noise comes from its own measurements alone.
    for (int c = 0; c < st.channels; ++c) trackNoise((*stats)[c], st.plan.levels, track, levelNoise[c]);
    return {};
}

// A noise profile's levels for every block.
Status profileNoise(RunState& st, std::int64_t blocks, std::vector<std::vector<LevelNoise>>& levelNoise)
{
    const NoiseProfile& p = *st.settings.profile;
    // The profile must have channels, reach at least the run's depth and use the same wavelet.
    if (p.channels.empty() || p.levels < st.plan.levels || p.wavelet != st.settings.wavelet)
        return Status::invalid("profile", "the noise profile (-w " + p.wavelet + ", " + numberText(p.levels) +
                                              " levels) does not fit the run (-w " + st.settings.wavelet + ", " +
                                              numberText(st.plan.levels) + " levels)");
    levelNoise.resize(static_cast<std::size_t>(st.channels));
    for (int c = 0; c < st.channels; ++c) {
        // A recording with more channels than the profile reuses its last one: a mono profile
        // serves both channels of a stereo file.
        LevelNoise n = p.channels[std::min<std::size_t>(static_cast<std::size_t>(c), p.channels.size() - 1)];
        // The band below the deepest level is the profile's only at its own depth.
        if (p.levels != st.plan.levels && !n.devRe.empty() && !n.devIm.empty()) n.devRe[0] = n.devIm[0] = 0.0;
        // Levels + 1 entries: a deeper profile loses its deepest levels.
        n.devRe.resize(static_cast<std::size_t>(st.plan.levels + 1));
        n.devIm.resize(static_cast<std::size_t>(st.plan.levels + 1));
        if (!p.subbands.empty())
            n.subbands = std::make_shared<const std::vector<std::vector<double>>>(
                p.subbands[std::min<std::size_t>(static_cast<std::size_t>(c), p.subbands.size() - 1)]);
        // Every block gets the same noise.
        levelNoise[c].assign(static_cast<std::size_t>(blocks), n);
    }
    return {};
}

Status checkSource(const Source& source)
{
    if (source.channels() <= 0) return Status::fail(Code::Io, "the recording has no channels");
    if (source.frames() < 0) return Status::fail(Code::Io, "the recording reports a negative length");
    return {};
}

// The run's rule (given, or made into made from the settings), set up
// for the transform, which is sized for the plan's blocks first.
Status prepareRule(RunState& st, Rule* given, std::unique_ptr<Rule>& made, Transform& transform)
{
    const Settings& settings = st.settings;
    const Control& control = st.control;
    std::string error;
    if (!given) {
        made = makeRule(settings.rule, settings.fixed, settings.factor, error);
        if (!made) return Status::invalid("rule", error);
    }
    st.rule = given ? given : made.get();
    // The transform is sized for the block before the rule is prepared on it; it later becomes the
    // first worker's engine.
    if (!transform.init(st.plan.block)) return noMemoryFor(settings);
    transform.setCancel(control.cancel);
    // The set-up of an automatic rule can take long at great depths.
    if (control.cancel && control.cancel->load()) return Status::fail(Code::Cancelled, "cancelled");
    // The rule sees the cancel flag only while it prepares.
    st.rule->setCancel(control.cancel);
    const bool prepared = st.rule->prepare(transform, st.plan.block, st.plan.levels, error);
    st.rule->setCancel(nullptr);
    if (!prepared) {
        // A failed preparation under a raised flag is a cancel; otherwise the engine refused.
        if (control.cancel && control.cancel->load()) return Status::fail(Code::Cancelled, "cancelled");
        return Status::fail(Code::EngineRefused, error);
    }
    return {};
}

// Runs only the blocks whose kept part reaches [first, end), and the one
// before, whose tail the first of them blends with.
void limitToRange(BlockPipeline& pipeline, std::int64_t S, std::int64_t first, std::int64_t end)
{
    // S = 16, first 50, end 100: blocks 2 to 6, block 2 only priming the seam; an empty range
    // gives no blocks.
    const std::int64_t firstBlock = std::max<std::int64_t>(first / S - 1, 0);
    const std::int64_t endBlock = end > first ? (end - 1) / S + 1 : firstBlock;
    pipeline.limit(firstBlock, endBlock);
}

// Reads as the run in order (checks, rule, noise passes, the denoising
// pass); the flags it derives feed several passes, so a further split
// would only hand them around.
Status runChecked(Source& givenSource, Sink& sink, const Settings& settings, Rule* given, const Control& control,
                  Report& report)
{
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<Transform> transform;
    // Aggregate initialisation in field order: plan, rule, workers, frames, channels, total,
    // progressed, report.
    RunState st{settings, control, {}, nullptr, {}, 0, 0, 0, 0, {}};
    if (Status s = checkSettings(settings, transform, st.plan); !s) return s;
    if (Status s = checkSource(givenSource); !s) return s;
    FiniteSource source(givenSource);
    st.frames = source.frames();
    st.channels = source.channels();
    st.rep.frames = st.frames;
    st.rep.channels = st.channels;
    st.rep.perChannel.assign(static_cast<std::size_t>(st.channels), {});
    // Levels 0 to J per channel start as NaN until the statistics fill them.
    for (auto& pc : st.rep.perChannel) pc.meanThreshold.assign(static_cast<std::size_t>(st.plan.levels + 1), kNaN);

    std::unique_ptr<Rule> made;
    if (Status s = prepareRule(st, given, made, *transform); !s) return s;

    // A rule that uses no noise never runs a global estimate, whatever the scope.
    const bool global = settings.noise == NoiseScope::Global && st.rule->usesNoise();
    // A given estimate is taken only with exactly one value per channel; otherwise it is measured.
    const bool noiseGiven = global && control.noise.size() == static_cast<std::size_t>(st.channels);
    if (control.noiseOnly && !global)
        return Status::invalid("noise", "a noise estimate alone needs an automatic rule with the global noise scope");
    const std::int64_t first = std::clamp<std::int64_t>(control.first, 0, st.frames);
    const std::int64_t end = control.end < 0 ? st.frames : std::clamp(control.end, first, st.frames);
    // The frames to be written; a noise estimate alone writes none.
    const std::int64_t own = control.noiseOnly ? 0 : end - first;
    // A profile, when it applies, takes precedence over tracking, which requires !profiled.
    const bool profiled = !global && settings.profile && st.rule->usesNoise() && st.rule->takesLevelNoise();
    const bool tracked = settings.trackLevels && !global && !profiled && !control.noiseOnly &&
                         settings.noise == NoiseScope::Block &&
                         st.rule->usesNoise() && st.rule->takesLevelNoise();
    // Decibels to an amplitude share: 6 dB gives 10^-0.3, about 0.5; an infinite limit gives 0,
    // unlimited.
    const double keepGain =
        std::isfinite(settings.maxReductionDb) ? std::pow(10.0, -settings.maxReductionDb / 20.0) : 0.0;
    // A measuring pass counts the whole recording once more: 1000 frames with 200 to write gives
    // 1200.
    st.total = (global && !noiseGiven) || tracked ? st.frames + own : own;
    // An empty recording gets no pipeline and no workers, only a cancel check and one progress
    // call.
    if (st.frames == 0) {
        if (control.cancel && control.cancel->load()) return Status::fail(Code::Cancelled, "cancelled");
        st.progress(0);
    } else {
        BlockPipeline pipeline(source, st.plan, st.channels, st.frames, control.cancel);
        if (Status s = makeWorkers(st, std::move(transform), pipeline.blocks() * st.channels); !s) return s;
        std::vector<double> sigma(static_cast<std::size_t>(st.channels), kNaN);
        if (noiseGiven) {
            sigma = control.noise;
            for (int c = 0; c < st.channels; ++c) st.rep.perChannel[c].sigma.assign(1, sigma[c]);
        } else if (global) {
            if (Status s = estimateNoise(st, pipeline, sigma); !s) return s;
        } else if (settings.noise == NoiseScope::Global) {
            for (auto& pc : st.rep.perChannel) pc.sigma.assign(1, kNaN);
        }
        std::vector<std::vector<LevelNoise>> levelNoise;
        // A run over the whole recording tracks the noise in the pass that
        // de-noises, unless the measurements are known already.
        const TrackMemo* memo = control.trackMemo.get();
        // One pass needs the whole recording, no request to measure first and no fitting memo,
        // which makes a separate measurement free.
        const bool onePass = tracked && first == 0 && end == st.frames && !control.measureFirst &&
                             !(memo && memo->fits(settings, st.plan, st.frames, st.channels));
        if (onePass) {
            if (Status s = trackedPass(st, pipeline, sink, sigma, keepGain); !s) return s;
        } else if (profiled) {
            if (Status s = profileNoise(st, pipeline.blocks(), levelNoise); !s) return s;
        } else if (tracked) {
            if (Status s = trackNoisePass(st, pipeline, sigma, levelNoise); !s) return s;
        }
        if (control.noiseOnly) {
            st.progress(0);
        } else if (!onePass) {
            // The range is applied only now, after any noise pass over the whole recording.
            if (first > 0 || end < st.frames) limitToRange(pipeline, st.plan.stride, first, end);
            if (Status s = denoisePass(st, pipeline, sink, sigma, global,
                                       profiled || tracked ? &levelNoise : nullptr, keepGain);
                !s)
                return s;
        }
    }
    // Each channel's count from the FiniteSource wrapper goes into the report.
    for (int c = 0; c < st.channels; ++c) st.rep.perChannel[c].nonFinite = source.counts()[static_cast<std::size_t>(c)];
    st.rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report = std::move(st.rep);
    return {};
}

// Storage and threads the run could not get end the run, not the program.
Status runGuarded(Source& source, Sink& sink, const Settings& settings, Rule* rule, const Control& control,
                  Report& report)
{
    // Allocation failures and failed thread starts become statuses; other exceptions pass through.
    try {
        return runChecked(source, sink, settings, rule, control, report);
    } catch (const std::bad_alloc&) {
        return noMemoryFor(settings);
    } catch (const std::system_error& e) {
        return Status::fail(Code::NoMemory, std::string("cannot start worker threads: ") + e.what());
    }
}

// Reads straight from caller's vectors; the channel count is the vector count and the length that
// of channel 0.
class MemorySource final : public Source {
public:
    explicit MemorySource(const std::vector<std::vector<double>>& input) : m_input(input) {}
    std::int64_t frames() const override
    {
        return m_input.empty() ? 0 : static_cast<std::int64_t>(m_input[0].size());
    }
    int channels() const override { return static_cast<int>(m_input.size()); }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) override
    {
        // A read past either end fails instead of copying.
        if (first < 0 || count < 0 || first + count > frames()) {
            error = "read outside the signal";
            return false;
        }
        for (std::size_t c = 0; c < m_input.size(); ++c)
            std::copy(m_input[c].begin() + first, m_input[c].begin() + first + count, channels[c]);
        return true;
    }

private:
    const std::vector<std::vector<double>>& m_input;
};

class MemorySink final : public Sink {
public:
    explicit MemorySink(std::vector<std::vector<double>>& output) : m_output(output) {}
    // Appends each call's frames in order to the output vectors and always succeeds.
    bool write(const double* const* channels, std::int64_t count, std::string&) override
    {
        for (std::size_t c = 0; c < m_output.size(); ++c)
            m_output[c].insert(m_output[c].end(), channels[c], channels[c] + count);
        return true;
    }

private:
    std::vector<std::vector<double>>& m_output;
};

// The message is set only on failure; success leaves error untouched.
bool asText(const Status& status, std::string& error)
{
    if (!status) error = status.message;
    return status.ok();
}

} // namespace

Status check(const Settings& settings)
{
    std::unique_ptr<Transform> transform;
    Plan plan;
    return checkSettings(settings, transform, plan);
}

bool validate(const Settings& settings, std::string& error) { return asText(check(settings), error); }

Status run(Source& source, Sink& sink, const Settings& settings, const Control& control, Report& report)
{
    return runGuarded(source, sink, settings, nullptr, control, report);
}

Status run(Source& source, Sink& sink, const Settings& settings, Rule& rule, const Control& control, Report& report)
{
    return runGuarded(source, sink, settings, &rule, control, report);
}

bool run(Source& source, Sink& sink, const Settings& settings, const Control& control, Report& report,
         std::string& error)
{
    return asText(run(source, sink, settings, control, report), error);
}

Status runInMemory(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                   const Settings& settings, const Control& control, Report& report)
{
    // Every channel must match channel 0's length before anything runs.
    for (std::size_t c = 1; c < input.size(); ++c) {
        if (input[c].size() != input[0].size())
            return Status::fail(Code::Io, "channel " + numberText(static_cast<std::int64_t>(c)) + " has " +
                                              numberText(static_cast<std::int64_t>(input[c].size())) +
                                              " frames, channel 0 has " +
                                              numberText(static_cast<std::int64_t>(input[0].size())));
    }
    std::vector<std::vector<double>> result(input.size());
    try {
        // Reserving the whole output first reports lack of memory before the run starts.
        for (std::size_t c = 0; c < input.size(); ++c) result[c].reserve(input[c].size());
    } catch (const std::bad_alloc&) {
        return Status::fail(Code::NoMemory, "not enough memory for the output");
    }
    MemorySource source(input);
    MemorySink sink(result);
    if (Status s = run(source, sink, settings, control, report); !s) return s;
    // The caller's output changes only after a successful run.
    output = std::move(result);
    return {};
}

bool runInMemory(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                 const Settings& settings, const Control& control, Report& report, std::string& error)
{
    return asText(runInMemory(input, output, settings, control, report), error);
}

// One block treated as periodic, with no margins, seams or pipeline; its length must be a multiple
// of 2^J, so 20 samples at 3 levels are refused.
bool runPeriodicBlock(const double* input, int length, double* output, const Settings& settings,
                      std::string& error)
{
    auto transform = makeTransform(settings.wavelet, error);
    if (!transform) return false;
    transform->allowFused(settings.fused);
    const int J = settings.levels;
    if (J < kMinLevels || J > kMaxLevels || length <= 0 || length % (1 << J) != 0) {
        error = "a periodic block of " + numberText(length) + " samples cannot be split into 2^" + numberText(J);
        return false;
    }
    auto rule = makeRule(settings.rule, settings.fixed, settings.factor, error);
    if (!rule) return false;
    if (!transform->init(length)) {
        error = "not enough memory for a block of " + numberText(length) + " samples";
        return false;
    }
    if (!rule->prepare(*transform, length, J, error)) return false;
    BlockAnalysis a;
    // NaN is passed for sigma.
    if (Status s = analyseBlock(*transform, *rule, input, length, J, kNaN, a); !s) return asText(s, error);
    // The output is rebuilt from the shrunk coefficients.
    const CoefSpan o{a.shrunkRe, a.shrunkIm};
    if (!transform->reconstruct(output, o, J, length)) {
        error = "the wavelet engine refused the block";
        return false;
    }
    return true;
}

} // namespace denoise
