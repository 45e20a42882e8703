#pragma once
// Mains hum: its fundamental found within 1 % of 50 or 60 Hz, the
// harmonics that stand out, and narrow zero-phase notches (a biquad notch
// run forward and backward) at each, before the wavelet stage: hum sits
// below the lowest level, where no threshold reaches it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Denoiser.h"

namespace denoise {

struct Hum {
    double fundamental = 0.0;        // Hz; 0: no hum found
    std::vector<int> harmonics;      // the multiples notched (1 = the fundamental)
};

// nominal: 50, 60, or 0 for either. Looks at the first 30 s of x (mono);
// hum counts as found when at least two of its first four harmonics stand
// 10 dB out of their neighbourhood.
Hum detectHum(const std::vector<double>& x, double rate, double nominal);

// Notches every harmonic of hum in x (zero phase, about 1 Hz wide).
void removeHum(std::vector<double>& x, double rate, const Hum& hum);

// Hum known beforehand (from a noise profile) as it stands in x: the
// fundamental found again within 0.5 % of the known one (mains drifts
// between recordings, and a notch 1 Hz wide must sit on every harmonic),
// and of the known harmonics those that stand out in x as detectHum's do.
// No hum known: none.
Hum followHum(const std::vector<double>& x, double rate, const Hum& known);

// A source with the hum of every channel removed: reads the whole
// recording once into memory (the notches run backward too). `found` gets
// what was found per channel.
class HumSource final : public Source {
public:
    HumSource(Source& source, double rate, double nominal);
    // The hum of a noise profile (per channel; the last serves the rest),
    // followed in each channel rather than looked for.
    HumSource(Source& source, double rate, std::vector<Hum> known);
    // False with the error "cancelled" when the flag (may be null) comes
    // up: the recording is read in pieces with a look at it between them,
    // and again between each channel's detection and removal.
    bool load(std::string& error, const std::atomic<bool>* cancel = nullptr);
    std::int64_t frames() const override { return m_frames; }
    int channels() const override { return m_channels; }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) override;
    const std::vector<Hum>& found() const { return m_found; }
    // Per channel the NaN and infinite samples taken as 0 here (the run
    // after sees them as 0 already).
    const std::vector<std::int64_t>& nonFinite() const { return m_nonFinite; }

private:
    Source& m_source;
    double m_rate, m_nominal;
    std::vector<Hum> m_known;  // empty: looked for
    std::int64_t m_frames;
    int m_channels;
    std::vector<std::vector<double>> m_data;
    std::vector<Hum> m_found;
    std::vector<std::int64_t> m_nonFinite;
};

} // namespace denoise
