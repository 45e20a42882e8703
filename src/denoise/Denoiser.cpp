// Whole recordings, block by block.
//
// Geometry, in frames of one channel (F frames, depth J, step 2^J):
//   B  block length 2^N
//   m  margin: the transform's reach rounded up to a multiple of 2^J, so the
//      periodic wrap of a block never reaches its kept centre
//   W  cross-fade width, C = S + W the kept centre, S the stride (a multiple
//      of 2^J, so every block starts at a multiple of 2^J and sees the same
//      transform)
// Block b covers [bS - m, bS - m + B) and keeps [bS, bS + C); the next block
// takes over at (b + 1)S, and [(b + 1)S, (b + 1)S + W) is the half-cosine
// cross-fade of the two, as the window's Overlap command blends. Positions
// outside [0, F) are the signal mirrored about its ends (half-sample
// symmetric, repeatedly for short signals), so any length comes out with
// its own length.
//
// The output of a block is input - R(c - T(c)): only what the rule removes
// goes through the reconstruction, so a rule that removes nothing returns
// the input bit for bit. Only the centre is kept, so with engines that
// offer it only the values that reach the centre are computed (the same
// bits as the whole block's), and only the levels the rule switches on
// when its decision does not depend on the coefficients.
//
// Threads: the calling thread reads blocks in order, workers (each with its
// own engine) transform one (block, channel) at a time, and the calling
// thread writes finished blocks in order; at most a few blocks per worker
// are in flight. Nothing a worker computes depends on which worker it is,
// and every sum across blocks is taken in block order, so the result does
// not depend on the number of threads.
#include "Denoiser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "AutoRules.h"
#include "NonFinite.h"
#include "NoiseProfile.h"
#include "NoiseTracker.h"
#include "Reduction.h"
#include "Shrink.h"
#include "Transform.h"

