/*
 * Builds a picture of wavelet-coefficient magnitudes over a visible stretch of one channel.
 * computeCoefficientPicture checks the request and picks a power-of-two block length. It reads up
 * to kMaxCoefficientBlocks blocks across the stretch and decomposes each one. shrinkLevels makes a
 * thresholded copy of the coefficients, and markLevel folds both versions into per-cell maxima and
 * fates. finishPicture turns the maxima into dB and sets the colour scale and the threshold marks.
 * paintCoefficients maps each cell's dB and fate to an opaque ARGB pixel through fateColour.
 * bandText and spreadLabels produce the text and the positions of the row and scale labels.
 */
#include "CoefficientPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CoefSpan.h"
#include "Transform.h"

namespace recording {

namespace {

double toDb(double magnitude, double fullScale)
{
    // Zero or negative magnitudes give -infinity. With fullScale 32768, a magnitude of 32768 is 0
    // dB and 3276.8 is -20 dB.
    return magnitude > 0.0 ? 20.0 * std::log10(magnitude / fullScale) : -std::numeric_limits<double>::infinity();
}

} // namespace

std::string bandText(int level, int sampleRate)
{
    double lo = 0, hi = 0;
    levelBandHz(level, sampleRate, lo, hi);
    std::string a = hzText(lo), b = hzText(hi);
    // "11 kHz–22 kHz" reads better as "11–22 kHz" when the units agree.
    const std::string ua = a.substr(a.rfind(' ')), ub = b.substr(b.rfind(' '));
    // Dropping the first unit also drops its space, so "11 kHz" and "22 kHz" become "11" and "22
    // kHz".
    if (ua == ub) a = a.substr(0, a.size() - ua.size());
    return a + "\u2013" + b;
}

namespace {

// A block's place in the picture: it starts at frame s, stands for frames
// [a, e) and is shown in columns [x0, x1) of a picture W wide.
struct BlockColumns {
    std::int64_t s;
    double a, e;
    int x0, x1, W;
};

// Level j of a block into its columns: each cell keeps the largest
// magnitude it shows and what the threshold did to that coefficient.
void markLevel(const BlockColumns& c, int j, int L, const std::vector<double>& re, const std::vector<double>& im,
               const std::vector<double>& re2, const std::vector<double>& im2, double thr, std::vector<double>& bestMag,
               std::vector<Fate>& fate)
{
    // Level j's coefficients sit at [band, 2 band) of re and im. Each one stands for 2^j frames
    // from the block start s.
    const int band = PyramidBandStart(L, j);  // its length as well
    const double step = std::ldexp(1.0, j);
    for (int col = c.x0; col < c.x1 && col < c.W; ++col) {
        const double f0 = c.a + (c.e - c.a) * (col - c.x0) / (c.x1 - c.x0);
        const double f1 = c.a + (c.e - c.a) * (col + 1 - c.x0) / (c.x1 - c.x0);
        // The coefficient range covering the column's frames, clamped so every column reads at
        // least one coefficient of the band. For example, with s = 0, a column over frames 0 to
        // 655.36 at j = 1 (step 2) reads k = 0 to 328.
        auto k0 = static_cast<std::int64_t>(std::floor((f0 - c.s) / step));
        auto k1 = static_cast<std::int64_t>(std::ceil((f1 - c.s) / step));
        k0 = std::clamp<std::int64_t>(k0, 0, band - 1);
        k1 = std::clamp<std::int64_t>(k1, k0 + 1, band);
        const std::size_t cell = static_cast<std::size_t>(j - 1) * c.W + col;
        for (std::int64_t k = k0; k < k1; ++k) {
            const double m0 = std::hypot(re[band + k], im[band + k]);
            // Only a strictly larger magnitude replaces the cell's value, and the negated test
            // also skips NaN. The cell's fate is therefore the fate of its largest coefficient,
            // and on ties the earlier one keeps the cell.
            if (!(m0 > bestMag[cell])) continue;
            bestMag[cell] = m0;
            const double m1 = std::hypot(re2[band + k], im2[band + k]);
            Fate f = Fate::Passed;
            // A NaN threshold means the level is not thresholded. Otherwise a coefficient that is
            // zero after the shrink is Removed, a smaller one is Shrunk, and an unchanged one is
            // Kept.
            if (!std::isnan(thr)) f = m1 == 0.0 ? Fate::Removed : m1 < m0 ? Fate::Shrunk : Fate::Kept;
            fate[cell] = f;
        }
    }
}

// The cells' magnitudes in dB, the colour scale from the brightest, and
// each thresholded level's mark on it.
void finishPicture(const std::vector<double>& bestMag, const std::vector<double>& thr, double fullScale,
                   CoefficientPicture& out)
{
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < bestMag.size(); ++i) {
        // Cells no block reached still hold -1, so the clamp to 0 turns them into -infinity dB.
        const double d = toDb(std::max(bestMag[i], 0.0), fullScale);
        out.db[i] = static_cast<float>(d);
        top = std::max(top, d);
    }
    // An all-silent picture gets a top of 0 dB rather than -infinity, so floorDb stays finite.
    out.topDb = std::isfinite(top) ? top : 0.0;
    out.floorDb = out.topDb - CoefficientPicture::kRangeDb;
    for (std::size_t j = 1; j < thr.size(); ++j)
        if (!std::isnan(thr[j])) out.marks.push_back({static_cast<int>(j), toDb(thr[j], fullScale)});
}

// Whether the request's levels, block size and view make a picture.
bool requestFits(const CoefficientRequest& r, std::string& error)
{
    const int J = r.levels;
    // blockPow must be at least levels so that one block holds every level, and width is bounded
    // so that levels x width cells stay allocatable.
    if (J < 1 || J > 16 || r.blockPow < J || r.blockPow > 24 || r.width <= 0 || r.width > 100000 ||
        !std::isfinite(r.first) || !std::isfinite(r.count) || !(r.count > 0.0) || !(r.fullScale > 0.0)) {
        error = "levels " + std::to_string(J) + ", blocks of 2^" + std::to_string(r.blockPow) +
                " and the view do not make a coefficient picture";
        return false;
    }
    return true;
}

// An empty picture of n blocks: every cell silent and passed.
void startPicture(const CoefficientRequest& r, int n, bool sampled, CoefficientPicture& out)
{
    const int J = r.levels;
    const int W = r.width;
    out = {};
    out.levels = J;
    out.width = W;
    out.blocks = n;
    out.sampled = sampled;
    // Cells start silent and Passed, so any cell no block covers still paints as the darkest heat
    // colour.
    out.db.assign(static_cast<std::size_t>(J) * W, -std::numeric_limits<float>::infinity());
    out.fate.assign(out.db.size(), Fate::Passed);
    for (int j = 1; j <= J; ++j) out.rowLabels.push_back(bandText(j, r.sampleRate));
}

// re2, im2: the block's coefficients after each thresholded level's shrink.
void shrinkLevels(denoise::Shape shape, const std::vector<double>& thr, int L, const std::vector<double>& re,
                  const std::vector<double>& im, std::vector<double>& re2, std::vector<double>& im2)
{
    // The copy keeps unthresholded levels and the rest of the pyramid equal to the originals.
    // shrinkBand reads each thresholded band from re and im and writes it into re2 and im2.
    re2 = re;
    im2 = im;
    for (std::size_t j = 1; j < thr.size(); ++j) {
        if (std::isnan(thr[j])) continue;
        const int band = PyramidBandStart(L, static_cast<int>(j));
        denoise::shrinkBand(shape, thr[j], re.data() + band, im.data() + band, re2.data() + band, im2.data() + band,
                            band);
    }
}

} // namespace

