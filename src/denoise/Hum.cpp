#include "Hum.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "BlockPipeline.h"

namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMostHarmonics = 12;
constexpr double kNotchWidthHz = 1.0;

// Power of x at frequency f (cycles per sample) by Goertzel's recursion.
double power(const std::vector<double>& x, double f)
{
    const double c = 2 * std::cos(2 * kPi * f);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(x.size());
}

// Two passes of a box filter of length d, then every d-th sample: enough
// to keep the hum's harmonics (below a tenth of the new rate's Nyquist
// band edge the loss is small and the same for nearby frequencies).
std::vector<double> decimate(const std::vector<double>& x, int d)
{
    std::vector<double> a(x.size()), out;
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<double>& in = pass == 0 ? x : a;
        std::vector<double> b(in.size());
        double sum = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            sum += std::isfinite(in[i]) ? in[i] : 0.0;
            if (i >= static_cast<std::size_t>(d)) sum -= std::isfinite(in[i - d]) ? in[i - d] : 0.0;
            b[i] = sum / d;
        }
        a.swap(b);
    }
    for (std::size_t i = 0; i < a.size(); i += static_cast<std::size_t>(d)) out.push_back(a[i]);
    return out;
}

// An RBJ notch biquad at f (Hz), run forward then backward over y.
void notch(std::vector<double>& y, double rate, double f)
{
    const double w = 2 * kPi * f / rate;
    const double q = f / kNotchWidthHz;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double b0 = 1 / a0, b1 = -2 * std::cos(w) / a0, b2 = 1 / a0;
    const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    auto run = [&](auto begin, auto end) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto it = begin; it != end; ++it) {
            const double v = *it;
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = out;
            *it = out;
        }
    };
    run(y.begin(), y.end());
    run(y.rbegin(), y.rend());
}

// The hum's sinusoids fitted over [from, from + count) of x (projections:
// the harmonics lie 50 Hz or more apart, nearly orthogonal over a
// second), evaluated at sample i.
struct HumFit {
    std::vector<double> w, a, b;
    double at(std::int64_t i) const
    {
        double v = 0;
        for (std::size_t k = 0; k < w.size(); ++k) v += a[k] * std::cos(w[k] * double(i)) + b[k] * std::sin(w[k] * double(i));
        return v;
    }
};

HumFit fitHum(const std::vector<double>& x, std::size_t from, std::size_t count, const std::vector<double>& freqs,
              double rate)
{
    HumFit fit;
    for (double f : freqs) {
        const double w = 2 * kPi * f / rate;
        double a = 0, b = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            a += x[i] * std::cos(w * double(i));
            b += x[i] * std::sin(w * double(i));
        }
        fit.w.push_back(w);
        fit.a.push_back(2 * a / double(count));
        fit.b.push_back(2 * b / double(count));
    }
    return fit;
}

// About 2.4 kHz: room for harmonics up to 720 Hz.
int decimation(double rate) { return std::max(1, static_cast<int>(rate / 2400)); }

// The first 30 s of x, decimated by d.
std::vector<double> firstSeconds(const std::vector<double>& x, double rate, int d)
{
    const std::size_t most = static_cast<std::size_t>(30 * rate);
    return decimate(std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(most, x.size()))),
                    d);
}

// The summed power of the harmonics ks of f in y (at rate r).
double score(const std::vector<double>& y, double r, double f, const std::vector<int>& ks)
{
    double sum = 0;
    for (int k : ks)
        if (k * f < 0.4 * r) sum += power(y, k * f / r);
    return sum;
}

// A line at f stands out when it is 10 dB above the floor 2 ... 6 Hz
// beside it: a notch about 1 Hz wide takes some ten times the floor's
// power in a bin of a 30 s look, so below that it takes more signal than
// hum.
bool standsOut(const std::vector<double>& y, double r, double f)
{
    if (!(f < 0.4 * r)) return false;
    const double at = power(y, f / r);
    double floor = 0;
    int n = 0;
    for (double off : {-6.0, -4.0, -2.5, 2.5, 4.0, 6.0}) {
        floor += power(y, (f + off) / r);
        ++n;
    }
    floor /= n;
    return at > 10 * floor && at > 0;
}

// The fundamental within centre (1 +- spread), in steps of 0.01 Hz, whose
// harmonics ks are strongest; 0 when none shows any power.
double strongest(const std::vector<double>& y, double r, double centre, double spread, const std::vector<int>& ks)
{
    double best = 0, bestF = 0;
    const int steps = static_cast<int>(std::lround(centre * spread / 0.01));
    for (int i = -steps; i <= steps; ++i) {
        const double f = centre + 0.01 * i;
        const double s = score(y, r, f, ks);
        if (s > best) best = s, bestF = f;
    }
    return bestF;
}

} // namespace

Hum followHum(const std::vector<double>& x, double rate, const Hum& known)
{
    Hum hum;
    if (!(known.fundamental > 0) || !std::isfinite(known.fundamental) || known.harmonics.empty()) return hum;
    hum = known;
    if (!(rate >= 1000) || x.size() < static_cast<std::size_t>(rate)) return hum;
    const int d = decimation(rate);
    const std::vector<double> y = firstSeconds(x, rate, d);
    std::vector<int> low;
    for (int k : known.harmonics)
        if (low.size() < 3) low.push_back(k);
    const double r = rate / d;
    const double f = strongest(y, r, known.fundamental, 0.005, low);
    if (f > 0) hum.fundamental = f;
    // Only the lines that stand out here: a harmonic the signal covers
    // would lose more signal than hum to its notch.
    hum.harmonics.clear();
    for (int k : known.harmonics)
        if (standsOut(y, r, k * hum.fundamental)) hum.harmonics.push_back(k);
    if (hum.harmonics.empty()) hum.fundamental = 0;
    return hum;
}