namespace denoise {

namespace {

constexpr int kMinLevels = 1;
constexpr int kMaxLevels = 16;
constexpr int kMinBlockPow = 1;
constexpr int kMaxBlockPow = 22;
constexpr int kMaxThreads = 4096;
constexpr int kDefaultCrossfade = 128;  // the Overlap command's default
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string fmt(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
std::string fmt(std::int64_t v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Smallest K with 2^K >= n (n > 0, at most 2^62).
int ceilPow2(std::int64_t n)
{
    int k = 0;
    while ((std::int64_t{1} << k) < n) ++k;
    return k;
}

struct Plan {
    int block = 0;    // B
    int levels = 0;   // J
    int margin = 0;   // m
    int fade = 0;     // W
    int stride = 0;   // S
    int centre() const { return stride + fade; }
};

bool makePlan(const Settings& s, const Transform& t, Plan& plan, std::string& error)
{
    const std::int64_t step = std::int64_t{1} << s.levels;
    const std::int64_t block = std::int64_t{1} << s.blockPow;
    const std::int64_t reach = t.reach(s.levels);
    const std::int64_t margin = (reach + step - 1) / step * step;
    const std::int64_t least = 2 * margin + step;
    if (block < least) {
        error = "level " + fmt(std::int64_t{s.levels}) + " needs blocks of at least 2^" +
                fmt(std::int64_t{ceilPow2(least)}) + " samples; the block is 2^" + fmt(std::int64_t{s.blockPow});
        return false;
    }
    const std::int64_t room = block - 2 * margin;  // the widest centre
    // The fade fits in the stride, so it only ever blends two blocks.
    std::int64_t fade = s.crossfade;
    if (fade < 0) fade = std::min<std::int64_t>(kDefaultCrossfade, room / 2 / step * step);
    const std::int64_t strideNeeded = (std::max(step, fade) + step - 1) / step * step;
    if (room - fade < strideNeeded) {
        error = "a crossfade of " + fmt(std::int64_t{s.crossfade}) + " samples at level " +
                fmt(std::int64_t{s.levels}) + " needs blocks of at least 2^" +
                fmt(std::int64_t{ceilPow2(2 * margin + fade + strideNeeded)}) + " samples; the block is 2^" +
                fmt(std::int64_t{s.blockPow});
        return false;
    }
    plan.block = static_cast<int>(block);
    plan.levels = s.levels;
    plan.margin = static_cast<int>(margin);
    plan.fade = static_cast<int>(fade);
    plan.stride = static_cast<int>((room - fade) / step * step);
    return true;
}

bool checkSettings(const Settings& s, std::unique_ptr<Transform>& transform, Plan& plan, std::string& error)
{
    transform = makeTransform(s.wavelet, error);
    if (!transform) return false;
    if (s.rule != "none" && s.rule != "fixed" && !isAutomaticRule(s.rule)) {
        std::string list;
        for (const std::string& n : ruleNames()) list += (list.empty() ? "" : ", ") + n;
        error = "unknown threshold rule '" + s.rule + "'; valid rules: " + list;
        return false;
    }
    if (s.levels < kMinLevels || s.levels > kMaxLevels) {
        error = "level " + fmt(std::int64_t{s.levels}) + " is out of range: levels go from " +
                fmt(std::int64_t{kMinLevels}) + " to " + fmt(std::int64_t{kMaxLevels});
        return false;
    }
    if (s.blockPow < kMinBlockPow || s.blockPow > kMaxBlockPow) {
        error = "block size 2^" + fmt(std::int64_t{s.blockPow}) + " is out of range: 2^" +
                fmt(std::int64_t{kMinBlockPow}) + " to 2^" + fmt(std::int64_t{kMaxBlockPow});
        return false;
    }
    if (s.crossfade < -1) {
        error = "crossfade " + fmt(std::int64_t{s.crossfade}) + " is out of range: 0 or more samples";
        return false;
    }
    if (!std::isfinite(s.factor) || s.factor < 0) {
        error = "threshold factor " + fmt(s.factor) + " is out of range: a finite number of 0 or more";
        return false;
    }
    if (s.rule == "fixed") {
        if (!std::isfinite(s.fixed.reference)) {
            error = "fixed reference value " + fmt(s.fixed.reference) + " is not a finite number";
            return false;
        }
        for (int j = 1; j <= 5; ++j) {
            if (!std::isfinite(s.fixed.factor[j])) {
                error = "fixed factor of level " + fmt(std::int64_t{j}) + " (" + fmt(s.fixed.factor[j]) +
                        ") is not a finite number";
                return false;
            }
        }
        const int shape = static_cast<int>(s.fixed.shape);
        if (shape < 0 || shape > 2) {
            error = "fixed shape " + fmt(std::int64_t{shape}) + " is out of range: hard, soft or smooth";
            return false;
        }
    }
    if (std::isnan(s.maxReductionDb) || s.maxReductionDb < 0) {
        error = "maximum reduction " + fmt(s.maxReductionDb) + " dB is out of range: 0 or more decibels";
        return false;
    }
    if (s.threads < 0 || s.threads > kMaxThreads) {
        error = "threads " + fmt(std::int64_t{s.threads}) + " is out of range: 0 (all cores) to " +
                fmt(std::int64_t{kMaxThreads});
        return false;
    }
    return makePlan(s, *transform, plan, error);
}

// Half-sample symmetric extension with period 2F.
std::int64_t mirror(std::int64_t e, std::int64_t frames)
{
    const std::int64_t period = 2 * frames;
    std::int64_t k = e % period;
    if (k < 0) k += period;
    return k < frames ? k : period - 1 - k;
}

Shape levelShape(const LevelThresholds& lt, int j)
{
    return static_cast<std::size_t>(j) < lt.shapes.size() ? lt.shapes[j] : lt.shape;
}
bool levelOn(const LevelThresholds& lt, int j)
{
    return static_cast<std::size_t>(j) < lt.on.size() && static_cast<std::size_t>(j) < lt.t.size() &&
           lt.on[j] != 0;
}

// Per worker: its own engine and scratch storage.
struct Worker {
    std::unique_ptr<Transform> transform;
    std::vector<double> re, im, rec;
    std::vector<double> orig, origIm;  // a band before removal, for the reduction limit
    void allocate(int block)
    {
        const auto n = static_cast<std::size_t>(block);
        re.assign(n, 0.0);
        im.assign(n, 0.0);
        rec.assign(n, 0.0);
    }
};

enum class Pass { Noise, Track, Denoise };

// One block of all channels in flight.
struct Job {
    std::int64_t index = 0;
    std::int64_t start = 0;  // first frame of the block (may be negative)
    std::int64_t keep = 0;   // frames of the centre within the signal
    std::int64_t own = 0;    // frames this block alone stands for (noise pass)
    bool straight = false;   // the block lies inside the signal (no mirrored part)
    int firstInside = 0, endInside = 0;  // the block's samples [first, end) lie inside the signal
    std::vector<std::vector<double>> in;    // B mirrored samples per channel
    std::vector<std::vector<double>> out;   // `keep` output samples per channel
    std::vector<std::vector<double>> l1re, l1im;  // noise pass: level-1 coefficients of the own part
    std::vector<LevelThresholds> lt;        // the rule's decision per channel
    std::vector<std::vector<LevelStats>> stats;  // track pass: what the block shows of each level
    int remaining = 0;                      // channels not yet done (under the pool's lock)
    bool failed = false;
};

class Pool {
public:
    Pool(std::vector<Worker>& workers, const Rule& rule, const Plan& plan, Pass pass,
         const std::vector<double>& sigma, const std::vector<std::vector<LevelNoise>>* levelNoise, double keepGain,
         const std::atomic<bool>* cancel)
        : m_workers(workers), m_rule(rule), m_plan(plan), m_pass(pass), m_sigma(sigma), m_levelNoise(levelNoise),
          m_keepGain(keepGain), m_cancel(cancel)
    {
    }
    ~Pool() { stop(); }

    void start()
    {
        for (std::size_t i = 0; i < m_workers.size(); ++i)
            m_threads.emplace_back([this, i] { loop(m_workers[i]); });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_queue.clear();
        }
        m_taskReady.notify_all();
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
        m_threads.clear();
    }
    void submit(Job& job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job.remaining = static_cast<int>(job.in.size());
            for (std::size_t c = 0; c < job.in.size(); ++c) m_queue.push_back({&job, static_cast<int>(c)});
        }
        m_taskReady.notify_all();
    }
    // Waits until every channel of the job is done.
    void wait(Job& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_taskDone.wait(lock, [&] { return job.remaining == 0; });
    }

private:
    struct Task {
        Job* job;
        int channel;
    };

    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    void loop(Worker& w)
    {
        for (;;) {
            Task task{};
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_taskReady.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                task = m_queue.front();
                m_queue.pop_front();
            }
            // A cancelled run skips the work; the caller sees the flag.
            bool ok = true;
            if (!cancelled()) {
                try {
                    ok = process(w, *task.job, task.channel);
                } catch (...) {  // storage a rule could not get
                    ok = false;
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!ok) task.job->failed = true;
                --task.job->remaining;
            }
            m_taskDone.notify_all();
        }
    }