// Kept whole: the block loop shares the block length, the stretch, the
// columns and five scratch arrays with the set-up above it.
bool computeCoefficientPicture(const SampleReader& read, std::int64_t frames, const CoefficientRequest& r,
                               CoefficientPicture& out, std::string& error, const std::atomic<bool>* cancel)
{
    const int J = r.levels;
    if (!requestFits(r, error)) return false;
    // The block is capped at 2^16 and at the run's block size, but is never smaller than 2^levels.
    const int maxPow = std::max(J, std::min(r.blockPow, 16));
    int pow = J;
    while (pow < maxPow && std::ldexp(1.0, pow) < r.count) ++pow;
    while (pow > J && (std::int64_t{1} << pow) > frames) --pow;
    const std::int64_t L = std::int64_t{1} << pow;
    if (L > frames) {
        error = "the recording is shorter than 2^" + std::to_string(J) + " frames";
        return false;
    }
    auto transform = denoise::makeTransform(r.wavelet, error);
    if (!transform || !transform->init(static_cast<int>(L))) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }

    // The stretch is clipped to the recording, so a view reaching past either end still yields a
    // picture of what exists.
    const double first = std::clamp(r.first, 0.0, static_cast<double>(frames));
    const double count = std::min(r.count, static_cast<double>(frames) - first);
    if (!(count > 0.0)) {
        error = "the stretch lies outside the recording";
        return false;
    }
    // Beyond the cap the blocks are sampled. For example, 2,000,000 frames in blocks of 65536 need
    // 31 blocks, so 16 are spread over the stretch and sampled is set.
    const auto needed = static_cast<std::int64_t>(std::ceil(count / static_cast<double>(L)));
    const int n = static_cast<int>(std::clamp<std::int64_t>(needed, 1, kMaxCoefficientBlocks));
    const int W = r.width;

    startPicture(r, n, needed > n, out);
    // Index 0 is unused. Only finite, non-negative thresholds count, and every other level stays
    // NaN, meaning passed.
    std::vector<double> thr(J + 1, std::numeric_limits<double>::quiet_NaN());
    for (int j = 1; j <= J && j < static_cast<int>(r.thresholds.size()); ++j)
        if (std::isfinite(r.thresholds[j]) && r.thresholds[j] >= 0.0) thr[j] = r.thresholds[j];

    std::vector<double> x(L), re(L), im(L), re2(L), im2(L);
    std::vector<double> bestMag(out.db.size(), -1.0);
    for (int b = 0; b < n; ++b) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        // The frames this block stands for, and the columns that show them.
        double a = first + count * b / n, e = first + count * (b + 1) / n;
        const int x0 = static_cast<int>(std::floor(static_cast<double>(W) * b / n));
        const int x1 = std::max(x0 + 1, static_cast<int>(std::floor(static_cast<double>(W) * (b + 1) / n)));
        const double centre = 0.5 * (a + e);
        // The block is centred on its share and clamped to fit inside the recording. That is
        // possible because L was reduced to at most frames.
        const std::int64_t s = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre)) - L / 2, 0,
                                                        frames - L);
        // A share longer than the block would map most of its columns onto frames the block never
        // read, so its columns show the block's own frames instead.
        if (e - a > static_cast<double>(L)) {  // sampled: the block shows itself
            a = static_cast<double>(s);
            e = static_cast<double>(s + L);
        }
        if (!read(s, static_cast<int>(L), x.data(), error)) return false;
        // Non-finite samples become 0 so that one bad sample cannot spread NaN through every
        // coefficient of the block.
        for (double& v : x)
            if (!std::isfinite(v)) v = 0.0;
        const denoise::CoefSpan coef{re, im};
        if (!transform->decompose(coef, x.data(), J, static_cast<int>(L))) {
            error = "the transform refused a block of " + std::to_string(L);
            return false;
        }
        shrinkLevels(r.shape, thr, static_cast<int>(L), re, im, re2, im2);
        const BlockColumns cols{s, a, e, x0, x1, W};
        for (int j = 1; j <= J; ++j)
            markLevel(cols, j, static_cast<int>(L), re, im, re2, im2, thr[j], bestMag, out.fate);
    }
    finishPicture(bestMag, thr, r.fullScale, out);
    return true;
}

