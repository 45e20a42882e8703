/*
 * Learns a noise profile from a stretch of noise alone, writes it as JSON and reads it back with
 * checks. learnProfile works on each channel separately: it finds and notches hum, decomposes
 * overlapping blocks with the run's transform, and gathers per-level measures. The median of each
 * measure over the blocks becomes the channel's entry, and mean subband powers are added.
 * profileJson and parseProfile carry the same fields both ways. Fields missing from older files
 * read as zero or empty. parseProfile must read every channel before the hum, because the hum list
 * is checked against the channel count. profileFits compares a parsed profile with the run's
 * settings before it is used.
 */
#include "NoiseProfile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "SubbandWiener.h"
#include "Transform.h"

namespace denoise {

namespace {

// Takes v by value because nth_element reorders it. For an even count it returns the upper of the
// two middle entries rather than their mean: {1, 2, 3, 4} gives 3.
double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}

// Only the first channel is checked against this. The other channels must match its length, which
// is checked per channel later.
constexpr int kLeastFrames = 1024;

// What a profile's hum may hold: mains frequencies with room, and the
// harmonics the detector notches at most.
constexpr double kMostHumHz = 100.0;
constexpr int kMostHumHarmonic = 64;

// Block of B samples of x from start, half-sample symmetric beyond the end.
void mirroredBlock(const std::vector<double>& x, std::int64_t frames, std::int64_t start, int B,
                   std::vector<double>& block)
{
    // k wraps modulo twice the length and folds back, so the end sample repeats before the run
    // reverses. With frames = 5, positions 5, 6, 7 read x[4], x[3], x[2]. frames must be above 0;
    // learnProfile guarantees this.
    for (int i = 0; i < B; ++i) {
        std::int64_t k = start + i;
        const std::int64_t period = 2 * frames;
        k %= period;
        block[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(k < frames ? k : period - 1 - k)];
    }
}

// One channel's entry of out: the medians over its blocks of each level's
// measures (entry 0: the band below the deepest level).
void addMedians(const std::vector<std::vector<double>>& sRe, const std::vector<std::vector<double>>& sIm,
                const std::vector<std::vector<double>>& inner, const std::vector<std::vector<double>>& outer, int J,
                NoiseProfile& out)
{
    // Pushes exactly one entry into each of channels, inner and outer, so those three vectors stay
    // indexed by the same channel.
    LevelNoise n{std::vector<double>(J + 1, 0.0), std::vector<double>(J + 1, 0.0), nullptr};
    std::vector<double> in(J + 1, 0.0), ou(J + 1, 0.0);
    for (int j = 0; j <= J; ++j) {
        const double a = median(sRe[j]), b = median(sIm[j]);
        n.devRe[j] = a;
        n.devIm[j] = b;
        in[j] = median(inner[j]);
        ou[j] = median(outer[j]);
    }
    out.channels.push_back(n);
    out.inner.push_back(in);
    out.outer.push_back(ou);
}

// Reads the next channel of p from its list of levels and the file's
// "low_band" (j: the whole file). Throws on missing or mistyped fields.
bool parseChannel(const nlohmann::json& j, const nlohmann::json& levels, const std::string& name, NoiseProfile& p,
                  std::string& error)
{
    // The count must equal the file's "levels" exactly, although profileFits later accepts a
    // profile deeper than the run.
    if (!levels.is_array() || levels.size() != static_cast<std::size_t>(p.levels)) {
        error = name + ": a channel does not list " + std::to_string(p.levels) + " levels";
        return false;
    }
    LevelNoise n{std::vector<double>(p.levels + 1, 0.0), std::vector<double>(p.levels + 1, 0.0), nullptr};
    std::vector<double> in(p.levels + 1, 0.0), ou(p.levels + 1, 0.0);
    // A level without "subbands" keeps an empty vector; profileJson likewise skips empty ones.
    std::vector<std::vector<double>> subbands(p.levels + 1);
    for (int l = 1; l <= p.levels; ++l) {
        const auto& e = levels[static_cast<std::size_t>(l - 1)];
        // at() throws on a missing field, which parseProfile catches. The two quantile ratios
        // below use value() instead, so they read as 0 when absent.
        const double a = e.at("deviation_re").get<double>(), b = e.at("deviation_im").get<double>();
        // Each entry's "level" must equal its position, so entries cannot be reordered or skipped.
        if (!std::isfinite(a) || !std::isfinite(b) || a < 0 || b < 0 || e.at("level").get<int>() != l) {
            error = name + ": level " + std::to_string(l) + " is not a level with finite deviations";
            return false;
        }
        n.devRe[l] = a;
        n.devIm[l] = b;
        in[l] = e.value("q75_over_q25", 0.0);
        ou[l] = e.value("q90_over_q50", 0.0);
        // Absent in profiles written before it: the level is then split no
        // further.
        if (e.contains("subbands")) {
            std::vector<double> power = e.at("subbands").get<std::vector<double>>();
            const bool ok = power.size() == static_cast<std::size_t>(subbandLength(l)) &&
                            std::all_of(power.begin(), power.end(), [](double v) { return std::isfinite(v) && v >= 0; });
            if (!ok) {
                error = name + ": level " + std::to_string(l) + "'s \"subbands\" are not " +
                        std::to_string(subbandLength(l)) + " finite powers of at least 0";
                return false;
            }
            subbands[l] = std::move(power);
        }
    }
    if (j.contains("low_band")) {
        const auto& low = j.at("low_band");
        // Each earlier call pushed one channel, so the count before this call's push is the index
        // of the channel being read. The list must therefore be longer than that index. Without
        // "low_band", entry 0 stays 0.
        const std::size_t c = p.channels.size();
        if (!low.is_array() || low.size() <= c) {
            error = name + ": \"low_band\" does not list every channel";
            return false;
        }
        const double a = low[c].at("deviation_re").get<double>(), b = low[c].at("deviation_im").get<double>();
        if (!std::isfinite(a) || !std::isfinite(b) || a < 0 || b < 0) {
            error = name + ": the low band's deviations are not finite and at least 0";
            return false;
        }
        n.devRe[0] = a;
        n.devIm[0] = b;
    }
    p.channels.push_back(n);
    p.inner.push_back(in);
    p.outer.push_back(ou);
    p.subbands.push_back(std::move(subbands));
    return true;
}

// The file's "hum": per channel a fundamental (0: none) and the harmonics
// notched. Throws on mistyped fields.
bool parseHum(const nlohmann::json& hum, const std::string& name, NoiseProfile& p, std::string& error)
{
    // The entries are matched to channels already read, so the hum count must equal the channel
    // count exactly.
    if (!hum.is_array() || hum.size() != p.channels.size()) {
        error = name + ": \"hum\" does not list every channel";
        return false;
    }
    for (const auto& e : hum) {
        Hum h;
        h.fundamental = e.at("fundamental").get<double>();
        h.harmonics = e.at("harmonics").get<std::vector<int>>();
        const bool harmonicsOk = std::all_of(h.harmonics.begin(), h.harmonics.end(),
                                             [](int k) { return k >= 1 && k <= kMostHumHarmonic; });
        if (!std::isfinite(h.fundamental) || h.fundamental < 0 || h.fundamental > kMostHumHz || !harmonicsOk) {
            error = name + ": a hum is not a fundamental of 0 ... " + std::to_string(int(kMostHumHz)) +
                    " Hz with harmonics 1 ... " + std::to_string(kMostHumHarmonic);
            return false;
        }
        // A fundamental of 0 means no hum, so any harmonics listed with it are dropped.
        if (h.fundamental == 0) h.harmonics.clear();
        p.hum.push_back(h);
    }
    return true;
}

} // namespace

