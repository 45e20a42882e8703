/*
 * Keeps a compact spectrogram of one channel. Each Hann window, taken one hop (half the FFT size)
 * apart, gives a power per band of a logarithmic frequency grid, stored as one dB-step byte per
 * band and bucket. Above that, each full group of kFanOut buckets, or of groups, keeps its mean.
 * Data comes either streamed through reset, append and finish, or read at random through reset and
 * build. Both run each window through addWindow, which passes its exact powers to carry. addPower
 * sums power over a bucket range using the coarsest whole groups it can.
 */
#include "BandSummary.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "RealFft.h"

namespace recording {

namespace {

// Octaves from minHz to the top frequency, capped at 64, times kBandsPerOctave, rounded up. A
// non-finite or non-positive span gives zero bands, which reset refuses.
int bandsFor(const SpectrogramRequest& g)
{
    const double octaves = std::log2(spectrogramTopHz(g) / g.minHz);
    return std::isfinite(octaves) && octaves > 0.0
               ? static_cast<int>(std::ceil(std::min(octaves, 64.0) * BandSummary::kBandsPerOctave))
               : 0;
}

SpectrogramRequest gridFor(int sampleRate, double fullScale)
{
    SpectrogramRequest g;
    g.sampleRate = sampleRate;
    // 20 Hz, or an eighth of the rate below 160 Hz: a 100 Hz rate gives 12.5 Hz.
    g.minHz = std::min(20.0, sampleRate / 8.0);
    g.fullScale = fullScale;
    g.width = 1;
    g.height = bandsFor(g);
    return g;
}

} // namespace

std::uint8_t BandSummary::codeOf(double power)
{
    // Zero, negative and NaN powers all get code 0, which powerOf reads back as zero power.
    if (!(power > 0.0)) return 0;
    // Code 1 is kLowestDb and each code one kStepDb higher, rounded to the nearest step: a power
    // of kLowestDb + 2 * kStepDb gives code 3.
    const double c = std::round((10.0 * std::log10(power) - kLowestDb) / kStepDb) + 1.0;
    return static_cast<std::uint8_t>(std::clamp(c, 1.0, 255.0));  // inf clamps too
}

double BandSummary::powerOf(std::uint8_t code)
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        // Each code maps back to the centre of its step; t[0] stays zero.
        for (int c = 1; c < 256; ++c) t[c] = std::pow(10.0, (kLowestDb + (c - 1) * kStepDb) / 10.0);
        return t;
    }();
    return table[code];
}

std::int64_t BandSummary::bucketsFor(std::int64_t frames, int hop)
{
    // Counts window starts one hop apart, including the one at frame 0: 1000 frames with hop 512
    // give 999 / 512 + 1 = 2.
    return frames > 0 && hop > 0 ? (frames - 1) / hop + 1 : 0;
}

double BandSummary::bytesFor(std::int64_t frames, int sampleRate)
{
    if (sampleRate <= 0) return 0.0;
    const SpectrogramRequest g = gridFor(sampleRate, 32768.0);
    const double buckets = static_cast<double>(bucketsFor(frames, spectrogramFftSize(sampleRate) / 2));
    // The base level holds one byte per band and bucket; the upper levels add 1/kFanOut +
    // 1/kFanOut^2 + ..., which sums to 1 / (kFanOut - 1) of that. fullScale does not change the
    // size.
    return buckets * g.height * (1.0 + 1.0 / (kFanOut - 1));
}

