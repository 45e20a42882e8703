/*
 * Gathers, per channel, the thresholds each block chose per level and optionally each block's
 * noise level, then turns them into per-channel means. add is called once per block and channel;
 * finish is called afterwards to copy the noise levels and divide each level's sum by its count.
 * Every per-level vector has levels + 1 entries, and index 0 is never written.
 */
#include "ThresholdStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace denoise {

double medianOfFinite(std::vector<double> v)
{
    // Non-finite values are dropped first, so NaN cannot disturb the ordering nth_element relies
    // on.
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2) return upper;
    // After nth_element, the lower middle is the largest of the first mid entries. For example,
    // {4, 1, 3, 2} gives mid 2, upper 3 and lower 2, so the result is 2.5.
    return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

ThresholdStats::ThresholdStats(int channels, int levels)
    : m_levels(levels),
      m_sum(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(levels + 1), 0.0)),
      m_count(static_cast<std::size_t>(channels), std::vector<std::int64_t>(static_cast<std::size_t>(levels + 1), 0)),
      m_sigma(static_cast<std::size_t>(channels))
{
}

void ThresholdStats::add(int channel, const LevelThresholds& lt, bool keepSigma)
{
    const auto c = static_cast<std::size_t>(channel);
    if (keepSigma) m_sigma[c].push_back(lt.sigma);
    // Only levels the block marked as on add to the sum and count, so each mean covers just the
    // blocks that thresholded that level.
    for (int j = 1; j <= m_levels; ++j) {
        if (lt.isOn(j)) {
            m_sum[c][static_cast<std::size_t>(j)] += lt.t[static_cast<std::size_t>(j)];
            ++m_count[c][static_cast<std::size_t>(j)];
        }
    }
}

void ThresholdStats::finish(std::vector<ChannelReport>& perChannel) const
{
    for (std::size_t c = 0; c < perChannel.size() && c < m_sum.size(); ++c) {
        ChannelReport& pc = perChannel[c];
        // Appends, so noise levels already in the report are kept.
        pc.sigma.insert(pc.sigma.end(), m_sigma[c].begin(), m_sigma[c].end());
        // Refilled with NaN on each call, so a level with a zero count reads NaN rather than zero.
        pc.meanThreshold.assign(static_cast<std::size_t>(m_levels + 1), std::numeric_limits<double>::quiet_NaN());
        for (int j = 1; j <= m_levels; ++j) {
            const auto k = static_cast<std::size_t>(j);
            if (m_count[c][k] > 0) pc.meanThreshold[k] = m_sum[c][k] / static_cast<double>(m_count[c][k]);
        }
    }
}

} // namespace denoise