bool learnProfile(const std::vector<std::vector<double>>& noise, const Settings& settings, double sampleRate,
                  NoiseProfile& profile, std::string& error)
{
    // An empty list or a first channel under 1024 frames fails before the settings or the
    // transform are touched.
    if (noise.empty() || noise[0].size() < static_cast<std::size_t>(kLeastFrames)) {
        error = "noise profile: the noise-only stretch is shorter than " + std::to_string(kLeastFrames) + " frames";
        return false;
    }
    if (!validate(settings, error)) return false;
    std::unique_ptr<Transform> transform = makeTransform(settings.wavelet, error);
    if (!transform) return false;
    const int J = settings.levels;
    const auto frames = static_cast<std::int64_t>(noise[0].size());
    // Periodic blocks of at most the run's size, measured in their middle
    // half (the wrap disturbs the edges), half a block apart; a short
    // stretch is mirrored out to a block and measured whole.
    int B = 1 << settings.blockPow;
    while (B > (1 << (J + 4)) && B / 2 >= frames) B /= 2;
    if (!transform->init(B)) {
        error = "noise profile: not enough memory for blocks of " + std::to_string(B) + " samples";
        return false;
    }
    const bool complex = transform->isComplex();
    std::vector<double> block(static_cast<std::size_t>(B)), re(block.size()), im(block.size());
    NoiseProfile out;
    out.wavelet = settings.wavelet;
    out.levels = J;
    out.sampleRate = sampleRate;
    std::vector<LevelStats> stats;
    for (const auto& given : noise) {
        if (static_cast<std::int64_t>(given.size()) != frames) {
            error = "noise profile: the channels differ in length";
            return false;
        }
        // Hum is taken apart: its lines are notched, not thresholded.
        const Hum hum = sampleRate > 0 ? detectHum(given, sampleRate, 0) : Hum{};
        out.hum.push_back(hum);
        std::vector<double> notched;
        if (hum.fundamental > 0) {
            // The input is const, so the notches run on a copy, and only when hum was found.
            notched = given;
            removeHum(notched, sampleRate, hum);
        }
        const std::vector<double>& x = hum.fundamental > 0 ? notched : given;
        // Entry 0: the band below the deepest level.
        std::vector<std::vector<double>> sRe(J + 1), sIm(J + 1), inner(J + 1), outer(J + 1);
        std::vector<std::vector<double>> subbands(J + 1);
        std::vector<std::int64_t> subbandFrames(J + 1, 0);
        const std::int64_t step = std::max<std::int64_t>(1, B / 2);
        // The block at 0 always runs. Further blocks run only while they fit, so only a stretch
        // shorter than B reaches the mirrored whole-block case, which happens at start 0 and then
        // breaks. Example: 3000 frames in a block of 4096 give one block, measured over all 3000
        // frames.
        for (std::int64_t start = 0; start == 0 || start + B <= frames; start += step) {
            mirroredBlock(x, frames, start, B, block);
            if (!transform->decompose({re, im}, block.data(), J, B)) {
                error = "noise profile: the transform '" + settings.wavelet + "' refused a block";
                return false;
            }
            const bool whole = start + B > frames;
            // A full block is measured only in its middle half, [B/4, 3B/4). With blocks half a
            // block apart, these middle halves meet end to end.
            const int first = whole ? 0 : B / 4;
            const int count = whole ? static_cast<int>(std::min<std::int64_t>(frames, B)) : B / 2;
            measureWholeLevels({re.data(), im.data()}, B, J, complex, first, count, stats);
            for (int j = 1; j <= J; ++j) {
                // Level j's detail band starts at B >> j, and the measured frames shrink by 2^j.
                // Example: B = 4096, first = 1024, count = 2048, j = 2 gives coefficients 1280 ...
                // 1791. A real transform passes no imaginary part.
                const int n = B >> j, lo = first >> j, hi = (first + count) >> j;
                addSubbandPower(re.data() + n + lo, complex ? im.data() + n + lo : nullptr, hi - lo, j, subbands[j],
                                subbandFrames[j]);
            }
            for (int j = 0; j <= J; ++j) {
                sRe[j].push_back(stats[j].sRe);
                sIm[j].push_back(stats[j].sIm);
                inner[j].push_back(stats[j].inner);
                outer[j].push_back(stats[j].outer);
            }
            if (whole) break;
        }
        // Medians over blocks, rather than means, keep a few loud blocks from raising the noise
        // estimate.
        addMedians(sRe, sIm, inner, outer, J, out);
        for (int j = 1; j <= J; ++j)
            for (double& v : subbands[j]) v /= static_cast<double>(std::max<std::int64_t>(1, subbandFrames[j]));
        out.subbands.push_back(std::move(subbands));
    }
    profile = std::move(out);
    return true;
}