    bool process(Worker& w, Job& job, int channel)
    {
        const int B = m_plan.block, J = m_plan.levels, m = m_plan.margin;
        const double* x = job.in[channel].data();
        const CoefPair c{w.re.data(), w.im.data()};

        if (m_pass == Pass::Noise) {
            if (!w.transform->decompose(c, x, J, B)) return false;
            // Level-1 coefficient k stands for samples 2k and 2k + 1.
            const int half = B / 2;
            const int k0 = m / 2;
            const int k1 = static_cast<int>((m + job.own + 1) / 2);
            job.l1re[channel].assign(w.re.begin() + half + k0, w.re.begin() + half + k1);
            job.l1im[channel].assign(w.im.begin() + half + k0, w.im.begin() + half + k1);
            return true;
        }
        if (m_pass == Pass::Track) {
            if (!w.transform->decompose(c, x, J, B)) return false;
            // Mirrored stretches are not noise of their own: only the
            // coefficients of the samples inside the signal are measured.
            measureLevels(c, B, J, w.transform->isComplex(), job.firstInside, job.endInside - job.firstInside,
                          job.stats[channel]);
            return true;
        }

        // A rule that reads no coefficients decides first, so that only the
        // levels it switches on are computed, and none at all when it
        // removes nothing anywhere (the output is then the input).
        double* out = job.out[channel].data();
        LevelThresholds& lt = job.lt[channel];
        const bool blind = !m_rule.readsCoefficients();
        if (!blind && !w.transform->decompose(c, x, J, B)) return false;
        if (m_levelNoise)
            m_rule.decideLevels(c, B, J, (*m_levelNoise)[channel][static_cast<std::size_t>(job.index)], lt);
        else
            m_rule.decide(c, B, J, m_sigma[channel], lt);
        // A zero threshold keeps every coefficient under every shape.
        auto removesAt = [&lt](int j) { return levelOn(lt, j) && lt.t[j] != 0.0; };
        int active = 0;
        for (int j = 1; j <= J; ++j)
            if (removesAt(j)) active = j;
        if (active == 0) {
            std::copy(x + m, x + m + job.keep, out);
            return true;
        }
        // With a windowed engine only the coefficients that reach the kept
        // centre are computed, thresholded and reconstructed.
        const int keep = static_cast<int>(job.keep);
        const bool windowed = w.transform->hasWindow() && keep > 0;
        if (blind) {
            const bool ok = windowed ? w.transform->decomposeWindow(c, x, J, B, active, m, keep)
                                     : w.transform->decompose(c, x, J, B);
            if (!ok) return false;
        }

        // d = c - T(c), in place of c, on the levels the rule switches on;
        // the approximation and every other level remove nothing. A real
        // transform's imaginary parts are all +0.0 and stay so.
        bool removes = false;
        const bool complex = w.transform->isComplex();
        if (!windowed) {
            std::fill(c.re, c.re + (B >> J), 0.0);
            std::fill(c.im, c.im + (B >> J), 0.0);
        }
        for (int j = 1; j <= (windowed ? active : J); ++j) {
            const int n = B >> j;
            int lo = 0, hi = n;
            if (windowed && !w.transform->detailWindow(J, B, active, m, keep, j, lo, hi)) return false;
            double* re = c.re + n + lo;
            double* im = c.im + n + lo;
            const int len = hi - lo;
            if (!removesAt(j)) {
                std::fill(re, re + len, 0.0);
                if (complex) std::fill(im, im + len, 0.0);
                continue;
            }
            if (m_keepGain > 0) {
                // The reduction limit needs the band as it was.
                w.orig.assign(re, re + len);
                if (complex) w.origIm.assign(im, im + len);
            }
            if (removeBand(levelShape(lt, j), lt.t[j], re, complex ? im : nullptr, len)) removes = true;
            if (m_keepGain > 0)
                limitRemoval(w.orig.data(), complex ? w.origIm.data() : nullptr, re, complex ? im : nullptr, len,
                             m_keepGain);
        }
        if (!removes) {
            std::copy(x + m, x + m + job.keep, out);
            return true;
        }
        const bool ok = windowed ? w.transform->reconstructWindow(w.rec.data(), c, J, B, active, m, keep)
                                 : w.transform->reconstruct(w.rec.data(), c, J, B);
        if (!ok) return false;
        for (std::int64_t i = 0; i < job.keep; ++i) out[i] = x[m + i] - w.rec[m + i];
        return true;
    }

