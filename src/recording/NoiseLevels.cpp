#include "NoiseLevels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "CoefPair.h"
#include "CoefficientPicture.h"
#include "NoiseModel.h"
#include "Transform.h"

namespace recording {

namespace {

std::string dbText(double db)
{
    if (!std::isfinite(db)) return db < 0 ? "-inf dB" : "n/a";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + " dB";
}

} // namespace

bool learnNoise(const SampleReader& read, std::int64_t frames, std::int64_t first, std::int64_t count,
                const std::string& wavelet, int levels, int sampleRate, double fullScale, NoiseProfile& out,
                std::string& error)
{
    const int J = levels;
    if (J < 1 || J > 16 || sampleRate <= 0 || !(fullScale > 0.0)) {
        error = "cannot learn noise over " + std::to_string(J) + " levels";
        return false;
    }
    first = std::clamp<std::int64_t>(first, 0, frames);
    count = std::clamp<std::int64_t>(count, 0, frames - first);
    if (count < (std::int64_t{1} << J)) {
        error = "select at least " + std::to_string(std::int64_t{1} << J) +
                " frames of noise alone to learn it over " + std::to_string(J) + " levels";
        return false;
    }
    // Blocks of up to 2^16 frames tiling the stretch; the last one ends at
    // the stretch's end, overlapping the one before.
    int pow = J;
    while (pow < std::max(J, 16) && (std::int64_t{2} << pow) <= count) ++pow;
    const int L = 1 << pow;
    auto transform = denoise::makeTransform(wavelet, error);
    if (!transform || !transform->init(L)) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }
    denoise::NoiseModel model;
    if (!denoise::computeNoiseModel(*transform, L, J, model, error)) return false;

    std::vector<std::vector<double>> mags(J + 1);
    std::vector<double> x(L), re(L), im(L);
    for (std::int64_t s = first; s < first + count; s += L) {
        const std::int64_t start = std::min(s, first + count - L);
        if (!read(start, L, x.data(), error)) return false;
        for (double& v : x)
            if (!std::isfinite(v)) v = 0.0;
        CoefPair coef{re.data(), im.data()};
        if (!transform->decompose(coef, x.data(), J, L)) {
            error = "the transform refused a block of " + std::to_string(L);
            return false;
        }
        // Near the block's ends the periodic wrap mixes in the other end;
        // those coefficients are left out.
        const int edge = std::min(transform->reach(J), L / 4);
        for (int j = 1; j <= J; ++j) {
            const int band = PyramidBandStart(L, j);
            const int skip = std::min(band / 4, (edge >> j) + 1);
            for (int k = skip; k < band - skip; ++k) mags[j].push_back(std::hypot(re[band + k], im[band + k]));
        }
    }
    out = {};
    out.wavelet = wavelet;
    out.sampleRate = sampleRate;
    out.first = first;
    out.count = count;
    for (int j = 1; j <= J; ++j) {
        NoiseLevel nl;
        nl.level = j;
        levelBandHz(j, sampleRate, nl.lowHz, nl.highHz);
        auto& m = mags[j];
        double median = 0.0;
        if (!m.empty()) {
            std::nth_element(m.begin(), m.begin() + m.size() / 2, m.end());
            median = m[m.size() / 2];
        }
        const double unit = denoise::magnitudeMedian(model.gRe[j], model.gIm[j]);
        nl.sigma = unit > 0.0 ? median / unit : 0.0;
        nl.db = nl.sigma > 0.0 ? 20.0 * std::log10(nl.sigma / fullScale) : -HUGE_VAL;
        out.levels.push_back(nl);
    }
    return true;
}

std::vector<std::string> profileLines(const NoiseProfile& p)
{
    std::vector<std::string> lines;
    for (const NoiseLevel& l : p.levels)
        lines.push_back("L" + std::to_string(l.level) + "  " + bandText(l.level, p.sampleRate) + "  " + dbText(l.db));
    return lines;
}

} // namespace recording
