#include "BlockPipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "SampleScan.h"
#include "WienerShrink.h"
#include "Reduction.h"
#include "Shrink.h"
#include "SubbandWiener.h"
#include "Transform.h"

namespace denoise {

bool Worker::allocate(int block, const std::atomic<bool>* cancel)
{
    const auto n = static_cast<std::size_t>(block);
    for (std::vector<double>* v : {&re, &im, &rec}) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        v->assign(n, 0.0);
    }
    return true;
}

namespace {

const char* const kRefused = "the wavelet engine refused a block";

class Pool {
public:
    Pool(std::vector<Worker>& workers, const Rule& rule, const Plan& plan, Pass pass,
         const std::vector<double>& sigma, const std::vector<std::vector<LevelNoise>>* levelNoise, double keepGain,
         bool lowBand, const std::atomic<bool>* cancel)
        : m_workers(workers), m_rule(rule), m_plan(plan), m_pass(pass), m_sigma(sigma), m_levelNoise(levelNoise),
          m_keepGain(keepGain), m_lowBand(lowBand), m_cancel(cancel)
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
    void submit(Job& job, Stage stage = Stage::Whole)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job.remaining = static_cast<int>(job.in.size());
            job.status = {};
            for (std::size_t c = 0; c < job.in.size(); ++c) m_queue.push_back({&job, static_cast<int>(c), stage});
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
        Stage stage;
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
            Status st;
            if (!cancelled()) st = guarded(w, *task.job, task.channel, task.stage);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!st && task.job->status.ok()) task.job->status = std::move(st);
                --task.job->remaining;
            }
            m_taskDone.notify_all();
        }
    }

    // A rule or engine that throws (storage it could not get) fails the
    // block with the exception's own text.
    Status guarded(Worker& w, Job& job, int channel, Stage stage)
    {
        try {
            const bool ok = stage == Stage::Analyse  ? analyse(w, job, channel)
                            : stage == Stage::Finish ? finish(w, job, channel)
                            : m_pass == Pass::Noise  ? noise(w, job, channel)
                            : m_pass == Pass::Track  ? track(w, job, channel)
                                                     : denoise(w, job, channel);
            // An engine that saw the cancel flag stops inside its transform.
            if (!ok && cancelled()) return Status::fail(Code::Cancelled, "cancelled");
            return ok ? Status{} : Status::fail(Code::EngineRefused, kRefused);
        } catch (const std::bad_alloc& e) {
            return Status::fail(Code::NoMemory, std::string(kRefused) + ": " + e.what());
        } catch (const std::exception& e) {
            return Status::fail(Code::EngineRefused, std::string(kRefused) + ": " + e.what());
        } catch (...) {
            return Status::fail(Code::EngineRefused, std::string(kRefused) + ": unknown exception");
        }
    }

    bool noise(Worker& w, Job& job, int channel)
    {
        const int B = m_plan.block, J = m_plan.levels, m = m_plan.margin;
        const CoefSpan c{w.re, w.im};
        if (!w.transform->decompose(c, job.in[channel].data(), J, B)) return false;
        // Level-1 coefficient k stands for samples 2k and 2k + 1.
        const int half = B / 2;
        const int k0 = m / 2;
        const int k1 = static_cast<int>((m + job.span.own + 1) / 2);
        job.l1re[channel].assign(w.re.begin() + half + k0, w.re.begin() + half + k1);
        job.l1im[channel].assign(w.im.begin() + half + k0, w.im.begin() + half + k1);
        return true;
    }

    bool track(Worker& w, Job& job, int channel)
    {
        const int B = m_plan.block, J = m_plan.levels;
        const CoefSpan c{w.re, w.im};
        if (!w.transform->decompose(c, job.in[channel].data(), J, B)) return false;
        // Mirrored stretches are not noise of their own: only the
        // coefficients of the samples inside the signal are measured.
        measureLevels(c, B, J, w.transform->isComplex(), job.firstInside, job.endInside - job.firstInside,
                      job.stats[channel]);
        return true;
    }

    // Tracked pass, first half: the block analysed as the track pass does
    // and measured, the analysis kept in the job where the de-noising can
    // start from it (the same bits as its own analysis, whole or windowed,
    // would give; a block of huge samples is analysed again, scaled).
    bool analyse(Worker& w, Job& job, int channel)
    {
        const int B = m_plan.block, J = m_plan.levels;
        const double* x = job.in[channel].data();
        const bool keep = job.keep && hugeShift(x, B) == 0;
        const auto ch = static_cast<std::size_t>(channel);
        const CoefSpan c = keep ? CoefSpan{job.coefRe[ch].data(), job.coefIm[ch].data(), static_cast<std::size_t>(B)}
                                : CoefSpan{w.re, w.im};
        if (!w.transform->decompose(c, x, J, B)) return false;
        measureLevels(c, B, J, w.transform->isComplex(), job.firstInside, job.endInside - job.firstInside,
                      job.stats[ch]);
        job.analysed[ch] = keep ? 1 : 0;
        return true;
    }

    // Tracked pass, second half: the block de-noised with job.noise, from
    // its kept analysis when there is one.
    bool finish(Worker& w, Job& job, int channel)
    {
        const auto ch = static_cast<std::size_t>(channel);
        if (ch >= job.analysed.size() || !job.analysed[ch]) return denoise(w, job, channel);
        const CoefSpan c{job.coefRe[ch].data(), job.coefIm[ch].data(), static_cast<std::size_t>(m_plan.block)};
        return denoise(w, job, channel, c, true);
    }

    bool denoise(Worker& w, Job& job, int channel) { return denoise(w, job, channel, CoefSpan{w.re, w.im}, false); }

    // analysed: c holds the whole analysis of the block's own samples
    // (which are then not huge).
    bool denoise(Worker& w, Job& job, int channel, const CoefSpan& c, bool analysed)
    {
        const int B = m_plan.block, J = m_plan.levels, m = m_plan.margin;
        const double* const input = job.in[channel].data();
        const double* x = input;
        double* out = job.out[channel].data();
        LevelThresholds& lt = job.lt[channel];
        // Samples so large that sums of their squares would overflow are
        // worked on at a smaller scale: a power of two scales exactly, and
        // every rule's thresholds scale with the signal.
        const int shift = hugeShift(x, B);
        double sigma = m_sigma[channel];
        if (shift != 0) {
            w.scaled.resize(static_cast<std::size_t>(B));
            for (int i = 0; i < B; ++i) w.scaled[i] = std::ldexp(x[i], -shift);
            x = w.scaled.data();
            sigma = std::ldexp(sigma, -shift);
        }
        // A rule that reads no coefficients decides first, so that only the
        // levels it switches on are computed, and none at all when it
        // removes nothing anywhere (the output is then the input).
        // The low band's Wiener gain reads the approximation, so a run that
        // treats it always decomposes.
        const bool noiseGiven = noiseOf(job, channel) != nullptr || !std::isnan(sigma);
        const bool blind = !m_rule.readsCoefficients() ||
                           (noiseGiven && !m_lowBand && !m_rule.readsCoefficientsGivenNoise());
        if (cancelled()) return false;
        if (!blind && !analysed && !w.transform->decompose(c, x, J, B)) return false;
        // The low band's noise variance; 0: the band stays.
        const double lowNoise = decideThresholds(c, job, channel, shift, sigma, blind, lt);
        const bool low = lowNoise > 0;
        const int active = low ? J : deepestRemoving(lt, J);
        if (active == 0) {
            std::copy(input + m, input + m + job.span.keep, out);
            return true;
        }
        // With a windowed engine only the coefficients that reach the kept
        // centre are computed, thresholded and reconstructed.
        const int keep = static_cast<int>(job.span.keep);
        const bool windowed = w.transform->hasWindow() && keep > 0 && !low;
        if (blind && !analysed) {
            const bool ok = windowed ? w.transform->decomposeWindow(c, x, window(active, keep))
                                     : w.transform->decompose(c, x, J, B);
            if (!ok) return false;
        }
        bool removes = false;
        const LevelNoise* given = noiseOf(job, channel);
        const Subbands sub{given ? given->subbands.get() : nullptr, std::ldexp(1.0, -2 * shift),
                           given && w.blindSubbands};
        if (cancelled() || !removedPart(w, c, lt, active, windowed, keep, lowNoise, sub, removes)) return false;
        if (cancelled()) return false;
        if (!removes) {
            std::copy(input + m, input + m + job.span.keep, out);
            return true;
        }
        const bool ok = windowed ? w.transform->reconstructWindow(w.rec.data(), c, window(active, keep))
                                 : w.transform->reconstruct(w.rec.data(), c, J, B);
        if (!ok) return false;
        subtractRemoved(input + m, w.rec.data() + m, job.span.keep, shift, out);
        return true;
    }

    // out = input less the removed part, which was worked on at 2^-shift.
    static void subtractRemoved(const double* input, const double* removed, std::int64_t n, int shift, double* out)
    {
        if (shift != 0)
            for (std::int64_t i = 0; i < n; ++i) out[i] = input[i] - std::ldexp(removed[i], shift);
        else
            for (std::int64_t i = 0; i < n; ++i) out[i] = input[i] - removed[i];
    }

    // The rule's thresholds for the block (scaled down by 2^shift like its
    // samples); returns the low band's noise variance, 0 when it stays.
    double decideThresholds(const CoefSpan& c, const Job& job, int channel, int shift, double sigma, bool blind,
                            LevelThresholds& lt)
    {
        const int B = m_plan.block, J = m_plan.levels;
        double lowNoise = 0.0;
        if (const LevelNoise* noise = noiseOf(job, channel)) {
            const LevelNoise& given = *noise;
            if (m_lowBand && !blind && !given.devRe.empty() && !given.devIm.empty()) {
                const double d = std::hypot(std::ldexp(given.devRe[0], -shift), std::ldexp(given.devIm[0], -shift));
                lowNoise = std::isfinite(d) ? d * d : 0.0;
            }
            if (shift != 0) {
                LevelNoise n = given;
                for (double& v : n.devRe) v = std::ldexp(v, -shift);
                for (double& v : n.devIm) v = std::ldexp(v, -shift);
                m_rule.decideLevels(c, B, J, n, lt);
            } else {
                m_rule.decideLevels(c, B, J, given, lt);
            }
        } else {
            m_rule.decide(c, B, J, sigma, lt);
        }
        return lowNoise;
    }

    // Every level's noise for the block: the run's, or the job's own in a
    // tracked pass; null: none.
    const LevelNoise* noiseOf(const Job& job, int channel) const
    {
        const auto ch = static_cast<std::size_t>(channel);
        if (m_levelNoise) return &(*m_levelNoise)[ch][static_cast<std::size_t>(job.index)];
        if (m_pass == Pass::Tracked && ch < job.noise.size()) return &job.noise[ch];
        return nullptr;
    }

    // The power of two to divide a block by so that its largest finite
    // sample lies near 2^200, where squares and their sums over any block
    // stay finite; 0 (no scaling) for every block below 2^256.
    static int hugeShift(const double* x, int n)
    {
        // Almost every block lies far below: a pass that vectorises says so.
        if (!anyAtLeast(x, n, 0x1p256)) return 0;
        double peak = 0.0;
        for (int i = 0; i < n; ++i) {
            const double a = std::fabs(x[i]);
            if (a > peak && a <= std::numeric_limits<double>::max()) peak = a;
        }
        return peak >= 0x1p256 ? std::ilogb(peak) - 200 : 0;
    }

    // A block keeps its centre: `keep` samples after the margin.
    WindowSpec window(int active, int keep) const
    {
        return {.levels = m_plan.levels, .length = m_plan.block, .active = active, .first = m_plan.margin,
                .count = keep};
    }

    // A zero threshold keeps every coefficient under every shape.
    static bool removesAt(const LevelThresholds& lt, int j) { return lt.isOn(j) && lt.t[j] != 0.0; }
    static int deepestRemoving(const LevelThresholds& lt, int levels)
    {
        int active = 0;
        for (int j = 1; j <= levels; ++j)
            if (removesAt(lt, j)) active = j;
        return active;
    }

    // d = c - T(c), in place of c, on the levels the rule switches on; the
    // approximation and every other level remove nothing. A real
    // transform's imaginary parts are all +0.0 and stay so.
    // lowNoise > 0: the approximation is de-noised too, with that noise
    // variance (only without a window).
    bool removedPart(Worker& w, const CoefSpan& c, const LevelThresholds& lt, int active, bool windowed, int keep,
                     double lowNoise, const Subbands& sub, bool& removes)
    {
        const int B = m_plan.block, J = m_plan.levels;
        const bool complex = w.transform->isComplex();
        if (!windowed && lowNoise > 0) {
            const int n = B >> J;
            wienerRemoved(c.re, complex ? c.im : nullptr, n, lowNoise, std::max(kLowBandFloor, m_keepGain));
            if (!complex) std::fill(c.im, c.im + n, 0.0);
            removes = true;
        } else if (!windowed) {
            std::fill(c.re, c.re + (B >> J), 0.0);
            std::fill(c.im, c.im + (B >> J), 0.0);
        }
        for (int j = 1; j <= (windowed ? active : J); ++j) {
            const int n = B >> j;
            IndexSpan band{0, n};
            if (windowed && !w.transform->detailWindow(window(active, keep), j, band)) return false;
            const int lo = band.lo, hi = band.hi;
            double* re = c.re + n + lo;
            double* im = c.im + n + lo;
            const int len = hi - lo;
            if (cancelled()) return false;
            if (!removesAt(lt, j)) {
                std::fill(re, re + len, 0.0);
                if (complex) std::fill(im, im + len, 0.0);
                continue;
            }
            if (m_keepGain > 0) {
                // The reduction limit needs the band as it was.
                w.orig.assign(re, re + len);
                if (complex) w.origIm.assign(im, im + len);
            }
            const double s2 = lt.blendNoise(j);
            if (s2 > 0 && subbandsRemoved(sub, j, re, complex ? im : nullptr, len, s2)) {
                removes = true;
            } else if (s2 > 0) {
                // Half the rule's shrink, half an empirical Wiener gain.
                w.wiener.assign(re, re + len);
                if (complex) w.wienerIm.assign(im, im + len);
                wienerRemoved(w.wiener.data(), complex ? w.wienerIm.data() : nullptr, len, s2, kBlendFloor);
                removeBand(lt.shapeAt(j), lt.t[j], re, complex ? im : nullptr, len);
                for (int k = 0; k < len; ++k) re[k] = 0.5 * (re[k] + w.wiener[static_cast<std::size_t>(k)]);
                if (complex)
                    for (int k = 0; k < len; ++k) im[k] = 0.5 * (im[k] + w.wienerIm[static_cast<std::size_t>(k)]);
                removes = true;
            } else if (removeBand(lt.shapeAt(j), lt.t[j], re, complex ? im : nullptr, len)) {
                removes = true;
            }
            if (m_keepGain > 0)
                limitRemoval(w.orig.data(), complex ? w.origIm.data() : nullptr, re, complex ? im : nullptr, len,
                             m_keepGain);
        }
        return true;
    }

    std::vector<Worker>& m_workers;
    const Rule& m_rule;
    const Plan& m_plan;
    Pass m_pass;
    const std::vector<double>& m_sigma;
    const std::vector<std::vector<LevelNoise>>* m_levelNoise;  // [channel][block], or null
    double m_keepGain;  // the least share a coefficient keeps; 0: unlimited
    bool m_lowBand;     // the approximation is de-noised too, where its noise is known
    const std::atomic<bool>* m_cancel;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_taskReady, m_taskDone;
    std::deque<Task> m_queue;
    bool m_stop = false;
};