    std::vector<Worker>& m_workers;
    const Rule& m_rule;
    const Plan& m_plan;
    Pass m_pass;
    const std::vector<double>& m_sigma;
    const std::vector<std::vector<LevelNoise>>* m_levelNoise;  // [channel][block], or null
    double m_keepGain;  // the least gain a coefficient keeps; 0: unlimited
    const std::atomic<bool>* m_cancel;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_taskReady, m_taskDone;
    std::deque<Task> m_queue;
    bool m_stop = false;
};

// One pass over the recording: reads blocks in order, lets the pool work on
// them, and hands finished blocks in order to `consume`.
class Runner {
public:
    Runner(Source& source, const Plan& plan, int channels, std::int64_t frames, const Control& control)
        : m_source(source), m_plan(plan), m_channels(channels), m_frames(frames), m_control(control)
    {
        const std::int64_t C = plan.centre();
        m_blocks = frames <= C ? 1 : 1 + (frames - C + plan.stride - 1) / plan.stride;
        m_read.assign(static_cast<std::size_t>(channels), {});
    }
    std::int64_t blocks() const { return m_blocks; }
    bool cancelled() const { return m_control.cancel && m_control.cancel->load(std::memory_order_relaxed); }

    template <class Consume>
    bool run(std::vector<Worker>& workers, const Rule& rule, Pass pass, const std::vector<double>& sigma,
             const std::vector<std::vector<LevelNoise>>* levelNoise, double keepGain, Consume&& consume,
             std::string& error)
    {
        // Jobs outlive the pool, whose threads may still point at them.
        std::deque<std::unique_ptr<Job>> jobs;
        Pool pool(workers, rule, m_plan, pass, sigma, levelNoise, keepGain, m_control.cancel);
        pool.start();
        const std::size_t inFlight = workers.size() + 1;
        std::int64_t next = 0;
        for (std::int64_t done = 0; done < m_blocks; ++done) {
            while (next < m_blocks && jobs.size() < inFlight) {
                if (cancelled()) return fail(pool, "cancelled", error);
                std::unique_ptr<Job> job;
                if (m_spare.empty()) {
                    job = std::make_unique<Job>();
                } else {
                    job = std::move(m_spare.back());
                    m_spare.pop_back();
                }
                if (!fill(*job, jobs.empty() ? nullptr : jobs.back().get(), next, pass, error))
                    return fail(pool, error, error);
                pool.submit(*job);
                jobs.push_back(std::move(job));
                ++next;
            }
            Job& job = *jobs.front();
            pool.wait(job);
            if (cancelled()) return fail(pool, "cancelled", error);
            if (job.failed) return fail(pool, "the wavelet engine refused a block", error);
            if (!consume(job, error)) return fail(pool, error, error);
            m_spare.push_back(std::move(jobs.front()));  // its storage serves a later block
            jobs.pop_front();
        }
        pool.stop();
        return true;
    }

private:
    static bool fail(Pool& pool, const std::string& message, std::string& error)
    {
        pool.stop();
        error = message;
        return false;
    }

