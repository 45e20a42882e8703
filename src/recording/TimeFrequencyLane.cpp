#include "TimeFrequencyLane.h"

#include <fftw3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace recording {

namespace {

constexpr double kPi = 3.141592653589793;

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

class RealFft {
public:
    explicit RealFft(int n) : m_n(n)
    {
        m_in.reset(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
        m_out.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1))));
        if (!m_in || !m_out) return;
        std::lock_guard<std::mutex> lock(plannerMutex());
        m_plan = fftw_plan_dft_r2c_1d(n, m_in.get(), m_out.get(), FFTW_ESTIMATE);
    }
    ~RealFft()
    {
        if (!m_plan) return;
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftw_destroy_plan(m_plan);
    }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    bool ok() const { return m_plan != nullptr; }
    double* in() { return m_in.get(); }
    // |X_k|^2 for k = 0 ... n/2 added to power.
    void addPower(double* power)
    {
        fftw_execute(m_plan);
        const fftw_complex* o = m_out.get();
        for (int k = 0; k <= m_n / 2; ++k) power[k] += o[k][0] * o[k][0] + o[k][1] * o[k][1];
    }

private:
    int m_n;
    std::unique_ptr<double, FftwFree> m_in;
    std::unique_ptr<fftw_complex, FftwFree> m_out;
    fftw_plan m_plan = nullptr;
};

} // namespace

int spectrogramFftSize(int sampleRate)
{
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
    return top * std::pow(r.minHz / top, y / std::max(r.height, 1));
}

double rowOfFrequency(const SpectrogramRequest& r, double hz)
{
    const double top = spectrogramTopHz(r);
    return std::max(r.height, 1) * std::log(top / hz) / std::log(top / r.minHz);
}

namespace {

// Per row of the lane, the bins it spans, or the fractional bin to
// interpolate at where a row is narrower than a bin.
struct BinsOfRow {
    int k0, k1;    // bins [k0, k1] when k1 >= k0
    double at;     // otherwise the fractional bin
};

std::vector<BinsOfRow> binsOfRows(const SpectrogramRequest& r, int N, double binHz)
{
    std::vector<BinsOfRow> rows(static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) {
        const double hi = rowFrequency(r, y), lo = rowFrequency(r, y + 1);
        BinsOfRow row{static_cast<int>(std::ceil(lo / binHz)), static_cast<int>(std::floor(hi / binHz)),
                      rowFrequency(r, y + 0.5) / binHz};
        row.k1 = std::min(row.k1, N / 2);
        rows[static_cast<std::size_t>(y)] = row;
    }
    return rows;
}

// Column x of the lane in dB from a column's power spectrum (times norm).
void columnDb(const std::vector<BinsOfRow>& rows, const std::vector<double>& power, int N, double norm, int width,
              int x, std::vector<float>& db)
{
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const BinsOfRow& row = rows[y];
        double p = 0.0;
        if (row.k1 >= row.k0) {
            for (int k = row.k0; k <= row.k1; ++k) p = std::max(p, power[static_cast<std::size_t>(k)]);
        } else {
            const double a = std::clamp(row.at, 0.0, static_cast<double>(N / 2));
            const int k = std::min(static_cast<int>(a), N / 2 - 1);
            const double f = a - k;
            p = (1.0 - f) * power[static_cast<std::size_t>(k)] + f * power[static_cast<std::size_t>(k) + 1];
        }
        p *= norm;
        db[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            p > 0.0 ? static_cast<float>(10.0 * std::log10(p)) : -std::numeric_limits<float>::infinity();
    }
}

} // namespace