Status cancelledStatus() { return Status::fail(Code::Cancelled, "cancelled"); }

} // namespace

Status readInPieces(Source& source, std::int64_t first, std::int64_t count, double* const* channels,
                    int channelCount, const std::atomic<bool>* cancel)
{
    std::vector<double*> at(channels, channels + channelCount);
    std::string error;
    for (std::int64_t done = 0; done < count;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return cancelledStatus();
        const std::int64_t n = std::min(kIoFrames, count - done);
        if (!source.read(first + done, n, at.data(), error)) return Status::fail(Code::Io, error);
        for (double*& p : at) p += n;
        done += n;
    }
    return {};
}

Status writeInPieces(Sink& sink, const double* const* channels, int channelCount, std::int64_t count,
                     const std::atomic<bool>* cancel)
{
    std::vector<const double*> at(channels, channels + channelCount);
    std::string error;
    for (std::int64_t done = 0; done < count;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return cancelledStatus();
        const std::int64_t n = std::min(kIoFrames, count - done);
        if (!sink.write(at.data(), n, error)) return Status::fail(Code::Io, error);
        for (const double*& p : at) p += n;
        done += n;
    }
    return {};
}

int threadCount(int wanted, std::int64_t tasks)
{
    const std::int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::int64_t n = wanted > 0 ? wanted : cores;
    n = std::min<std::int64_t>(n, std::max<std::int64_t>(64, 4 * cores));
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(tasks, 1)));
}