    // prev: the job filled last, still in flight (workers only read its
    // input, so it can be copied from).
    bool fill(Job& job, const Job* prev, std::int64_t b, Pass pass, std::string& error)
    {
        const int B = m_plan.block;
        const std::int64_t F = m_frames;
        const std::int64_t centre = b * m_plan.stride;
        job.index = b;
        job.start = centre - m_plan.margin;
        job.keep = std::min<std::int64_t>(m_plan.centre(), F - centre);
        job.own = b + 1 < m_blocks ? m_plan.stride : F - centre;

        // The frames the block's mirrored window touches, at most B of them.
        std::int64_t lo, hi;
        if (F <= B) {
            lo = 0, hi = F;
        } else if (job.start < 0) {
            lo = 0, hi = B;
        } else if (job.start + B > F) {
            lo = F - B, hi = F;
        } else {
            lo = job.start, hi = job.start + B;
        }
        const auto nc = static_cast<std::size_t>(m_channels);
        job.in.resize(nc);
        for (auto& v : job.in) v.resize(static_cast<std::size_t>(B));
        std::vector<double*> ptrs(nc);
        job.straight = lo == job.start && hi == job.start + B;
        job.firstInside = static_cast<int>(std::clamp<std::int64_t>(-job.start, 0, B));
        job.endInside = static_cast<int>(std::clamp<std::int64_t>(F - job.start, 0, B));
        if (job.straight) {
            // Inside the signal: straight into the block. What the block
            // before already holds is copied, not read again.
            const int overlap = prev && prev->straight && prev->index == b - 1 ? B - m_plan.stride : 0;
            for (std::size_t c = 0; c < nc; ++c) {
                if (overlap > 0) std::copy(prev->in[c].end() - overlap, prev->in[c].end(), job.in[c].begin());
                ptrs[c] = job.in[c].data() + overlap;
            }
            if (!m_source.read(lo + overlap, B - overlap, ptrs.data(), error)) return false;
        } else {
            for (std::size_t c = 0; c < nc; ++c) {
                m_read[c].resize(static_cast<std::size_t>(hi - lo));
                ptrs[c] = m_read[c].data();
            }
            if (!m_source.read(lo, hi - lo, ptrs.data(), error)) return false;
            for (std::size_t c = 0; c < nc; ++c) {
                double* dst = job.in[c].data();
                const double* src = m_read[c].data();
                for (int i = 0; i < B; ++i) dst[i] = src[mirror(job.start + i, F) - lo];
            }
        }
        job.failed = false;
        if (pass == Pass::Noise) {
            job.l1re.resize(nc);
            job.l1im.resize(nc);
            for (std::size_t c = 0; c < nc; ++c) {
                job.l1re[c].reserve(static_cast<std::size_t>(B / 2));
                job.l1im[c].reserve(static_cast<std::size_t>(B / 2));
            }
        } else if (pass == Pass::Track) {
            job.stats.resize(nc);
        } else {
            job.out.resize(nc);
            for (auto& v : job.out) v.resize(static_cast<std::size_t>(job.keep));
            job.lt.resize(nc);
        }
        return true;
    }

