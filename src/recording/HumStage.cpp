/*
 * Serves reads of a source with mains hum removed. detect() runs once, finding each channel's hum
 * from up to 30 seconds at the start, or following hums already known. chunk() notches 30-second
 * chunks together with 10 seconds of context on each side and keeps the two latest in a two-entry
 * cache. read() copies across chunk boundaries into the caller's buffers. Non-finite samples are
 * read as zero and counted per channel, each chunk's own frames only once. The free functions
 * convert the hum choice to and from text, plan it against a noise profile, and log what was
 * found.
 */
#include "HumStage.h"

#include <algorithm>
#include <cmath>

#include "NumberText.h"

namespace recording {

namespace {

constexpr double kChunkSeconds = 30.0;
constexpr double kContextSeconds = 10.0;
constexpr double kDetectSeconds = 30.0;  // what the core's detection looks at

std::int64_t framesOf(double seconds, double rate)
{
    // An unusable rate falls back to 44100. The result is rounded up to at least one frame; for
    // example, 30 s at 48000 gives 1,440,000.
    const double f = seconds * (std::isfinite(rate) && rate > 0 ? rate : 44100.0);
    return static_cast<std::int64_t>(std::clamp(std::ceil(f), 1.0, 1e15));
}

// Reads [first, first + count) of every channel, non-finite samples as 0;
// adds those at offsets [countFrom, countTo) to counts when given.
bool readFinite(denoise::Source& source, std::int64_t first, std::int64_t count,
                std::vector<std::vector<double>>& out, std::vector<std::int64_t>* counts, std::int64_t countFrom,
                std::int64_t countTo, std::string& error)
{
    out.assign(static_cast<std::size_t>(source.channels()), std::vector<double>(static_cast<std::size_t>(count)));
    std::vector<double*> p;
    for (auto& v : out) p.push_back(v.data());
    if (!source.read(first, count, p.data(), error)) return false;
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::int64_t i = 0; i < count; ++i) {
            double& s = out[c][static_cast<std::size_t>(i)];
            if (!std::isfinite(s)) {
                s = 0.0;
                // Only offsets inside [countFrom, countTo) are counted, so context frames shared
                // with neighbouring chunks are not counted twice.
                if (counts && i >= countFrom && i < countTo) ++(*counts)[c];
            }
        }
    return true;
}

} // namespace

const char* humName(int hum)
{
    switch (hum) {
    case kHumAuto: return "auto";
    case 50: return "50";
    case 60: return "60";
    // Every value other than kHumAuto, 50 and 60 is named "off".
    default: return "off";
    }
}

bool humFromName(const std::string& name, int& hum)
{
    // Names are matched through humName, so an unknown name returns false and leaves hum
    // unchanged.
    for (int h : {kHumOff, kHumAuto, 50, 60})
        if (name == humName(h)) {
            hum = h;
            return true;
        }
    return false;
}

HumPlan humPlan(int choice, const denoise::NoiseProfile* profile)
{
    HumPlan plan;
    plan.nominal = choice;
    // Known hums come from the profile only when the choice is off and the profile holds at least
    // one hum with a positive fundamental.
    if (choice == kHumOff && profile &&
        std::any_of(profile->hum.begin(), profile->hum.end(), [](const denoise::Hum& h) { return h.fundamental > 0; }))
        plan.known = profile->hum;
    return plan;
}

HumChunkSource::HumChunkSource(denoise::Source& base, double rate, const HumPlan& plan)
    : HumChunkSource(base, rate, plan.nominal)
{
    m_known = plan.known;
}

HumChunkSource::HumChunkSource(denoise::Source& base, double rate, std::vector<denoise::Hum> known)
    : HumChunkSource(base, rate, kHumAuto)
{
    m_known = std::move(known);
}

HumChunkSource::HumChunkSource(denoise::Source& base, double rate, int nominal)
    : m_base(base), m_rate(rate), m_nominal(nominal), m_frames(base.frames()), m_channels(base.channels()),
      m_chunk(framesOf(kChunkSeconds, rate)), m_context(framesOf(kContextSeconds, rate))
{
    m_nonFinite.assign(static_cast<std::size_t>(std::max(m_channels, 0)), 0);
    // This is a rounded-up division; for example, 100 frames in chunks of 30 make 4 chunks.
    const std::int64_t chunks = m_frames > 0 ? (m_frames - 1) / m_chunk + 1 : 0;
    m_counted.assign(static_cast<std::size_t>(chunks), 0);
}