BlockPipeline::BlockPipeline(Source& source, const Plan& plan, int channels, std::int64_t frames,
                             const std::atomic<bool>* cancel)
    : m_source(source), m_plan(plan), m_channels(channels), m_frames(frames), m_cancel(cancel)
{
    m_blocks = blockCount(plan, frames);
    m_read.assign(static_cast<std::size_t>(channels), {});
}

bool BlockPipeline::cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

Status BlockPipeline::run(std::vector<Worker>& workers, const Rule& rule, Pass pass, const std::vector<double>& sigma,
                          const Consume& consume, const std::vector<std::vector<LevelNoise>>* levelNoise,
                          double keepGain, bool lowBand)
{
    // Jobs outlive the pool, whose threads may still point at them.
    std::deque<std::unique_ptr<Job>> jobs;
    Pool pool(workers, rule, m_plan, pass, sigma, levelNoise, keepGain, lowBand, m_cancel);
    pool.start();
    const std::size_t inFlight = workers.size() + 1;
    const std::int64_t end = m_end < 0 ? m_blocks : std::min(m_end, m_blocks);
    std::int64_t next = std::max<std::int64_t>(m_first, 0);
    for (std::int64_t done = next; done < end; ++done) {
        while (next < end && jobs.size() < inFlight) {
            if (cancelled()) return cancelledStatus();
            std::unique_ptr<Job> job;
            if (m_spare.empty()) {
                job = std::make_unique<Job>();
            } else {
                job = std::move(m_spare.back());
                m_spare.pop_back();
            }
            if (Status st = fill(*job, jobs.empty() ? nullptr : jobs.back().get(), next, pass); !st) return st;
            pool.submit(*job);
            jobs.push_back(std::move(job));
            ++next;
        }
        Job& job = *jobs.front();
        pool.wait(job);
        if (cancelled()) return cancelledStatus();
        if (!job.status) return job.status;
        if (Status st = consume(job); !st) return st;
        m_spare.push_back(std::move(jobs.front()));  // its storage serves a later block
        jobs.pop_front();
    }
    return {};
}

