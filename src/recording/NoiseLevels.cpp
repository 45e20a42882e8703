/*
 * Measures a noise-only stretch level by level, and converts the core's stored noise profile into
 * the same per-level table. learnNoise picks a block length and builds the transform and its noise
 * model. It lets levelMagnitudes gather each level's coefficient magnitudes over the stretch, then
 * divides each level's median by the model's median for unit white noise. levelsOfProfile refers
 * the profile's per-channel deviations to the input the same way, and profileLines and dbText turn
 * either table into text. writeTextFile and readTextFile move that text to and from disk.
 */
#include "NoiseLevels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "CoefSpan.h"
#include "CoefficientPicture.h"
#include "NoiseModel.h"
#include "Transform.h"

namespace recording {

namespace {

std::string dbText(double db)
{
    // -inf (a silent level) reads "-inf dB", while NaN or +inf reads "n/a". Finite values get one
    // decimal, so -62.14 gives "-62.1 dB".
    if (!std::isfinite(db)) return db < 0 ? "-inf dB" : "n/a";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + " dB";
}

// The magnitudes of levels 1 ... J over [first, first + count), in blocks
// of L frames tiling it (the last one ends at the stretch's end,
// overlapping the one before).
bool levelMagnitudes(const SampleReader& read, std::int64_t first, std::int64_t count, denoise::Transform& transform,
                     int L, int J, std::vector<std::vector<double>>& mags, std::string& error)
{
    mags.assign(static_cast<std::size_t>(J + 1), {});
    std::vector<double> x(L), re(L), im(L);
    for (std::int64_t s = first; s < first + count; s += L) {
        // The last block is pulled back to end at the stretch's end. With count 10000 and L 4096,
        // blocks are read at 0, 4096 and 5904, so some frames are measured twice.
        const std::int64_t start = std::min(s, first + count - L);
        if (!read(start, L, x.data(), error)) return false;
        // NaN and infinite samples count as silence instead of spreading through the transform.
        for (double& v : x)
            if (!std::isfinite(v)) v = 0.0;
        const denoise::CoefSpan coef{re, im};
        if (!transform.decompose(coef, x.data(), J, L)) {
            error = "the transform refused a block of " + std::to_string(L);
            return false;
        }
        // Near the block's ends the periodic wrap mixes in the other end;
        // those coefficients are left out.
        const int edge = std::min(transform.reach(J), L / 4);
        for (int j = 1; j <= J; ++j) {
            const int band = PyramidBandStart(L, j);
            // Each level drops the coefficients within the wrap's reach, shifted down by j, plus
            // one, and never more than a quarter of the band from each end. The level's kept
            // coefficients are read at band + k.
            const int skip = std::min(band / 4, (edge >> j) + 1);
            for (int k = skip; k < band - skip; ++k) mags[j].push_back(std::hypot(re[band + k], im[band + k]));
        }
    }
    return true;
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
    // Below 2^J frames not one whole block can be decomposed; with J 10 that means 1024 frames.
    if (count < (std::int64_t{1} << J)) {
        error = "select at least " + std::to_string(std::int64_t{1} << J) +
                " frames of noise alone to learn it over " + std::to_string(J) + " levels";
        return false;
    }
    // Blocks of up to 2^16 frames.
    int pow = J;
    while (pow < std::max(J, 16) && (std::int64_t{2} << pow) <= count) ++pow;
    // The loop reaches the largest power of two within count, kept between 2^J and 2^max(J,16).
    // Count 5000 with J 10 gives L 4096; count 100000 gives 65536.
    const int L = 1 << pow;
    auto transform = denoise::makeTransform(wavelet, error);
    if (!transform || !transform->init(L)) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }
    denoise::NoiseModel model;
    // The model holds, per level, what unit white noise produces there, so that measured
    // magnitudes can be referred back to the input.
    if (!denoise::computeNoiseModel(*transform, L, J, model, error)) return false;

