/*
 * Turns mono samples into a grid of dB levels, one spectrum per pixel column on a logarithmic
 * frequency axis, and runs that work on a worker thread. computeSpectrogram checks the request and
 * picks the transform size. Each column then comes either from the mean of a band summary's
 * buckets, when gridOf accepts the summary and the column spans at least half a window, or from
 * the summed power of up to kMaxWindowsPerColumn Hann-windowed transforms, mapped onto rows
 * through binsOfRows and rowPower. paintSpectrogram, heatColour, frequencyTicks and hzText turn
 * the levels and axis into pixels and labels. SpectrogramRunner holds one pending request and one
 * worker: request cancels the running one, poll collects a finished run and starts the pending
 * one, and a patch summary built on the worker is kept across runs while its key matches.
 */
#include "TimeFrequencyLane.h"

#include "BandSummary.h"
#include "RealFft.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace recording {

int spectrogramFftSize(int sampleRate)
{
    // The doubling stops at the first n with 1.5 n at or above want. At 44100 Hz, want is 3969, so
    // n goes 256, 512, 1024, 2048, 4096 and stops, since 6144 is not below 3969.
    const double want = 0.09 * std::clamp(sampleRate, 1, 10'000'000);
    int n = 256;
    while (n < 16384 && n * 1.5 < want) n *= 2;
    return n;
}

double spectrogramTopHz(const SpectrogramRequest& r)
{
    return r.maxHz > 0.0 ? r.maxHz : 0.5 * r.sampleRate;
}

double rowFrequency(const SpectrogramRequest& r, double y)
{
    const double top = spectrogramTopHz(r);
    // Row position y runs geometrically from the top edge (y = 0) down to minHz (y = height).
    // Height is floored at 1 so that a zero-height request does not divide by zero.
    return top * std::pow(r.minHz / top, y / std::max(r.height, 1));
}

double rowOfFrequency(const SpectrogramRequest& r, double hz)
{
    const double top = spectrogramTopHz(r);
    // This inverts rowFrequency: top maps to 0 and minHz maps to height.
    return std::max(r.height, 1) * std::log(top / hz) / std::log(top / r.minHz);
}

std::vector<BinsOfRow> binsOfRows(const SpectrogramRequest& r, int N)
{
    const double binHz = static_cast<double>(r.sampleRate) / N;
    std::vector<BinsOfRow> rows(static_cast<std::size_t>(std::max(r.height, 0)));
    for (int y = 0; y < r.height; ++y) {
        // Row y spans from hi at its upper edge down to lo at its lower edge. k0 and k1 are the
        // first and last bins whose centre frequencies fall inside that span.
        const double hi = rowFrequency(r, y), lo = rowFrequency(r, y + 1);
        // Clamped first: the conversions stay defined for any grid.
        const double k0 = std::clamp(std::ceil(lo / binHz), 0.0, N / 2 + 1.0);
        // For a row too narrow to hold a bin, k1 comes out below k0 and rowPower interpolates
        // instead. With N = 4096 at 48000 Hz (bins of about 11.72 Hz), a row from 20 to 20.5 Hz
        // gives k0 = 2 and k1 = 1, with at near 1.73.
        const double k1 = std::clamp(std::floor(hi / binHz), -1.0, N / 2.0);
        rows[static_cast<std::size_t>(y)] = {static_cast<int>(k0), static_cast<int>(k1),
                                             rowFrequency(r, y + 0.5) / binHz};
    }
    return rows;
}

double rowPower(const BinsOfRow& row, const double* power, int N)
{
    double p = 0.0;
    if (row.k1 >= row.k0) {
        // A row covering several bins takes their peak, not their sum, so a pure tone reads the
        // same however many bins a row spans.
        for (int k = row.k0; k <= row.k1; ++k) p = std::max(p, power[k]);
        return p;
    }
    const double a = std::isfinite(row.at) ? std::clamp(row.at, 0.0, static_cast<double>(N / 2)) : 0.0;
    // Capping k at N/2 - 1 keeps k + 1 within the N/2 + 1 powers. At a = N/2 this gives k = N/2 -
    // 1 and f = 1, which reads exactly power[N/2].
    const int k = std::min(static_cast<int>(a), N / 2 - 1);
    const double f = a - k;
    return (1.0 - f) * power[k] + f * power[k + 1];
}