    Source& m_source;
    const Plan& m_plan;
    int m_channels;
    std::int64_t m_frames;
    const Control& m_control;
    std::int64_t m_blocks = 0;
    std::vector<std::vector<double>> m_read;
    std::vector<std::unique_ptr<Job>> m_spare;
};

// More workers than tasks would idle, and far more than cores only cost
// memory (each holds a block's worth of storage and its own engine); the
// result is the same for any count.
int threadCount(int wanted, std::int64_t tasks)
{
    const std::int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::int64_t n = wanted > 0 ? wanted : cores;
    n = std::min<std::int64_t>(n, std::max<std::int64_t>(64, 4 * cores));
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(tasks, 1)));
}

bool runChecked(Source& given_source, Sink& sink, const Settings& settings, Rule* given, const Control& control,
                Report& report, std::string& error)
{
    FiniteSource source(given_source);
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<Transform> transform;
    Plan plan;
    if (!checkSettings(settings, transform, plan, error)) return false;

    const std::int64_t F = source.frames();
    const int channels = source.channels();
    if (channels <= 0) {
        error = "the recording has no channels";
        return false;
    }
    if (F < 0) {
        error = "the recording reports a negative length";
        return false;
    }
    Report rep;
    rep.frames = F;
    rep.channels = channels;
    rep.perChannel.assign(static_cast<std::size_t>(channels), {});
    for (auto& pc : rep.perChannel) pc.meanThreshold.assign(static_cast<std::size_t>(plan.levels + 1), kNaN);

    std::unique_ptr<Rule> made;
    if (!given) {
        made = makeRule(settings.rule, settings.fixed, settings.factor, error);
        if (!made) return false;
    }
    Rule* const rule = given ? given : made.get();
    if (!transform->init(plan.block)) {
        error = "not enough memory for blocks of 2^" + fmt(std::int64_t{settings.blockPow}) + " samples";
        return false;
    }
    if (!rule->prepare(*transform, plan.block, plan.levels, error)) return false;

    const bool global = settings.noise == NoiseScope::Global && rule->usesNoise();
    const bool profiled = settings.profile && rule->usesNoise() && rule->takesLevelNoise();
    const bool tracked =
        !profiled && settings.noise == NoiseScope::Block && rule->usesNoise() && rule->takesLevelNoise();
    const std::int64_t total = global || tracked ? 2 * F : F;
    const double keepGain =
        std::isfinite(settings.maxReductionDb) ? std::pow(10.0, -settings.maxReductionDb / 20.0) : 0.0;
    std::int64_t progressed = 0;
    auto progress = [&](std::int64_t frames) {
        progressed += frames;
        if (control.progress) control.progress(progressed, total);
    };
    if (F == 0) {
        if (control.cancel && control.cancel->load()) {
            error = "cancelled";
            return false;
        }
        progress(0);
        rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        report = rep;
        return true;
    }

    Runner runner(source, plan, channels, F, control);
    const int threads = threadCount(settings.threads, runner.blocks() * channels);
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        Worker& w = workers[i];
        if (i == 0) {
            w.transform = std::move(transform);
        } else {
            w.transform = makeTransform(settings.wavelet, error);
            if (!w.transform || !w.transform->init(plan.block)) {
                error = "not enough memory for blocks of 2^" + fmt(std::int64_t{settings.blockPow}) + " samples";
                return false;
            }
        }
        w.allocate(plan.block);
    }

    std::vector<double> sigma(static_cast<std::size_t>(channels), kNaN);
    if (global) {
        std::vector<std::unique_ptr<NoiseEstimator>> estimators;
        for (int c = 0; c < channels; ++c) {
            estimators.push_back(rule->makeNoiseEstimator());
            if (!estimators.back()) {
                error = "threshold rule '" + settings.rule + "' has no noise estimator";
                return false;
            }
        }
        auto feed = [&](Job& job, std::string&) {
            for (int c = 0; c < channels; ++c)
                estimators[c]->add(job.l1re[c].data(), job.l1im[c].data(), static_cast<int>(job.l1re[c].size()));
            progress(job.own);
            return true;
        };
        if (!runner.run(workers, *rule, Pass::Noise, sigma, nullptr, 0.0, feed, error)) return false;
        for (int c = 0; c < channels; ++c) {
            sigma[c] = estimators[c]->sigma();
            rep.perChannel[c].sigma.assign(1, sigma[c]);
        }
    } else if (settings.noise == NoiseScope::Global) {
        for (auto& pc : rep.perChannel) pc.sigma.assign(1, kNaN);
    }

    // Every level's noise per block, from a first pass over the recording.
    std::vector<std::vector<LevelNoise>> levelNoise;
    if (profiled) {
        const NoiseProfile& p = *settings.profile;
        if (p.channels.empty() || p.levels < plan.levels || p.wavelet != settings.wavelet) {
            error = "the noise profile does not fit the wavelet and depth of the run";
            return false;
        }
        levelNoise.resize(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            LevelNoise n = p.channels[std::min<std::size_t>(static_cast<std::size_t>(c), p.channels.size() - 1)];
            n.varRe.resize(static_cast<std::size_t>(plan.levels + 1));
            n.varIm.resize(static_cast<std::size_t>(plan.levels + 1));
            levelNoise[c].assign(static_cast<std::size_t>(runner.blocks()), n);
        }
    } else if (tracked) {
        std::vector<std::vector<std::vector<LevelStats>>> stats(static_cast<std::size_t>(channels));
        auto collect = [&](Job& job, std::string&) {
            for (int c = 0; c < channels; ++c) stats[c].push_back(job.stats[c]);
            progress(job.own);
            return true;
        };
        if (!runner.run(workers, *rule, Pass::Track, sigma, nullptr, 0.0, collect, error)) return false;
        levelNoise.resize(static_cast<std::size_t>(channels));
        TrackOptions track;
        // About 1.4 s either side at 48 kHz, whatever the block size.
        track.halfWindow = static_cast<int>(std::clamp<std::int64_t>((65536 + plan.stride / 2) / plan.stride, 2, 8));
        if (!rule->whiteGains(track.whiteGain)) track.whiteGain.clear();
        for (int c = 0; c < channels; ++c) trackNoise(stats[c], plan.levels, track, levelNoise[c]);
    }

    // Sums of the thresholds per channel and level, in block order.
    std::vector<std::vector<double>> tSum(static_cast<std::size_t>(channels),
                                          std::vector<double>(static_cast<std::size_t>(plan.levels + 1), 0.0));
    std::vector<std::vector<std::int64_t>> tCount(
        static_cast<std::size_t>(channels), std::vector<std::int64_t>(static_cast<std::size_t>(plan.levels + 1), 0));

    const int W = plan.fade;
    std::vector<double> weight(static_cast<std::size_t>(W));
    for (int i = 0; i < W; ++i) weight[i] = (std::cos(kPi * i / W) + 1) * 0.5;
    std::vector<std::vector<double>> tail(static_cast<std::size_t>(channels), std::vector<double>(W));
    std::vector<std::vector<double>> nextTail = tail;
    std::vector<const double*> outPtr(static_cast<std::size_t>(channels));
    const std::int64_t blocks = runner.blocks();

    auto write = [&](Job& job, std::string& err) {
        const bool last = job.index + 1 == blocks;
        const std::int64_t count = last ? job.keep : plan.stride;
        for (int c = 0; c < channels; ++c) {
            const LevelThresholds& lt = job.lt[c];
            if (!global && settings.noise == NoiseScope::Block) rep.perChannel[c].sigma.push_back(lt.sigma);
            for (int j = 1; j <= plan.levels; ++j) {
                if (levelOn(lt, j)) {
                    tSum[c][j] += lt.t[j];
                    ++tCount[c][j];
                }
            }
            double* o = job.out[c].data();
            if (!last) std::copy(o + plan.stride, o + plan.stride + W, nextTail[c].begin());
            if (job.index > 0) {
                // Blend the previous block's tail into this head; equal
                // values stay exactly as they are.
                const std::int64_t n = std::min<std::int64_t>(W, count);
                for (std::int64_t i = 0; i < n; ++i) {
                    const double prev = tail[c][i], cur = o[i];
                    if (prev != cur) o[i] = (1 - weight[i]) * cur + weight[i] * prev;
                }
            }
            outPtr[c] = o;
            tail[c].swap(nextTail[c]);
        }
        if (!sink.write(outPtr.data(), count, err)) return false;
        progress(count);
        return true;
    };
    if (!runner.run(workers, *rule, Pass::Denoise, sigma, tracked || profiled ? &levelNoise : nullptr, keepGain, write, error))
        return false;
    for (int c = 0; c < channels; ++c) rep.perChannel[c].nonFinite = source.counts()[static_cast<std::size_t>(c)];

    for (int c = 0; c < channels; ++c)
        for (int j = 1; j <= plan.levels; ++j)
            if (tCount[c][j] > 0) rep.perChannel[c].meanThreshold[j] = tSum[c][j] / tCount[c][j];
    rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report = std::move(rep);
    return true;
}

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
    bool write(const double* const* channels, std::int64_t count, std::string&) override
    {
        for (std::size_t c = 0; c < m_output.size(); ++c)
            m_output[c].insert(m_output[c].end(), channels[c], channels[c] + count);
        return true;
    }

