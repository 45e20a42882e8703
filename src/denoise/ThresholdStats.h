#pragma once
// What a run reports per channel: the noise level of every block and the
// mean threshold per level over the blocks that thresholded it. Sums are
// taken in block order, so the figures do not depend on the thread count.
//
// One object per run, fed from one thread.
#include <cstdint>
#include <vector>

#include "Denoiser.h"
#include "Rule.h"

namespace denoise {

// Median of the finite values (the mean of the two middle ones for an even
// count); NaN when there are none. The noise level a run reports per
// channel is this median over its blocks.
double medianOfFinite(std::vector<double> values);

class ThresholdStats {
public:
    ThresholdStats(int channels, int levels);
    // One block's decision for one channel; keepSigma: record its noise
    // level as the block's own estimate.
    void add(int channel, const LevelThresholds& lt, bool keepSigma);
    // Appends the block noise levels and sets the mean thresholds (NaN for a
    // level no block thresholded; index 0 unused).
    void finish(std::vector<ChannelReport>& perChannel) const;

private:
    int m_levels;
    std::vector<std::vector<double>> m_sum;
    std::vector<std::vector<std::int64_t>> m_count;
    std::vector<std::vector<double>> m_sigma;
};

} // namespace denoise
