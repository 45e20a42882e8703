#pragma once
// Blocks on worker threads: the calling thread reads blocks in order,
// workers (each with its own engine) transform one (block, channel) at a
// time, and the calling thread hands finished blocks in order to the
// consumer; at most a few blocks per worker are in flight. Nothing a worker
// computes depends on which worker it is, so the result does not depend on
// the number of threads.
//
// Thread contract: a pipeline is driven from one thread (the source is read
// and the consumer called only there); its workers share only the rule,
// whose decide() is const and called concurrently.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BlockPlan.h"
#include "Denoiser.h"
#include "NoiseTracker.h"
#include "Rule.h"
#include "Status.h"

namespace denoise {

class Transform;

// Storage whose elements start unset: a block's samples are all written
// (read, copied or mirrored in pieces) before they are read, and zeroing a
// large block first would be a long step no cancel can interrupt.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Samples = std::vector<double, UnsetAllocator<double>>;

// Per worker: its own engine and scratch storage.
struct Worker {
    std::unique_ptr<Transform> transform;
    std::vector<double> re, im, rec;
    std::vector<double> scaled;  // a block of huge samples, scaled down
    std::vector<double> orig, origIm;  // a band before removal, for the reduction limit
    std::vector<double> wiener, wienerIm;  // a band's Wiener half of a blend
    bool blindSubbands = false;            // Settings::subbands
    // False when the cancel flag was up before one of the arrays.
    bool allocate(int block, const std::atomic<bool>* cancel = nullptr);
};

// Noise: level 1 for a global estimate; Track: every level measured, for
// the noise tracked over time; Tracked: both halves of the tracked noise's
// run in one pass (see BlockPipeline::runTracked).
enum class Pass { Noise, Track, Denoise, Tracked };

// What a worker does to a block: the whole of its pass, or in a Tracked
// pass the analysis and measurement, then the de-noising of that analysis.
enum class Stage { Whole, Analyse, Finish };

// One block of all channels in flight.
struct Job {
    std::int64_t index = 0;
    BlockSpan span;
    std::vector<Samples> in;                      // B mirrored samples per channel
    std::vector<Samples> out;                     // `keep` output samples per channel
    std::vector<std::vector<double>> l1re, l1im;  // noise pass: level-1 coefficients of the own part
    std::vector<LevelThresholds> lt;              // the rule's decision per channel
    std::vector<std::vector<LevelStats>> stats;   // track pass: what the block shows of each level
    // Tracked pass: per channel the block's analysis, kept from the
    // measurement to the de-noising (when keep is set), whether it is
    // there (a block of huge samples, or a rule that reads no
    // coefficients, is analysed again), and the block's noise.
    bool keep = false;
    std::vector<Samples> coefRe, coefIm;
    std::vector<char> analysed;
    std::vector<LevelNoise> noise;
    int firstInside = 0, endInside = 0;           // the block's samples [first, end) lie inside the signal
    int remaining = 0;                            // channels not yet done (under the pool's lock)
    Status status;                                // the first failure of a channel (under the pool's lock)
};

// More workers than tasks would idle, and far more than cores only cost
// memory; the result is the same for any count.
int threadCount(int wanted, std::int64_t tasks);

// The most frames one call to a source or sink moves: a large block is read
// and written in such pieces with a cancel check between them, so that a
// cancel is answered within one piece whatever the block size.
constexpr std::int64_t kIoFrames = std::int64_t{1} << 16;

// source.read in pieces of at most kIoFrames, with the cancel flag checked
// before each; Code::Cancelled when it was raised, Code::Io on a failed read.
Status readInPieces(Source& source, std::int64_t first, std::int64_t count, double* const* channels,
                    int channelCount, const std::atomic<bool>* cancel);
// The same for sink.write.
Status writeInPieces(Sink& sink, const double* const* channels, int channelCount, std::int64_t count,
                     const std::atomic<bool>* cancel);

class BlockPipeline {
public:
    BlockPipeline(Source& source, const Plan& plan, int channels, std::int64_t frames,
                  const std::atomic<bool>* cancel);
    std::int64_t blocks() const { return m_blocks; }
    // Later passes run blocks [first, end) only.
    void limit(std::int64_t first, std::int64_t end)
    {
        m_first = first;
        m_end = end;
    }

    // One pass over the recording; `consume` gets every finished block in
    // order, on the calling thread.
    using Consume = std::function<Status(Job&)>;
    // levelNoise: per channel and block every level's noise, for a rule
    // that takes it (null: sigma); keepGain: the share of every coefficient
    // the reduction limit keeps (0: unlimited); lowBand: the approximation
    // is de-noised too, with the noise in levelNoise's entry 0.
    Status run(std::vector<Worker>& workers, const Rule& rule, Pass pass, const std::vector<double>& sigma,
               const Consume& consume, const std::vector<std::vector<LevelNoise>>* levelNoise = nullptr,
               double keepGain = 0.0, bool lowBand = false);

    // The noise tracked per level in one pass over the whole recording
    // (limit() is not honoured): every block is analysed and measured once
    // (`measured` gets them in order), its analysis kept while `noise` is
    // asked for the block's noise until it knows it (once every block
    // within halfWindow is measured, or within reach where the window shows
    // no noise at some level: `noise` must know it then), and then
    // de-noised from that analysis and handed to `write` in order. At most
    // halfWindow + workers + 2 blocks are held with their analyses (2 B
    // doubles per channel each), reach + workers + 2 while a block waits for
    // its wider window.
    struct TrackedCalls {
        Consume measured;
        std::function<bool(Job&)> noise;  // sets job.noise; false: not known yet
        Consume write;
    };
    Status runTracked(std::vector<Worker>& workers, const Rule& rule, const std::vector<double>& sigma,
                      const TrackedCalls& calls, int halfWindow, int reach, double keepGain = 0.0,
                      bool lowBand = false);

private:
    bool cancelled() const;
    Status fill(Job& job, const Job* prev, std::int64_t b, Pass pass);
    // fill() for a Tracked pass, with storage for the block's analysis.
    Status fillTracked(Job& job, const Job* prev, std::int64_t b);
    std::unique_ptr<Job> spareJob();
    Status readMirrored(Job& job);
    Status readRange(std::int64_t first, std::int64_t count, double* const* channels);

    Source& m_source;
    const Plan& m_plan;
    int m_channels;
    std::int64_t m_frames;
    const std::atomic<bool>* m_cancel;
    std::int64_t m_blocks = 0;
    std::int64_t m_first = 0, m_end = -1;
    std::vector<Samples> m_read;
    std::vector<std::unique_ptr<Job>> m_spare;
};

} // namespace denoise
