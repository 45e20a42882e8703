#pragma once
// A finer split inside a level, where its noise is known bin by bin (from a
// noise profile). A level is an octave: a steady tone shares it with all of
// that octave's noise, and a gain per coefficient cannot tell them apart.
// Short frames along the level's coefficient sequence, Fourier transformed,
// split the octave into sub-bands (at 48 kHz 23 Hz wide in 43 ms frames on
// levels 3 to 8; wider on the two finest, whose frames are kept short, and
// narrower on the deepest), where a Wiener gain against the noise's own
// sub-band power keeps the tone and removes the rest. Transients spread over every
// sub-band, so a level is treated so only where that representation holds
// the signal more compactly than the coefficients themselves do.
#include <cstdint>
#include <vector>

namespace denoise {

// The frame length along level j's coefficients (a power of two, 8 ... 256):
// 2048 input samples where that fits.
int subbandLength(int level);

// The noise's power per sub-band of one level, measured on noise-only
// coefficients: frames of subbandLength(level) wholly inside re[0, n) (im
// null for a real transform) add their powers to sum (resized to the frame
// length on first use) and count to frames.
void addSubbandPower(const double* re, const double* im, int n, int level, std::vector<double>& sum,
                     std::int64_t& frames);

// re[0, n) (and im, or null): the band, replaced by what a sub-band Wiener
// gain removes from it, when that representation is the better one (see
// above); false, leaving the band as it is, otherwise, or when the band is
// shorter than two frames, holds a non-finite coefficient, or the noise does
// not fit. noise: the noise's power per sub-band (addSubbandPower's sums
// over frames) times noiseScale; s2: the band's noise variance per
// coefficient (real plus imaginary part); floor: the least gain.
bool subbandRemoved(double* re, double* im, int n, int level, const std::vector<double>& noise, double noiseScale,
                    double s2, double floor);

// subbandRemoved without a profile: each sub-band's noise is estimated from
// the band itself (a low quantile of its power over the frames, at most
// twice s2 spread evenly over the sub-bands). It needs every frame
// transformed before the choice, so it costs more than a profile's split.
bool blindSubbandRemoved(double* re, double* im, int n, int level, double s2, double floor);

// One channel's sub-band noise in a run: per level (index 0 unused; null
// or an empty entry: not known), and the factor for a block worked on at a
// smaller scale; blind: where it is not known, estimate it from the band.
struct Subbands {
    const std::vector<std::vector<double>>* levels = nullptr;
    double scale = 1.0;
    bool blind = false;
};

// subbandRemoved on level j of a detail band, in place of the blend of a
// rule's shrink and the per-coefficient gain, where j's sub-band noise is
// known (or blindSubbandRemoved with noise.blind); false when it is not, or
// the band keeps the blend.
bool subbandsRemoved(const Subbands& noise, int level, double* re, double* im, int n, double s2);

} // namespace denoise