private:
    std::vector<std::vector<double>>& m_output;
};

} // namespace

bool validate(const Settings& settings, std::string& error)
{
    std::unique_ptr<Transform> transform;
    Plan plan;
    return checkSettings(settings, transform, plan, error);
}

bool run(Source& source, Sink& sink, const Settings& settings, const Control& control, Report& report,
         std::string& error)
{
    try {
        return runChecked(source, sink, settings, nullptr, control, report, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for blocks of 2^" + fmt(std::int64_t{settings.blockPow}) + " samples";
    } catch (const std::system_error& e) {
        error = std::string("cannot start worker threads: ") + e.what();
    }
    return false;
}

bool run(Source& source, Sink& sink, const Settings& settings, Rule& rule, const Control& control,
         Report& report, std::string& error)
{
    try {
        return runChecked(source, sink, settings, &rule, control, report, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for blocks of 2^" + fmt(std::int64_t{settings.blockPow}) + " samples";
    } catch (const std::system_error& e) {
        error = std::string("cannot start worker threads: ") + e.what();
    }
    return false;
}

bool runInMemory(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                 const Settings& settings, const Control& control, Report& report, std::string& error)
{
    for (std::size_t c = 1; c < input.size(); ++c) {
        if (input[c].size() != input[0].size()) {
            error = "channel " + fmt(static_cast<std::int64_t>(c)) + " has " +
                    fmt(static_cast<std::int64_t>(input[c].size())) + " frames, channel 0 has " +
                    fmt(static_cast<std::int64_t>(input[0].size()));
            return false;
        }
    }
    // The output changes only on success.
    std::vector<std::vector<double>> result(input.size());
    try {
        for (std::size_t c = 0; c < input.size(); ++c) result[c].reserve(input[c].size());
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the output";
        return false;
    }
    MemorySource source(input);
    MemorySink sink(result);
    if (!run(source, sink, settings, control, report, error)) return false;
    output = std::move(result);
    return true;
}

bool runPeriodicBlock(const double* input, int length, double* output, const Settings& settings,
                      std::string& error)
{
    auto transform = makeTransform(settings.wavelet, error);
    if (!transform) return false;
    const int J = settings.levels;
    if (J < kMinLevels || J > kMaxLevels || length <= 0 || length % (1 << J) != 0) {
        error = "a periodic block of " + fmt(std::int64_t{length}) + " samples cannot be split into 2^" +
                fmt(std::int64_t{J});
        return false;
    }
    auto rule = makeRule(settings.rule, settings.fixed, settings.factor, error);
    if (!rule) return false;
    if (!transform->init(length)) {
        error = "not enough memory for a block of " + fmt(std::int64_t{length}) + " samples";
        return false;
    }
    if (!rule->prepare(*transform, length, J, error)) return false;
    const auto n = static_cast<std::size_t>(length);
    std::vector<double> re(n), im(n), ore(n), oim(n);
    const CoefPair c{re.data(), im.data()};
    const CoefPair o{ore.data(), oim.data()};
    if (!transform->decompose(c, input, J, length)) {
        error = "the wavelet engine refused the block";
        return false;
    }
    LevelThresholds lt;
    rule->decide(c, length, J, kNaN, lt);
    const int approx = length >> J;
    std::copy(re.begin(), re.begin() + approx, ore.begin());
    std::copy(im.begin(), im.begin() + approx, oim.begin());
    for (int j = 1; j <= J; ++j) {
        const int b = length >> j;
        if (levelOn(lt, j)) {
            shrinkBand(levelShape(lt, j), lt.t[j], c.re + b, c.im + b, o.re + b, o.im + b, b);
        } else {
            std::copy(c.re + b, c.re + 2 * b, o.re + b);
            std::copy(c.im + b, c.im + 2 * b, o.im + b);
        }
    }
    if (!transform->reconstruct(output, o, J, length)) {
        error = "the wavelet engine refused the block";
        return false;
    }
    return true;
}

} // namespace denoise