bool computeSpectrogram(const SampleReader& read, std::int64_t frames, const SpectrogramRequest& r,
                        const std::atomic<bool>* cancel, std::vector<float>& db, std::string& error)
{
    const double top = spectrogramTopHz(r);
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
    RealFft fft(N);
    if (!fft.ok()) {
        error = "no memory for the spectrogram's transform";
        return false;
    }
    std::vector<double> window(N), samples(N), power(N / 2 + 1);
    double windowSum = 0.0;
    for (int i = 0; i < N; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / N);
        windowSum += window[i];
    }
    // A sine of amplitude A peaks at |X| = A * windowSum / 2.
    const double scale = 2.0 / (windowSum * r.fullScale);
    const double binHz = static_cast<double>(r.sampleRate) / N;

    const std::vector<BinsOfRow> rows = binsOfRows(r, N, binHz);

    db.assign(static_cast<std::size_t>(r.width) * r.height, -std::numeric_limits<float>::infinity());
    const double F = static_cast<double>(frames);
    for (int x = 0; x < r.width; ++x) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        const double c0 = r.firstFrame + x * r.framesPerPixel, c1 = c0 + r.framesPerPixel;
        if (c1 <= 0.0 || c0 >= F) continue;
        const int windows = static_cast<int>(
            std::clamp(std::floor(r.framesPerPixel / N), 1.0, static_cast<double>(kMaxWindowsPerColumn)));
        std::fill(power.begin(), power.end(), 0.0);
        for (int w = 0; w < windows; ++w) {
            // Clamped first, so that the conversion is defined at any zoom.
            const double centre = std::clamp(c0 + (w + 0.5) * r.framesPerPixel / windows, -1.0 * N, F + N);
            const auto start = static_cast<std::int64_t>(std::floor(centre)) - N / 2;
            // Outside the recording the window sees silence.
            const std::int64_t lo = std::max<std::int64_t>(start, 0);
            const std::int64_t hi = std::min<std::int64_t>(start + N, frames);
            std::fill(samples.begin(), samples.end(), 0.0);
            if (hi > lo && !read(lo, static_cast<int>(hi - lo), samples.data() + (lo - start), error)) return false;
            double* in = fft.in();
            for (int i = 0; i < N; ++i) in[i] = std::isfinite(samples[i]) ? samples[i] * window[i] : 0.0;
            fft.addPower(power.data());
        }
        columnDb(rows, power, N, scale * scale / windows, r.width, x, db);
    }
    return true;
}

std::uint32_t heatColour(double t)
{
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    static const double stops[][3] = {{0, 0, 0}, {0, 0, 160}, {200, 0, 80}, {255, 160, 0}, {255, 255, 220}};
    const double s = t * 4.0;
    const int i = std::min(static_cast<int>(s), 3);
    const double f = s - i;
    auto mix = [&](int k) {
        return static_cast<std::uint32_t>(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
    };
    return 0xFF000000u | (mix(0) << 16) | (mix(1) << 8) | mix(2);
}

void paintSpectrogram(const std::vector<float>& db, double floorDb, double topDb, std::vector<std::uint32_t>& pixels)
{
    pixels.resize(db.size());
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
    const int digits = v >= 100.0 ? 0 : v >= 10.0 ? 1 : 2;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    std::string s(buf, r.ptr);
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
                label = label.substr(0, label.size() - 3);
            }
            ticks.push_back({rowOfFrequency(r, hz), label});
        }
    return ticks;
}

void levelBandHz(int level, int sampleRate, double& lowHz, double& highHz)
{
    const int j = std::clamp(level, 0, 60);
    highHz = sampleRate / std::ldexp(1.0, j);
    lowHz = highHz / 2.0;
}

// ---- the worker -----------------------------------------------------------

SpectrogramRunner::~SpectrogramRunner()
{
    m_pending = false;
    m_cancel.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void SpectrogramRunner::request(SampleReader read, std::int64_t frames, const SpectrogramRequest& request)
{
    m_pending = true;
    m_read = std::move(read);
    m_frames = frames;
    m_request = request;
    m_cancel.store(true);
    poll();
}

void SpectrogramRunner::collect()
{
    m_thread.join();
    if (m_runOk && !m_cancel.load()) {
        m_result.swap(m_run);
        m_resultRequest = m_runRequest;
        m_lastError.clear();
        m_fresh = true;
    } else if (!m_runOk && m_runError != "cancelled") {
        m_lastError = m_runError;
    }
    m_run.clear();
}

void SpectrogramRunner::start()
{
    m_pending = false;
    m_cancel.store(false);
    m_done.store(false);
    m_runOk = false;
    m_runError.clear();
    m_runRequest = m_request;
    m_thread = std::thread([this, read = m_read, frames = m_frames] {
        try {
            m_runOk = computeSpectrogram(read, frames, m_runRequest, &m_cancel, m_run, m_runError);
        } catch (const std::exception& e) {
            m_runOk = false;
            m_runError = e.what();
        }
        m_done.store(true);
    });
}

bool SpectrogramRunner::poll()
{
    if (m_thread.joinable() && m_done.load()) collect();
    if (m_pending && !m_thread.joinable()) start();
    const bool fresh = m_fresh;
    m_fresh = false;
    return fresh;
}

void SpectrogramRunner::cancel()
{
    m_pending = false;
    m_cancel.store(true);
}

void SpectrogramRunner::wait()
{
    if (m_thread.joinable()) collect();
}

} // namespace recording