bool BandSummary::reset(int sampleRate, double fullScale)
{
    *this = BandSummary{};
    if (sampleRate < 16 || !(fullScale > 0.0) || !std::isfinite(fullScale)) return false;
    m_grid = gridFor(sampleRate, fullScale);
    m_bands = m_grid.height;
    if (m_bands <= 0) return false;
    m_rate = sampleRate;
    const int n = spectrogramFftSize(sampleRate);
    m_hop = n / 2;
    m_fft = std::make_shared<RealFft>(n);
    if (!m_fft->ok()) return false;
    m_rows = binsOfRows(m_grid, n);
    m_window.resize(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += m_window[static_cast<std::size_t>(i)] = hannAt(i, n);
    // The window's sum scales amplitudes; the square scales the powers.
    const double scale = 2.0 / (sum * fullScale);  // as the lane's: a sine of full scale at 0 dB
    m_norm = scale * scale;
    m_power.resize(static_cast<std::size_t>(n / 2 + 1));
    m_exact.resize(static_cast<std::size_t>(m_bands));
    // The first window starts half a hop before the channel.
    m_buf.assign(static_cast<std::size_t>(m_hop / 2), 0.0);
    // m_bufStart is the frame of m_buf[0]. It starts at -hop/2, so bucket b's window starts at b *
    // hop - hop/2, the same placement build uses.
    m_bufStart = -(m_hop / 2);
    return true;
}

void BandSummary::addWindow(const double* s)
{
    const int n = fftSize();
    double* in = m_fft->in();
    // A non-finite sample is taken as silence, so it cannot spread through every bin of the FFT.
    for (int i = 0; i < n; ++i) in[i] = std::isfinite(s[i]) ? s[i] * m_window[static_cast<std::size_t>(i)] : 0.0;
    // Cleared first so each window's power stands alone.
    std::fill(m_power.begin(), m_power.end(), 0.0);
    m_fft->addPower(m_power.data());
    for (int b = 0; b < m_bands; ++b) {
        const double p = rowPower(m_rows[static_cast<std::size_t>(b)], m_power.data(), n) * m_norm;
        // The exact powers, not the rounded codes, go up the levels, so each group's mean carries
        // no rounding from below.
        m_exact[static_cast<std::size_t>(b)] = p;
        m_codes.push_back(codeOf(p));
    }
    carry(0, m_exact.data());
}

// Adds one member's band powers (a bucket's, or a finished group's sums) to
// the group being filled at level; a full group keeps its mean and passes
// its sums on.
void BandSummary::carry(std::size_t level, const double* sums)
{
    if (m_sums.size() <= level) {
        m_sums.emplace_back(static_cast<std::size_t>(m_bands), 0.0);
        m_filled.push_back(0);
        m_groups.emplace_back();
    }
    std::vector<double>& acc = m_sums[level];
    for (int b = 0; b < m_bands; ++b) acc[static_cast<std::size_t>(b)] += sums[b];
    // Until kFanOut members have arrived, the sums wait here.
    if (++m_filled[level] < kFanOut) return;
    // A group at level L covers kFanOut^(L + 1) buckets, so this divisor turns its sum into a mean
    // per bucket.
    const double members = std::pow(static_cast<double>(kFanOut), static_cast<double>(level + 1));
    for (int b = 0; b < m_bands; ++b) m_groups[level].push_back(codeOf(acc[static_cast<std::size_t>(b)] / members));
    // The sums are moved out and the slot refilled before recursing: the call may grow m_sums,
    // which would leave acc dangling.
    const std::vector<double> full = std::move(acc);
    m_sums[level].assign(static_cast<std::size_t>(m_bands), 0.0);
    m_filled[level] = 0;
    carry(level + 1, full.data());
}

void BandSummary::append(const double* samples, std::int64_t count)
{
    if (!m_fft || count <= 0) return;
    m_frames += count;
    m_buf.insert(m_buf.end(), samples, samples + count);
    const std::size_t n = static_cast<std::size_t>(fftSize());
    std::size_t used = 0;
    // Windows are taken one hop apart while a whole window fits. With n 1024, hop 512 and 2000
    // buffered, windows start at 0 and 512, and 976 values stay for the next call.
    for (; m_buf.size() - used >= n; used += static_cast<std::size_t>(m_hop)) addWindow(m_buf.data() + used);
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(used));
    m_bufStart += static_cast<std::int64_t>(used);
}

void BandSummary::finish()
{
    if (!m_fft) return;
    // Pads with silence until the bucket count matches the frame count, so windows that reach past
    // the end are still added.
    const std::int64_t total = bucketsFor(m_frames, m_hop);
    const std::size_t n = static_cast<std::size_t>(fftSize());
    while (buckets() < total) {
        if (m_buf.size() < n) m_buf.resize(n, 0.0);  // silence after the end
        addWindow(m_buf.data());
        m_buf.erase(m_buf.begin(), m_buf.begin() + m_hop);
    }
    m_codes.shrink_to_fit();
    for (auto& g : m_groups) g.shrink_to_fit();
    // Frees the streaming state and the FFT; append, finish and build then return early.
    m_buf = {};
    m_sums = {};
    m_filled = {};
    m_fft.reset();
}