    std::vector<std::vector<double>> mags;
    if (!levelMagnitudes(read, first, count, *transform, L, J, mags, error)) return false;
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
            // A partial sort finds the upper median. An empty level keeps a median, and so a
            // sigma, of 0.
            std::nth_element(m.begin(), m.begin() + m.size() / 2, m.end());
            median = m[m.size() / 2];
        }
        const double unit = denoise::magnitudeMedian(model.gRe[j], model.gIm[j]);
        nl.sigma = unit > 0.0 ? median / unit : 0.0;
        // A zero sigma gives -HUGE_VAL, which dbText shows as "-inf dB".
        nl.db = nl.sigma > 0.0 ? 20.0 * std::log10(nl.sigma / fullScale) : -HUGE_VAL;
        out.levels.push_back(nl);
    }
    return true;
}


bool writeTextFile(const std::string& path, const std::string& text, bool overwrite, std::string& error)
{
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(path, ec)) {
        error = path + ": already exists";
        return false;
    }
    // Written beside the target and renamed over it: a failed write leaves
    // whatever was there.
    std::string temp;
    // Names path.part0, path.part1 and so on are tried until one is free. An error while checking,
    // or past a thousand taken names, gives up.
    for (int i = 0;; ++i) {
        temp = path + ".part" + std::to_string(i);
        if (!std::filesystem::exists(temp, ec) && !ec) break;
        if (i > 1000 || ec) {
            error = path + ": no free name for writing beside it";
            return false;
        }
    }
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // close() flushes, so a failed write shows up here, and the partial file is removed.
        if (!out) {
            std::filesystem::remove(temp, ec);
            error = path + ": cannot be written";
            return false;
        }
    }
    // On failure the temporary file is removed and the system's message is kept in the error.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = path + ": cannot be written (" + ec.message() + ")";
        return false;
    }
    return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as an error: reaching the end sets eof and fail, which is expected after
    // reading everything.
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    text = std::move(all);
    return true;
}

bool levelsOfProfile(const denoise::NoiseProfile& profile, NoiseProfile& out, std::string& error)
{
    const int J = profile.levels;
    if (J < 1 || J > 16 || profile.channels.empty()) {
        error = "the noise profile holds no levels";
        return false;
    }
    auto transform = denoise::makeTransform(profile.wavelet, error);
    // The model uses a block of 2^(J+2) frames and at least 4096, so J 10 gives 4096 and J 12
    // gives 16384.
    const int L = 1 << std::max(J + 2, 12);
    if (!transform || !transform->init(L)) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }
    denoise::NoiseModel model;
    if (!denoise::computeNoiseModel(*transform, L, J, model, error)) return false;
    NoiseProfile p;
    p.wavelet = profile.wavelet;
    // A rate outside (0, 1e9) becomes 0, and the band edges are then computed with a rate of 1.
    p.sampleRate = profile.sampleRate > 0 && profile.sampleRate < 1e9 ? static_cast<int>(profile.sampleRate) : 0;
    for (int j = 1; j <= J; ++j) {
        double power = 0.0;
        int n = 0;
        // Channels whose deviations stop before level j are left out of that level's average. With
        // none left, that level's sigma is 0.
        for (const auto& c : profile.channels) {
            if (static_cast<int>(c.devRe.size()) <= j || static_cast<int>(c.devIm.size()) <= j) continue;
            power += c.devRe[j] * c.devRe[j] + c.devIm[j] * c.devIm[j];
            ++n;
        }
        const double unit = model.gRe[j] + model.gIm[j];
        NoiseLevel l;
        l.level = j;
        levelBandHz(j, std::max(p.sampleRate, 1), l.lowHz, l.highHz);
        // The channels' mean power is divided by the sum of the model's two parts and
        // square-rooted.
        l.sigma = n > 0 && unit > 0.0 ? std::sqrt(power / n / unit) : 0.0;
        l.db = l.sigma > 0.0 ? 20.0 * std::log10(l.sigma / 32768.0) : -HUGE_VAL;
        p.levels.push_back(l);
    }
    out = std::move(p);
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