std::unique_ptr<Job> BlockPipeline::spareJob()
{
    if (m_spare.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(m_spare.back());
    m_spare.pop_back();
    return job;
}

Status BlockPipeline::runTracked(std::vector<Worker>& workers, const Rule& rule, const std::vector<double>& sigma,
                                 const TrackedCalls& calls, int halfWindow, int reach, double keepGain, bool lowBand)
{
    // Jobs outlive the pool, whose threads may still point at them.
    std::deque<std::unique_ptr<Job>> jobs;  // blocks [written, written + size), each with storage for its analysis
    Pool pool(workers, rule, m_plan, Pass::Tracked, sigma, nullptr, keepGain, lowBand, m_cancel);
    pool.start();
    const std::int64_t end = m_blocks;
    const std::int64_t K = std::max(0, halfWindow);
    const std::int64_t W = std::max<std::int64_t>(K, reach);
    const auto inFlight = static_cast<std::int64_t>(workers.size()) + 1;
    // Blocks read, measured, given their noise (and handed to the workers
    // to de-noise), written.
    std::int64_t next = 0, measured = 0, decided = 0, written = 0;
    // The block waited for needs its wider window: as many blocks after it
    // are read.
    bool wide = false;
    auto jobAt = [&](std::int64_t b) -> Job& { return *jobs[static_cast<std::size_t>(b - written)]; };
    auto waitFor = [&](Job& job) {
        pool.wait(job);
        return cancelled() ? cancelledStatus() : job.status;
    };
    while (written < end) {
        // A block waits for the K (or W) after it; beyond them, as many
        // again as the other passes keep in flight.
        const std::int64_t most = (wide ? W : K) + 1 + inFlight;
        while (next < end && next - measured < inFlight && next - written < most) {
            if (cancelled()) return cancelledStatus();
            std::unique_ptr<Job> job = spareJob();
            if (Status st = fillTracked(*job, jobs.empty() ? nullptr : jobs.back().get(), next); !st) return st;
            pool.submit(*job, Stage::Analyse);
            jobs.push_back(std::move(job));
            ++next;
        }
        if (decided > written) {
            // The oldest block is being de-noised: out in order.
            if (Status st = waitFor(*jobs.front()); !st) return st;
            if (Status st = calls.write(*jobs.front()); !st) return st;
            m_spare.push_back(std::move(jobs.front()));  // its storage serves a later block
            jobs.pop_front();
            ++written;
            continue;
        }
        if (measured < end) {
            Job& job = jobAt(measured);
            if (Status st = waitFor(job); !st) return st;
            if (Status st = calls.measured(job); !st) return st;
            ++measured;
        }
        // Every block whose window is measured gets its noise, in order;
        // one whose window shows no noise at some level waits for its
        // wider window.
        while (decided < measured && (measured == end || decided + K < measured)) {
            Job& job = jobAt(decided);
            if (!calls.noise(job)) {
                if (measured == end || decided + W < measured)
                    return Status::fail(Code::EngineRefused, "the noise of a block is unknown after its wider window");
                wide = true;
                break;
            }
            wide = false;
            pool.submit(job, Stage::Finish);
            ++decided;
        }
    }
    return {};
}

Status BlockPipeline::fillTracked(Job& job, const Job* prev, std::int64_t b)
{
    if (Status st = fill(job, prev, b, Pass::Tracked); !st) return st;
    const auto nc = static_cast<std::size_t>(m_channels);
    job.keep = true;
    job.analysed.assign(nc, 0);
    job.noise.resize(nc);
    job.coefRe.resize(nc);
    job.coefIm.resize(nc);
    for (std::size_t c = 0; c < nc; ++c) {
        for (Samples* v : {&job.coefRe[c], &job.coefIm[c]}) {
            if (cancelled()) return cancelledStatus();
            v->resize(static_cast<std::size_t>(m_plan.block));
        }
    }
    return {};
}

// prev: the job filled last, still in flight (workers only read its input,
// so it can be copied from).
Status BlockPipeline::fill(Job& job, const Job* prev, std::int64_t b, Pass pass)
{
    const int B = m_plan.block;
    job.index = b;
    job.span = blockSpan(m_plan, m_frames, b);
    const auto nc = static_cast<std::size_t>(m_channels);
    job.in.resize(nc);
    // A large block's first storage takes a while to get: a cancel is
    // looked at after each channel's.
    for (auto& v : job.in) {
        if (cancelled()) return cancelledStatus();
        v.resize(static_cast<std::size_t>(B));
    }
    if (job.span.straight()) {
        // Inside the signal: straight into the block. What the block before
        // already holds is copied, not read again.
        const int overlap = prev && prev->span.straight() && prev->index == b - 1 ? B - m_plan.stride : 0;
        std::vector<double*> ptrs(nc);
        for (std::size_t c = 0; c < nc; ++c) {
            if (overlap > 0) std::copy(prev->in[c].end() - overlap, prev->in[c].end(), job.in[c].begin());
            ptrs[c] = job.in[c].data() + overlap;
        }
        if (Status st = readRange(job.span.lo + overlap, B - overlap, ptrs.data()); !st) return st;
    } else if (Status st = readMirrored(job); !st) {
        return st;
    }
    job.firstInside = static_cast<int>(std::clamp<std::int64_t>(-job.span.start, 0, B));
    job.endInside = static_cast<int>(std::clamp<std::int64_t>(m_frames - job.span.start, 0, B));
    if (pass == Pass::Track || pass == Pass::Tracked) job.stats.resize(nc);
    if (pass == Pass::Noise) {
        job.l1re.resize(nc);
        job.l1im.resize(nc);
        for (std::size_t c = 0; c < nc; ++c) {
            job.l1re[c].reserve(static_cast<std::size_t>(B / 2));
            job.l1im[c].reserve(static_cast<std::size_t>(B / 2));
        }
    } else if (pass != Pass::Track) {
        job.out.resize(nc);
        for (auto& v : job.out) {
            if (cancelled()) return cancelledStatus();
            v.resize(static_cast<std::size_t>(job.span.keep));
        }
        job.lt.resize(nc);
    }
    return {};
}

Status BlockPipeline::readRange(std::int64_t first, std::int64_t count, double* const* channels)
{
    return readInPieces(m_source, first, count, channels, m_channels, m_cancel);
}

Status BlockPipeline::readMirrored(Job& job)
{
    const std::int64_t lo = job.span.lo, hi = job.span.hi;
    const auto nc = static_cast<std::size_t>(m_channels);
    std::vector<double*> ptrs(nc);
    for (std::size_t c = 0; c < nc; ++c) {
        if (cancelled()) return cancelledStatus();
        m_read[c].resize(static_cast<std::size_t>(hi - lo));
        ptrs[c] = m_read[c].data();
    }
    if (Status st = readRange(lo, hi - lo, ptrs.data()); !st) return st;
    // Mirrored in pieces too, with a cancel check between them.
    const int B = m_plan.block;
    for (int at = 0; at < B; at += static_cast<int>(kIoFrames)) {
        if (cancelled()) return cancelledStatus();
        const int to = static_cast<int>(std::min<std::int64_t>(at + kIoFrames, B));
        for (std::size_t c = 0; c < nc; ++c) {
            double* dst = job.in[c].data();
            const double* src = m_read[c].data();
            for (int i = at; i < to; ++i) dst[i] = src[mirror(job.span.start + i, m_frames) - lo];
        }
    }
    return {};
}

} // namespace denoise