std::uint32_t fateColour(Fate fate, double t)
{
    // A non-finite t becomes 0. For example, a silent cell at -infinity dB takes the bottom of its
    // scale.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    // Channels stay within 0 to 255 because t is clamped: grey reaches at most 170, and the green
    // channel reaches 255.
    auto rgb = [](double rr, double gg, double bb) {
        return 0xFF000000u | (static_cast<std::uint32_t>(std::lround(rr)) << 16) |
               (static_cast<std::uint32_t>(std::lround(gg)) << 8) | static_cast<std::uint32_t>(std::lround(bb));
    };
    switch (fate) {
    case Fate::Removed: {
        const double g = 30.0 + 140.0 * t;
        return rgb(g, g, g);
    }
    case Fate::Shrunk:
        return rgb(20.0 + 120.0 * t, 60.0 + 195.0 * t, 40.0 + 110.0 * t);
    case Fate::Kept:
    case Fate::Passed:
        break;
    }
    return heatColour(0.25 + 0.75 * t);  // never as dark as the grey
}

void paintCoefficients(const CoefficientPicture& p, std::vector<std::uint32_t>& pixels)
{
    pixels.resize(p.db.size());
    for (std::size_t i = 0; i < p.db.size(); ++i)
        pixels[i] = fateColour(p.fate[i], (p.db[i] - p.floorDb) / CoefficientPicture::kRangeDb);
}

std::vector<double> spreadLabels(const std::vector<double>& want, double gap, double lo, double hi)
{
    const std::size_t n = want.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // The labels are placed in order of wanted row, and each label's final row is written back to
    // its own index at the end.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return want[a] < want[b]; });
    std::vector<double> at(n);
    // Down from the top, then back up from the bottom edge.
    for (std::size_t k = 0; k < n; ++k) {
        // A non-finite wanted row is treated as lo.
        const double w = std::isfinite(want[order[k]]) ? want[order[k]] : lo;
        // The downward pass puts each label at its wanted row or gap below the previous one,
        // whichever is lower.
        at[k] = k == 0 ? std::max(w, lo) : std::max(w, at[k - 1] + gap);
    }
    // The upward pass caps the last label at hi and pulls each earlier label up to keep the gap.
    // For example, wants 10 and 11 with gap 5 and hi 12 end at 7 and 12. Labels that cannot all
    // fit may end above lo.
    for (std::size_t k = n; k-- > 0;) {
        if (k + 1 == n)
            at[k] = std::min(at[k], hi);
        else
            at[k] = std::min(at[k], at[k + 1] - gap);
    }
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) out[order[k]] = at[k];
    return out;
}

} // namespace recording
