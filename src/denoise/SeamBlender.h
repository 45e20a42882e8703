#pragma once
// The joins between blocks: the first W outputs of a block are blended with
// the last W outputs the block before computed for the same frames, with a
// half-cosine weight that hands over from the earlier block to the later
// one (as the window's Overlap command blends). Equal values stay exactly
// as they are, so a rule that removes nothing keeps the input bit for bit.
//
// One object per run, used from one thread.
#include <cstdint>
#include <vector>

namespace denoise {

class SeamBlender {
public:
    SeamBlender(int channels, int fade);

    // The weight of the earlier block at offset i of the seam: 1 at i = 0,
    // falling to (1 + cos(pi (W - 1) / W)) / 2 at i = W - 1.
    double weight(int i) const { return m_weight[static_cast<std::size_t>(i)]; }

    // Blends the head of `out` (`count` frames of channel c of the block
    // after the one passed before; nothing for the first block) and keeps
    // out[stride, stride + W) as the tail for the next block unless this
    // block is the last. Call once per channel and block, in block order.
    void blend(int channel, double* out, std::int64_t count, std::int64_t stride, bool first, bool last);

private:
    int m_fade;
    std::vector<double> m_weight;
    std::vector<std::vector<double>> m_tail, m_nextTail;
};

} // namespace denoise