bool HumChunkSource::detect(std::string& error)
{
    if (m_detected) return true;
    std::vector<std::vector<double>> head;
    if (!readFinite(m_base, 0, std::min(m_frames, framesOf(kDetectSeconds, m_rate)), head, nullptr, 0, 0, error))
        return false;
    m_found.clear();
    for (const auto& x : head)
        m_found.push_back(m_known.empty()
                              ? denoise::detectHum(x, m_rate, m_nominal)
                              : denoise::followHum(x, m_rate, m_known[std::min(m_found.size(), m_known.size() - 1)]));
    m_detected = true;
    return true;
}

const HumChunkSource::Chunk* HumChunkSource::chunk(std::int64_t index, std::string& error)
{
    for (const Chunk& c : m_cache)
        if (c.index == index) return &c;
    if (!detect(error)) return nullptr;
    const std::int64_t own = index * m_chunk, ownEnd = std::min(m_frames, own + m_chunk);
    // Notched together with the context, the whole recording when that
    // reaches both ends anyway.
    std::int64_t from = std::max<std::int64_t>(0, own - m_context), to = std::min(m_frames, ownEnd + m_context);
    // Replacement alternates between the two cache entries. The index is cleared first so that a
    // failed read leaves no stale hit.
    Chunk& c = m_cache[m_older];
    m_older ^= 1;
    c.index = -1;
    // Only the chunk's own frames are counted, and only the first time.
    const bool count = !m_counted[static_cast<std::size_t>(index)];
    if (!readFinite(m_base, from, to - from, c.data, count ? &m_nonFinite : nullptr, own - from, ownEnd - from,
                    error))
        return nullptr;
    m_counted[static_cast<std::size_t>(index)] = 1;
    for (std::size_t k = 0; k < c.data.size(); ++k) {
        // Channels beyond those detected reuse the last detected hum.
        denoise::removeHum(c.data[k], m_rate, m_found[std::min(k, m_found.size() - 1)]);
        // Kept without the context: a chunk's own frames only.
        std::vector<double>(c.data[k].begin() + (own - from), c.data[k].begin() + (ownEnd - from)).swap(c.data[k]);
    }
    c.index = index;
    return &c;
}

bool HumChunkSource::read(std::int64_t first, std::int64_t count, double* const* out, std::string& error)
{
    // The bounds test is written as first > m_frames - count so that first + count cannot
    // overflow.
    if (first < 0 || count < 0 || first > m_frames - count) {
        error = "frames " + std::to_string(first) + " ... " + std::to_string(first + count) + " are outside the recording";
        return false;
    }
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = first + done, index = at / m_chunk;
        const Chunk* c = chunk(index, error);
        if (!c) return false;
        const std::int64_t offset = at - index * m_chunk;
        // A chunk holds only its own frames, so one pass copies at most up to that chunk's end.
        const std::int64_t n = std::min(count - done, static_cast<std::int64_t>(c->data[0].size()) - offset);
        for (int k = 0; k < m_channels; ++k)
            std::copy_n(c->data[static_cast<std::size_t>(k)].begin() + offset, n, out[k] + done);
        done += n;
    }
    return true;
}

std::vector<std::string> humLog(const std::vector<denoise::Hum>& found, bool fromProfile)
{
    std::vector<std::string> lines;
    for (std::size_t c = 0; c < found.size(); ++c) {
        std::string line = "Channel " + std::to_string(c + 1) + ": ";
        if (found[c].fundamental <= 0) {
            line += "no hum found";
        } else {
            // When fixedDigits gives no text, the frequency shows as "?".
            line += "hum at " + denoise::fixedDigits(found[c].fundamental, 2).value_or("?") + " Hz removed" +
                    (fromProfile ? " (noise profile)" : "") + ", harmonics";
            for (int k : found[c].harmonics) line += " " + std::to_string(k);
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace recording