bool BandSummary::build(const SampleReader& read, std::int64_t frames, std::int64_t firstBucket,
                        std::int64_t lastBucket, const std::atomic<bool>* cancel, std::string& error)
{
    if (!m_fft) {
        error = "the spectrogram's summary has no grid";
        return false;
    }
    m_frames = std::max<std::int64_t>(frames, 0);
    // The range is clipped to [0, bucket count], with last never below first.
    firstBucket = std::clamp<std::int64_t>(firstBucket, 0, bucketsFor(m_frames, m_hop));
    lastBucket = std::clamp<std::int64_t>(lastBucket, firstBucket, bucketsFor(m_frames, m_hop));
    // Codes begin at firstBucket, so addPower shifts bucket numbers by it.
    m_firstBucket = firstBucket;
    const int n = fftSize();
    std::vector<double> w(static_cast<std::size_t>(n));
    for (std::int64_t b = firstBucket; b < lastBucket; ++b) {
        // The cancel flag is read once every 64 buckets.
        if (cancel && (b - firstBucket) % 64 == 0 && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        // Bucket b's window starts at b * hop - hop/2: with hop 512 and n 1024, bucket 0 covers
        // frames -256 ... 767; parts outside [0, frames) stay zero.
        const std::int64_t start = b * m_hop - m_hop / 2;
        const std::int64_t lo = std::max<std::int64_t>(start, 0), hi = std::min<std::int64_t>(start + n, m_frames);
        std::fill(w.begin(), w.end(), 0.0);
        if (hi > lo && !read(lo, static_cast<int>(hi - lo), w.data() + (lo - start), error)) return false;
        addWindow(w.data());
    }
    // Only complete groups exist above the base level; buckets after the last complete group are
    // kept only in m_codes.
    m_buf = {};
    m_sums = {};
    m_filled = {};
    m_fft.reset();
    return true;
}

std::size_t BandSummary::bytes() const
{
    std::size_t n = m_codes.size();
    for (const auto& g : m_groups) n += g.size();
    return n;
}

std::int64_t BandSummary::addPower(std::int64_t first, std::int64_t last, double* sum) const
{
    // Turns the bucket range into indices into m_codes, clipped to the stored buckets; an empty
    // overlap returns 0.
    std::int64_t f = std::max<std::int64_t>(first - m_firstBucket, 0);
    std::int64_t l = std::min<std::int64_t>(last - m_firstBucket, buckets());
    if (f >= l) return 0;
    const std::int64_t total = l - f;
    const std::size_t B = static_cast<std::size_t>(m_bands);
    auto add = [&](const std::vector<std::uint8_t>& codes, std::int64_t i0, std::int64_t i1, double weight) {
        for (std::int64_t i = i0; i < i1; ++i) {
            const std::uint8_t* c = codes.data() + static_cast<std::size_t>(i) * B;
            for (std::size_t b = 0; b < B; ++b) sum[b] += powerOf(c[b]) * weight;
        }
    };
    // Up the levels: the members outside whole groups at either end here,
    // the whole groups one level up.
    const std::vector<std::uint8_t>* codes = &m_codes;
    double weight = 1.0;
    for (std::size_t level = 0;; ++level) {
        if (level < m_groups.size()) {
            // a rounds f up and e rounds l down to multiples of kFanOut; [a, e) is covered by
            // groups a / kFanOut ... e / kFanOut - 1 one level up, and e never passes the last
            // complete group. Were kFanOut 4, f 3 and l 18 give a 4 and e 16: members 3, 16 and 17
            // are added here, groups 1 ... 3 above.
            const std::int64_t a = (f + kFanOut - 1) / kFanOut * kFanOut, e = l / kFanOut * kFanOut;
            if (a < e) {
                add(*codes, f, a, weight);
                add(*codes, e, l, weight);
                f = a / kFanOut;
                l = e / kFanOut;
                codes = &m_groups[level];
                // A code one level up holds the mean of kFanOut times as many buckets, so the
                // weight turns its power back into their sum.
                weight *= kFanOut;
                continue;
            }
        }
        // With no whole group in range, or no level above, the rest is added at this level.
        add(*codes, f, l, weight);
        break;
    }
    // sum gets the power summed over the buckets, not a mean; the return is how many buckets that
    // covers.
    return total;
}

} // namespace recording
