#pragma once
// NaN and infinite input samples go in as 0, counted per channel: one bad
// sample then disturbs its neighbours no more than a 0 there would.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "SampleScan.h"

namespace denoise {

class FiniteSource final : public Source {
public:
    explicit FiniteSource(Source& source)
        : m_source(source), m_counts(static_cast<std::size_t>(source.channels() > 0 ? source.channels() : 0), 0)
    {
    }
    std::int64_t frames() const override { return m_source.frames(); }
    int channels() const override { return m_source.channels(); }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) override
    {
        if (!m_source.read(first, count, channels, error)) return false;
        // Reads move forward with overlaps (and the whole recording may be
        // read again); a frame counts the first time it is seen.
        for (std::size_t c = 0; c < m_counts.size(); ++c) {
            double* x = channels[c];
            if (!anyNonFinite(x, count)) continue;
            for (std::int64_t i = 0; i < count; ++i) {
                if (std::isfinite(x[i])) continue;
                x[i] = 0.0;
                if (first + i >= m_seen) ++m_counts[c];
            }
        }
        if (first + count > m_seen) m_seen = first + count;
        return true;
    }
    const std::vector<std::int64_t>& counts() const { return m_counts; }

private:
    Source& m_source;
    std::vector<std::int64_t> m_counts;
    std::int64_t m_seen = 0;  // frames [0, m_seen) are counted
};

} // namespace denoise
