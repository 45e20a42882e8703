#include "Samples.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sndfile.h>

namespace recording {

Precision precisionFor(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return Precision::Int16;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DOUBLE:
        return Precision::Double;
    default:
        // 24-bit (2^24 steps fit a float's mantissa), float, and the lossy
        // and adaptive codings, which decode to no more than float.
        return Precision::Float;
    }
}

int bytesPer(Precision precision)
{
    return precision == Precision::Int16 ? 2 : precision == Precision::Float ? 4 : 8;
}

SampleChannels::SampleChannels(const Channels& channels)
{
    allocate(static_cast<int>(channels.size()), channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()),
             Precision::Double);
    for (int c = 0; c < m_channels; ++c) m_f64[c].assign(channels[c].begin(), channels[c].end());
}

void SampleChannels::clear()
{
    m_i16.clear();
    m_f32.clear();
    m_f64.clear();
    m_channels = 0;
    m_frames = 0;
}

void adviseLargePages(void* block, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (bytes < 4 * kLarge) return;
    // The whole large pages inside the block; the advice is a hint only.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLarge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void SampleChannels::allocate(int channels, std::int64_t frames, Precision precision)
{
    clear();
    const auto n = static_cast<size_t>(std::max<std::int64_t>(frames, 0));
    const auto nc = static_cast<size_t>(std::max(channels, 0));
    // Channel by channel: no temporary channel is ever copied.
    switch (precision) {
    case Precision::Int16:
        m_i16.resize(nc);
        for (auto& ch : m_i16) ch.resize(n);
        break;
    case Precision::Float:
        m_f32.resize(nc);
        for (auto& ch : m_f32) ch.resize(n);
        break;
    case Precision::Double:
        m_f64.resize(nc);
        for (auto& ch : m_f64) ch.resize(n);
        break;
    }
    m_channels = static_cast<int>(nc);
    m_frames = static_cast<std::int64_t>(n);
    m_precision = precision;
}

void SampleChannels::read(int c, std::int64_t first, std::int64_t count, double* out) const
{
    const auto f = static_cast<size_t>(first);
    switch (m_precision) {
    case Precision::Int16: std::copy_n(m_i16[c].data() + f, count, out); break;
    case Precision::Float: std::copy_n(m_f32[c].data() + f, count, out); break;
    case Precision::Double: std::copy_n(m_f64[c].data() + f, count, out); break;
    }
}

double SampleChannels::at(int c, std::int64_t i) const
{
    const auto k = static_cast<size_t>(i);
    switch (m_precision) {
    case Precision::Int16: return m_i16[c][k];
    case Precision::Float: return m_f32[c][k];
    default: return m_f64[c][k];
    }
}

void SampleChannels::write(int c, std::int64_t first, std::int64_t count, const double* in)
{
    const auto f = static_cast<size_t>(first);
    switch (m_precision) {
    case Precision::Int16: {
        std::int16_t* dst = m_i16[c].data() + f;
        // Adding and taking away 1.5 * 2^52 rounds to an integer in the
        // current mode (ties to even by default), as nearbyint does, for any
        // |x| below 2^51, but without a call per sample: the loop vectorises.
        constexpr double kRound = 6755399441055744.0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double x = in[i] == in[i] ? std::clamp(in[i], -32768.0, 32767.0) : 0.0;
            dst[i] = static_cast<std::int16_t>((x + kRound) - kRound);
        }
        break;
    }
    case Precision::Float: {
        float* dst = m_f32[c].data() + f;
        constexpr double kMax = std::numeric_limits<float>::max();
        // A finite value beyond float's range saturates (the cast alone
        // would be undefined).
        for (std::int64_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(std::isfinite(in[i]) ? std::clamp(in[i], -kMax, kMax) : in[i]);
        break;
    }
    case Precision::Double: std::copy_n(in, count, m_f64[c].data() + f); break;
    }
}

Channels SampleChannels::toChannels() const
{
    Channels out(static_cast<size_t>(m_channels), std::vector<double>(static_cast<size_t>(m_frames)));
    for (int c = 0; c < m_channels; ++c) read(c, 0, m_frames, out[static_cast<size_t>(c)].data());
    return out;
}

bool SampleChannels::operator==(const SampleChannels& o) const
{
    if (m_channels != o.m_channels || m_frames != o.m_frames) return false;
    for (int c = 0; c < m_channels; ++c)
        for (std::int64_t i = 0; i < m_frames; ++i)
            if (at(c, i) != o.at(c, i)) return false;
    return true;
}

} // namespace recording