namespace {

float toDb(double p)
{
    // Zero power becomes -infinity, which paintSpectrogram shows as black.
    return p > 0.0 ? static_cast<float>(10.0 * std::log10(p)) : -std::numeric_limits<float>::infinity();
}

// Column x of the lane in dB from a column's power spectrum (times norm).
void columnDb(const std::vector<BinsOfRow>& rows, const std::vector<double>& power, int N, double norm, int width,
              int x, std::vector<float>& db)
{
    // The db grid is stored row by row, so pixel (x, y) sits at y * width + x.
    for (std::size_t y = 0; y < rows.size(); ++y)
        db[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            toDb(rowPower(rows[y], power.data(), N) * norm);
}

// Per row of the lane, the summary's bands it takes: the strongest of
// bands [b0, b1] (those whose centres fall in the row), or where the row is
// narrower than a band, the power interpolated at the fractional band at.
struct BandsOfRow {
    int b0, b1;
    double at;
};

std::vector<BandsOfRow> bandsOfRows(const SpectrogramRequest& r, const BandSummary& s)
{
    const SpectrogramRequest& g = s.grid();
    const double gTop = spectrogramTopHz(g);
    // Band positions run from 0 at the grid's top edge to g.height at its minHz. Band b is taken
    // as centred at b + 0.5, which is why 0.5 is subtracted below.
    const double perLn = g.height / std::log(gTop / g.minHz);
    // The band position of a frequency: 0 at the grid's top edge.
    auto u = [&](double hz) {
        const double v = perLn * std::log(gTop / hz);
        // Clamping keeps the later int conversions defined for frequencies far outside the grid. A
        // non-finite position falls back to 0.
        return std::isfinite(v) ? std::clamp(v, -1.0, g.height + 1.0) : 0.0;
    };
    std::vector<BandsOfRow> rows(static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) {
        // b0 is the first band whose centre lies at or below the row's upper edge. b1 is the last
        // band whose centre lies above its lower edge, and at is the row centre's fractional band
        // index.
        BandsOfRow row{static_cast<int>(std::ceil(u(rowFrequency(r, y)) - 0.5)),
                       static_cast<int>(std::ceil(u(rowFrequency(r, y + 1)) - 0.5)) - 1,
                       u(rowFrequency(r, y + 0.5)) - 0.5};
        row.b0 = std::max(row.b0, 0);
        row.b1 = std::min(row.b1, g.height - 1);
        rows[static_cast<std::size_t>(y)] = row;
    }
    return rows;
}

// The column's mean band powers over buckets [b0, b1): the base summary
// (or silence) with the patch in its place over the buckets it holds.
void meanBands(const LaneBands& lb, std::int64_t b0, std::int64_t b1, std::vector<double>& sum)
{
    // Bucket range [b0, b1) is split into a base part, then the patch's own buckets, then base
    // again. For buckets [10, 20) with a patch over [12, 15), base adds 10 and 11, the patch adds
    // 12 to 14, and base adds 15 to 19.
    std::fill(sum.begin(), sum.end(), 0.0);
    auto fromBase = [&](std::int64_t f, std::int64_t l) {
        if (f < l && lb.base) lb.base->addPower(f, l, sum.data());
    };
    if (lb.patch && !lb.patch->empty()) {
        const std::int64_t p0 = lb.patch->firstBucket(), p1 = p0 + lb.patch->buckets();
        fromBase(b0, std::min(b1, p0));
        lb.patch->addPower(std::max(b0, p0), std::min(b1, p1), sum.data());
        fromBase(std::max(b0, p1), b1);
    } else {
        fromBase(b0, b1);
    }
    // Callers pass b1 > b0, so n is at least 1. With no base, the buckets outside the patch add
    // nothing and count as silence.
    const double n = static_cast<double>(b1 - b0);
    for (double& v : sum) v /= n;
}

void columnFromBands(const std::vector<BandsOfRow>& rows, const std::vector<double>& bands, int width, int x,
                     std::vector<float>& db)
{
    const int last = static_cast<int>(bands.size()) - 1;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const BandsOfRow& row = rows[y];
        double p = 0.0;
        if (row.b1 >= row.b0) {
            for (int b = row.b0; b <= row.b1; ++b) p = std::max(p, bands[static_cast<std::size_t>(b)]);
        } else {
            const double a = std::clamp(row.at, 0.0, static_cast<double>(last));
            // Capping b at last - 1 keeps b + 1 within the bands. With a single band, last is 0
            // and that band is used as it is.
            const int b = std::min(static_cast<int>(a), std::max(last - 1, 0));
            const double f = std::min(a - b, 1.0);
            p = last > 0 ? (1.0 - f) * bands[static_cast<std::size_t>(b)] + f * bands[static_cast<std::size_t>(b) + 1]
                         : bands[0];
        }
        db[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = toDb(p);
    }
}

// The summary that sets the grid of the bands, when it suits the request.
const BandSummary* gridOf(const LaneBands* lb, const SpectrogramRequest& r, int N)
{
    const BandSummary* g = lb ? lb->grid : nullptr;
    // Band powers are only comparable when the sample rate, transform size and full scale match
    // the request. The base and patch must also share the grid's band count and hop, otherwise
    // meanBands would add unlike buckets together.
    if (!g || g->bands() <= 0 || g->sampleRate() != r.sampleRate || g->fftSize() != N ||
        g->grid().fullScale != r.fullScale)
        return nullptr;
    for (const BandSummary* s : {lb->base, lb->patch.get()})
        if (s && (s->bands() != g->bands() || s->hop() != g->hop())) return nullptr;
    return g;
}

} // namespace

bool computeSpectrogram(const SampleReader& read, std::int64_t frames, const SpectrogramRequest& r,
                        const std::atomic<bool>* cancel, std::vector<float>& db, std::string& error,
                        const LaneBands* bands)
{
    const double top = spectrogramTopHz(r);
    // The negated comparisons also reject NaN fields, which no plain comparison would catch.
    if (r.width <= 0 || r.height <= 0 || r.width > 100000 || r.height > 100000 || r.sampleRate <= 0 ||
        !(r.minHz > 0.0) || !(top > r.minHz) || !(r.framesPerPixel > 0.0) || !std::isfinite(r.firstFrame) ||
        !std::isfinite(r.framesPerPixel) || !(r.fullScale > 0.0)) {
        error = "the spectrogram's view or frequency range is unusable";
        return false;
    }
    const int N = r.fftSize > 0 ? r.fftSize : spectrogramFftSize(r.sampleRate);
    if (N < 16 || N > (1 << 20)) {
        error = "the spectrogram's window of " + std::to_string(N) + " samples is out of range";
        return false;
    }
    // Columns of a hop or more come from the summary when it suits.
    const BandSummary* grid = gridOf(bands, r, N);
    const int hop = N / 2;
    // Summary buckets are used only when a column spans at least one hop, so each column holds at
    // least one bucket centre.
    const bool zoomedOut = grid && r.framesPerPixel >= hop;
    std::vector<BandsOfRow> bandRows;
    std::vector<double> bandMean;
    if (zoomedOut) {
        bandRows = bandsOfRows(r, *grid);
        bandMean.resize(static_cast<std::size_t>(grid->bands()));
    }
    // Zoomed-out columns transform nothing, so only a 16-point transform is made in that case.
    RealFft fft(zoomedOut ? 16 : N);
    if (!fft.ok()) {
        error = "no memory for the spectrogram's transform";
        return false;
    }
    std::vector<double> window(N), samples(N), power(N / 2 + 1);
    double windowSum = 0.0;
    for (int i = 0; i < N; ++i) {
        window[i] = hannAt(i, N);
        windowSum += window[i];
    }
    // A sine of amplitude A peaks at |X| = A * windowSum / 2.
    const double scale = 2.0 / (windowSum * r.fullScale);
    const std::vector<BinsOfRow> rows = binsOfRows(r, N);

    // Every pixel starts at -infinity, so columns skipped below stay black.
    db.assign(static_cast<std::size_t>(r.width) * r.height, -std::numeric_limits<float>::infinity());
    const double F = static_cast<double>(frames);
    const std::int64_t nBuckets = BandSummary::bucketsFor(frames, hop);
    for (int x = 0; x < r.width; ++x) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        const double c0 = r.firstFrame + x * r.framesPerPixel, c1 = c0 + r.framesPerPixel;
        if (c1 <= 0.0 || c0 >= F) continue;
        if (zoomedOut) {
            // The buckets whose centres fall in the column (at least one, as
            // the column spans a hop or more).
            auto bucket = [&](double frame) {
                // bucket(frame) gives the first bucket whose centre, b hop + hop/2, is at or after
                // frame. With hop 1024 and a column over [0, 2048), b0 is 0 and b1 is 2, which are
                // the buckets centred at 512 and 1536.
                const double b = std::ceil((frame - 0.5 * hop) / hop);
                return static_cast<std::int64_t>(std::clamp(b, 0.0, static_cast<double>(nBuckets)));
            };
            const std::int64_t b0 = bucket(c0), b1 = bucket(c1);
            if (b1 <= b0) continue;
            meanBands(*bands, b0, b1, bandMean);
            columnFromBands(bandRows, bandMean, r.width, x, db);
            continue;
        }
        const int windows = static_cast<int>(
            std::clamp(std::floor(r.framesPerPixel / N), 1.0, static_cast<double>(kMaxWindowsPerColumn)));
        std::fill(power.begin(), power.end(), 0.0);
        for (int w = 0; w < windows; ++w) {
            // Clamped first, so that the conversion is defined at any zoom.
            const double centre = std::clamp(c0 + (w + 0.5) * r.framesPerPixel / windows, -1.0 * N, F + N);
            const auto start = static_cast<std::int64_t>(std::floor(centre)) - N / 2;
            // Outside the recording the window sees silence.
            const std::int64_t lo = std::max<std::int64_t>(start, 0);
            // With start = -100 and N = 4096, lo is 0 and the reader fills samples from index 100.
            // The first 100 entries stay zero, as silence.
            const std::int64_t hi = std::min<std::int64_t>(start + N, frames);
            std::fill(samples.begin(), samples.end(), 0.0);
            if (hi > lo && !read(lo, static_cast<int>(hi - lo), samples.data() + (lo - start), error)) return false;
            double* in = fft.in();
            // A non-finite sample is zeroed so that one bad value cannot spread into the whole
            // column's power.
            for (int i = 0; i < N; ++i) in[i] = std::isfinite(samples[i]) ? samples[i] * window[i] : 0.0;
            fft.addPower(power.data());
        }
        // Dividing by the window count averages the summed powers.
        columnDb(rows, power, N, scale * scale / windows, r.width, x, db);
    }
    return true;
}

