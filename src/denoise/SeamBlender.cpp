/*
 * Per channel, blends the first W outputs of each block with the tail the previous call saved from
 * the same frames, keeping two tail buffers so a block's saved tail is read only by the next
 * block's call.
 */
#include "SeamBlender.h"

#include <algorithm>
#include <cmath>

namespace denoise {

namespace {
constexpr double kPi = 3.141592653589793;
}

SeamBlender::SeamBlender(int channels, int fade)
    : m_fade(std::max(fade, 0)),
      m_weight(static_cast<std::size_t>(m_fade)),
      m_tail(static_cast<std::size_t>(std::max(channels, 0)), std::vector<double>(m_weight.size())),
      m_nextTail(m_tail)
{
    // For W = 4 the weights are 1, about 0.854, 0.5 and about 0.146.
    for (int i = 0; i < m_fade; ++i) m_weight[static_cast<std::size_t>(i)] = (std::cos(kPi * i / m_fade) + 1) * 0.5;
}

void SeamBlender::blend(int channel, double* out, std::int64_t count, std::int64_t stride, bool first, bool last)
{
    auto& tail = m_tail[static_cast<std::size_t>(channel)];
    auto& next = m_nextTail[static_cast<std::size_t>(channel)];
    // Saved into the spare buffer before the head is blended, because `tail` is still read below.
    if (!last) std::copy(out + stride, out + stride + m_fade, next.begin());
    if (!first) {
        const std::int64_t n = std::min<std::int64_t>(m_fade, count);
        for (std::int64_t i = 0; i < n; ++i) {
            const double prev = tail[static_cast<std::size_t>(i)], cur = out[i];
            if (prev != cur) out[i] = (1 - m_weight[static_cast<std::size_t>(i)]) * cur + m_weight[static_cast<std::size_t>(i)] * prev;
        }
    }
    // The swap makes this block's saved tail the one the next call reads.
    tail.swap(next);
}

} // namespace denoise