std::string profileJson(const NoiseProfile& p)
{
    // ordered_json keeps the keys in insertion order, so the file lists them as written here.
    nlohmann::ordered_json j;
    j["kind"] = "wavelet noise profile";
    j["wavelet"] = p.wavelet;
    j["levels"] = p.levels;
    j["sample_rate"] = p.sampleRate;
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < p.channels.size(); ++c) {
        nlohmann::ordered_json levels = nlohmann::ordered_json::array();
        // Levels are written 1 ... levels in order, because parseChannel requires each entry's
        // "level" to match its position.
        for (int l = 1; l <= p.levels; ++l) {
            nlohmann::ordered_json e;
            e["level"] = l;
            e["deviation_re"] = p.channels[c].devRe[l];
            e["deviation_im"] = p.channels[c].devIm[l];
            e["q75_over_q25"] = p.inner[c][l];
            e["q90_over_q50"] = p.outer[c][l];
            if (c < p.subbands.size() && static_cast<std::size_t>(l) < p.subbands[c].size() &&
                !p.subbands[c][l].empty())
                e["subbands"] = p.subbands[c][l];
            levels.push_back(e);
        }
        channels.push_back(levels);
    }
    j["channels"] = channels;
    // The band below the deepest level, per channel (read as 0, nothing
    // known, when absent).
    nlohmann::ordered_json low = nlohmann::ordered_json::array();
    for (const LevelNoise& n : p.channels) {
        nlohmann::ordered_json e;
        // Index 0 holds the band below the deepest level. An empty vector writes 0, which
        // parseChannel reads back as nothing known.
        e["deviation_re"] = n.devRe.empty() ? 0.0 : n.devRe[0];
        e["deviation_im"] = n.devIm.empty() ? 0.0 : n.devIm[0];
        low.push_back(e);
    }
    j["low_band"] = low;
    // The hum per channel (read as none when absent).
    nlohmann::ordered_json hum = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < p.channels.size(); ++c) {
        nlohmann::ordered_json e;
        const Hum none;
        // A profile whose hum list is shorter than its channels writes no hum for the rest.
        const Hum& h = c < p.hum.size() ? p.hum[c] : none;
        e["fundamental"] = h.fundamental;
        e["harmonics"] = h.harmonics;
        hum.push_back(e);
    }
    j["hum"] = hum;
    // Indented by one space, with a trailing newline.
    return j.dump(1) + "\n";
}