Hum detectHum(const std::vector<double>& x, double rate, double nominal)
{
    Hum hum;
    if (!(rate >= 1000) || x.size() < static_cast<std::size_t>(rate)) return hum;
    const int d = decimation(rate);
    const std::vector<double> y = firstSeconds(x, rate, d);
    const double r = rate / d;
    double bestF = 0;
    for (double base : {50.0, 60.0}) {
        if (nominal > 0 && base != nominal) continue;
        // The first three harmonics over +-1 % in steps of 0.01 Hz.
        const double f = strongest(y, r, base, 0.01, {1, 2, 3});
        if (f > 0 && (bestF == 0 || score(y, r, f, {1, 2, 3}) > score(y, r, bestF, {1, 2, 3}))) bestF = f;
    }
    if (bestF == 0) return hum;
    for (int k = 1; k <= kMostHarmonics && k * bestF < 0.4 * r; ++k)
        if (standsOut(y, r, k * bestF)) hum.harmonics.push_back(k);
    // Mains hum shows in at least two of its first four harmonics; a single
    // line near a multiple of 50 or 60 Hz is more likely a note.
    const auto low = std::count_if(hum.harmonics.begin(), hum.harmonics.end(), [](int k) { return k <= 4; });
    if (low >= 2)
        hum.fundamental = bestF;
    else
        hum.harmonics.clear();
    return hum;
}

void removeHum(std::vector<double>& x, double rate, const Hum& hum)
{
    if (hum.fundamental <= 0 || x.size() < 2) return;
    std::vector<double> freqs;
    for (int k : hum.harmonics)
        if (k * hum.fundamental < 0.45 * rate) freqs.push_back(k * hum.fundamental);
    if (freqs.empty()) return;
    // The notches need a run-up: the recording is padded at both ends with
    // its hum carried on (fitted over the nearest second) plus the rest
    // mirrored, so that they start and end without a transient.
    const std::size_t n = x.size();
    const std::size_t edge = std::min<std::size_t>(n, static_cast<std::size_t>(rate));
    const std::size_t pad = std::min<std::size_t>(n - 1, static_cast<std::size_t>(3.0 * rate / kNotchWidthHz));
    const HumFit head = fitHum(x, 0, edge, freqs, rate), tail = fitHum(x, n - edge, edge, freqs, rate);
    std::vector<double> y(n + 2 * pad);
    for (std::size_t i = 0; i < pad; ++i) {
        // Before the start: sample -(pad - i); after the end: n + i.
        const auto before = -static_cast<std::int64_t>(pad - i);
        const std::size_t mirrorHead = pad - i;  // x[-k] ~ x[k] for the rest
        y[i] = head.at(before) + (x[mirrorHead] - head.at(static_cast<std::int64_t>(mirrorHead)));
        const auto after = static_cast<std::int64_t>(n + i);
        const std::size_t mirrorTail = n - 2 - i;
        y[pad + n + i] = tail.at(after) + (x[mirrorTail] - tail.at(static_cast<std::int64_t>(mirrorTail)));
    }
    std::copy(x.begin(), x.end(), y.begin() + static_cast<std::ptrdiff_t>(pad));
    for (double f : freqs) notch(y, rate, f);
    std::copy(y.begin() + static_cast<std::ptrdiff_t>(pad), y.begin() + static_cast<std::ptrdiff_t>(pad + n), x.begin());
}

HumSource::HumSource(Source& source, double rate, double nominal)
    : m_source(source), m_rate(rate), m_nominal(nominal), m_frames(source.frames()), m_channels(source.channels())
{
}

HumSource::HumSource(Source& source, double rate, std::vector<Hum> known)
    : m_source(source), m_rate(rate), m_nominal(0), m_known(std::move(known)), m_frames(source.frames()),
      m_channels(source.channels())
{
}

bool HumSource::load(std::string& error, const std::atomic<bool>* cancel)
{
    auto cancelled = [&] {
        if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
        error = "cancelled";
        return true;
    };
    if (m_channels <= 0 || m_frames < 0) {
        error = "the recording has no channels";
        return false;
    }
    m_data.assign(static_cast<std::size_t>(m_channels), std::vector<double>(static_cast<std::size_t>(m_frames)));
    std::vector<double*> ptrs;
    for (auto& v : m_data) ptrs.push_back(v.data());
    if (Status st = readInPieces(m_source, 0, m_frames, ptrs.data(), m_channels, cancel); !st) {
        error = st.message;
        return false;
    }
    m_found.clear();
    m_nonFinite.clear();
    for (auto& v : m_data) {
        if (cancelled()) return false;
        // The notches would spread a NaN over the whole recording.
        std::int64_t bad = 0;
        for (double& s : v)
            if (!std::isfinite(s)) s = 0.0, ++bad;
        m_nonFinite.push_back(bad);
        const std::size_t c = m_found.size();
        m_found.push_back(m_known.empty() ? detectHum(v, m_rate, m_nominal)
                                          : followHum(v, m_rate, m_known[std::min(c, m_known.size() - 1)]));
        if (cancelled()) return false;
        removeHum(v, m_rate, m_found.back());
    }
    return true;
}

bool HumSource::read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error)
{
    if (first < 0 || count < 0 || first + count > m_frames) {
        error = "read outside the recording";
        return false;
    }
    for (std::size_t c = 0; c < m_data.size(); ++c)
        std::copy(m_data[c].begin() + first, m_data[c].begin() + first + count, channels[c]);
    return true;
}

} // namespace denoise