std::uint32_t heatColour(double t)
{
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    static const double stops[][3] = {{0, 0, 0}, {0, 0, 160}, {200, 0, 80}, {255, 160, 0}, {255, 255, 220}};
    // t is spread over four segments between five stops. At t = 0.3, s is 1.2, so the colour lies
    // 0.2 of the way from (0, 0, 160) to (200, 0, 80), giving (40, 0, 144). t = 1 lands exactly on
    // the last stop.
    const double s = t * 4.0;
    const int i = std::min(static_cast<int>(s), 3);
    const double f = s - i;
    auto mix = [&](int k) {
        return static_cast<std::uint32_t>(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
    };
    // The alpha byte is always opaque.
    return 0xFF000000u | (mix(0) << 16) | (mix(1) << 8) | mix(2);
}

void paintSpectrogram(const std::vector<float>& db, double floorDb, double topDb, std::vector<std::uint32_t>& pixels)
{
    pixels.resize(db.size());
    // A range of 1 avoids dividing by zero or a negative width. Values at or below the floor,
    // including -infinity and NaN, map to 0, which is black.
    const double range = topDb > floorDb ? topDb - floorDb : 1.0;
    for (std::size_t i = 0; i < db.size(); ++i) {
        const double v = db[i];
        pixels[i] = heatColour(v > floorDb ? (v - floorDb) / range : 0.0);
    }
}

std::string hzText(double hz)
{
    if (!std::isfinite(hz) || hz < 0.0) return "n/a";
    const bool kilo = hz >= 1000.0;
    double v = kilo ? hz / 1000.0 : hz;
    // The digit count keeps three significant figures for values from 1 upward. For example, 1380
    // Hz becomes 1.38 with two digits, giving "1.38 kHz".
    const int digits = v >= 100.0 ? 0 : v >= 10.0 ? 1 : 2;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    std::string s(buf, r.ptr);
    // Trailing zeros are trimmed only after a decimal point, so 22000 Hz goes from "22.0" to "22
    // kHz" while "100" keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s + (kilo ? " kHz" : " Hz");
}

std::vector<FrequencyTick> frequencyTicks(const SpectrogramRequest& r)
{
    std::vector<FrequencyTick> ticks;
    const double top = spectrogramTopHz(r);
    if (!(r.minHz > 0.0) || !(top > r.minHz)) return ticks;
    // Decades start at the power of ten at or below minHz. With minHz 20 and top 22050, ticks fall
    // at 20, 50, 100 and so on up to 20000 (labelled "20k"); 10 and 50000 are skipped.
    for (double decade = std::pow(10.0, std::floor(std::log10(r.minHz))); decade <= top; decade *= 10.0)
        for (int m : {1, 2, 5}) {
            const double hz = m * decade;
            if (hz < r.minHz || hz > top) continue;
            std::string label;
            if (hz >= 1000.0) {
                label = std::to_string(static_cast<long long>(std::lround(hz / 1000.0))) + "k";
            } else if (hz >= 1.0) {
                label = std::to_string(static_cast<long long>(std::lround(hz)));
            } else {
                label = hzText(hz);
                // Below 1 Hz the label is hzText with its three-character " Hz" suffix removed, so
                // 0.5 Hz becomes "0.5".
                label = label.substr(0, label.size() - 3);
            }
            ticks.push_back({rowOfFrequency(r, hz), label});
        }
    return ticks;
}

void levelBandHz(int level, int sampleRate, double& lowHz, double& highHz)
{
    const int j = std::clamp(level, 0, 60);
    // Level j covers from rate / 2^j down to half of that. At 44100 Hz, level 1 spans 11025 to
    // 22050 Hz. Clamping j keeps the power of two finite.
    highHz = sampleRate / std::ldexp(1.0, j);
    lowHz = highHz / 2.0;
}

// ---- the worker -----------------------------------------------------------

SpectrogramRunner::~SpectrogramRunner()
{
    // Clearing m_pending first means nothing new can start. The join then waits for a worker that
    // has been told to stop.
    m_pending = false;
    m_cancel.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void SpectrogramRunner::request(SampleReader read, std::int64_t frames, const SpectrogramRequest& request,
                                LaneBands bands, LanePatch patch)
{
    // A newer request replaces any pending one, so only the latest waits. Setting cancel makes a
    // running worker stop early, and poll starts the new request at once if no worker is running.
    m_pending = true;
    m_read = std::move(read);
    m_frames = frames;
    m_request = request;
    m_bands = std::move(bands);
    m_patchWanted = patch;
    m_cancel.store(true);
    poll();
}

void SpectrogramRunner::collect()
{
    m_thread.join();
    // A result is taken only if its run succeeded and no request or cancel came after it started.
    // A newer request sets m_cancel, so a superseded picture is dropped even when it finished.
    if (m_runOk && !m_cancel.load()) {
        m_result.swap(m_run);
        m_resultRequest = m_runRequest;
        m_lastError.clear();
        m_fresh = true;
    } else if (!m_runOk && m_runError != "cancelled") {
        m_lastError = m_runError;
    }
    // A patch made is kept even when the picture was cancelled.
    if (m_runBands.patch && m_runBands.patch != m_patch) {
        m_patch = m_runBands.patch;
        m_patchKey = m_runPatchKey;
    }
    m_runBands = {};
    m_run.clear();
}

namespace {

bool samePatch(const LanePatch& a, const LanePatch& b)
{
    return a.source == b.source && a.tag == b.tag && a.begin == b.begin && a.end == b.end;
}

// The buckets of a summary whose windows reach frames [begin, end).
void bucketsReaching(std::int64_t begin, std::int64_t end, int hop, std::int64_t frames, std::int64_t& first,
                     std::int64_t& last)
{
    const std::int64_t n = BandSummary::bucketsFor(frames, hop);
    // Bucket b's window is [b hop - hop/2, b hop + 3 hop/2).
    first = std::clamp<std::int64_t>((begin - 3 * hop / 2) / hop, 0, n);
    last = std::clamp<std::int64_t>((end + hop / 2) / hop + 1, 0, n);
}

} // namespace

void SpectrogramRunner::start()
{
    // The pending fields are copied into the m_run fields, which are the only ones the worker
    // touches, so request() can change the pending ones while it runs. m_done is reset so poll
    // waits for this run.
    m_pending = false;
    m_cancel.store(false);
    m_done.store(false);
    m_runOk = false;
    m_runError.clear();
    m_runRequest = m_request;
    m_runBands = m_bands;
    m_runPatchKey = m_patchWanted;
    const BandSummary* grid = m_runBands.grid;
    // The patch is made on the worker when the view is zoomed out and no
    // patch of the same stretch is at hand.
    const bool wantPatch = m_patchWanted.source != nullptr && m_patchWanted.end > m_patchWanted.begin && grid &&
                           m_runRequest.framesPerPixel >= grid->hop();
    // A kept patch is reused only when its source, tag and frame span all match the one asked for.
    const bool havePatch = wantPatch && m_patch && samePatch(m_patchKey, m_patchWanted);
    if (havePatch) m_runBands.patch = m_patch;
    // The wrapper counts every sample the worker reads, including those for building a patch, into
    // samplesRead.
    auto counted = [read = m_read, &n = m_samplesRead](std::int64_t first, int count, double* out, std::string& e) {
        n.fetch_add(count, std::memory_order_relaxed);
        return read(first, count, out, e);
    };
    m_thread = std::thread([this, read = SampleReader(counted), frames = m_frames, build = wantPatch && !havePatch,
                            grid] {
        try {
            // Any exception on the worker becomes a failed run with its message as the error.
            // m_done is set last, so collect always finds a finished run.
            m_runOk = true;
            if (build) {
                auto patch = std::make_shared<BandSummary>();
                std::int64_t first = 0, last = 0;
                bucketsReaching(m_runPatchKey.begin, m_runPatchKey.end, grid->hop(), frames, first, last);
                // The patch is built only over the buckets whose windows reach the stretch. Its
                // rate and full scale come from the grid so that gridOf accepts it next to the
                // base.
                m_runOk = patch->reset(grid->sampleRate(), grid->grid().fullScale) &&
                          patch->build(read, frames, first, last, &m_cancel, m_runError);
                if (m_runOk) m_runBands.patch = std::move(patch);
            }
            if (m_runOk)
                m_runOk = computeSpectrogram(read, frames, m_runRequest, &m_cancel, m_run, m_runError, &m_runBands);
        } catch (const std::exception& e) {
            m_runOk = false;
            m_runError = e.what();
        }
        m_done.store(true);
    });
}

bool SpectrogramRunner::poll()
{
    // Collecting comes before starting, so a request that arrived during a run begins as soon as
    // that run ends. Each finished picture is reported by one poll only.
    if (m_thread.joinable() && m_done.load()) collect();
    if (m_pending && !m_thread.joinable()) start();
    const bool fresh = m_fresh;
    m_fresh = false;
    return fresh;
}

void SpectrogramRunner::cancel()
{
    m_pending = false;
    // The running worker is told to stop, and collect will then discard whatever it produced.
    m_cancel.store(true);
}

void SpectrogramRunner::wait()
{
    // collect joins, so this blocks until the worker returns.
    if (m_thread.joinable()) collect();
}

void SpectrogramRunner::finish()
{
    // A request made while a run was going stays pending after that run is collected, so the loop
    // starts it and waits again. It ends only once no worker is running and nothing is pending.
    while (m_thread.joinable() || m_pending) {
        wait();
        if (m_pending) start();
    }
}

void SpectrogramRunner::forgetPatch()
{
    // The kept patch is dropped, and the key is reset so that no later request can match the old
    // one.
    m_patch.reset();
    m_patchKey = {};
}

} // namespace recording