bool parseProfile(const std::string& text, const std::string& name, NoiseProfile& profile, std::string& error)
{
    try {
        const auto j = nlohmann::json::parse(text);
        // The result is built in p and assigned to profile only after every check passes, so on
        // failure the caller's profile is unchanged.
        NoiseProfile p;
        if (j.value("kind", "") != "wavelet noise profile") {
            error = name + ": not a noise profile (no \"kind\": \"wavelet noise profile\")";
            return false;
        }
        p.wavelet = j.at("wavelet").get<std::string>();
        p.levels = j.at("levels").get<int>();
        p.sampleRate = j.at("sample_rate").get<double>();
        // Levels are accepted in 1 ... 16. A sample rate of 0 is allowed, and profileFits then
        // skips the rate check.
        if (p.levels < 1 || p.levels > 16 || !std::isfinite(p.sampleRate) || p.sampleRate < 0) {
            error = name + ": levels or sample_rate out of range";
            return false;
        }
        const auto& channels = j.at("channels");
        if (!channels.is_array() || channels.empty()) {
            error = name + ": no channels";
            return false;
        }
        for (const auto& levels : channels)
            if (!parseChannel(j, levels, name, p, error)) return false;
        // The hum is optional and read only after every channel, since parseHum checks its count
        // against them.
        if (j.contains("hum") && !parseHum(j.at("hum"), name, p, error)) return false;
        profile = std::move(p);
        return true;
    } catch (const std::exception& e) {
        error = name + ": not a readable noise profile (" + e.what() + ")";
        return false;
    }
}

bool profileFits(const NoiseProfile& p, const Settings& s, double sampleRate, const std::string& name,
                 std::string& error)
{
    // The wavelet name must match exactly. The profile may have more levels than the run but not
    // fewer.
    if (p.wavelet != s.wavelet || p.levels < s.levels) {
        error = name + ": the profile was made with -w " + p.wavelet + " at " + std::to_string(p.levels) +
                " levels; this run uses -w " + s.wavelet + " at " + std::to_string(s.levels);
        return false;
    }
    // The rate check runs only when both rates are known (above 0), with a relative tolerance of
    // 1e-9. So 48000 against 44100 fails, while any rate against 0 passes.
    if (p.sampleRate > 0 && sampleRate > 0 && std::fabs(p.sampleRate - sampleRate) > 1e-9 * sampleRate) {
        // The message shows both rates cut down to whole hertz.
        error = name + ": the profile was made at " + std::to_string(static_cast<long long>(p.sampleRate)) +
                " Hz; this recording runs at " + std::to_string(static_cast<long long>(sampleRate)) + " Hz";
        return false;
    }
    return true;
}

} // namespace denoise
