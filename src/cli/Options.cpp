#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <CLI/CLI.hpp>

#include "Rule.h"
#include "Transform.h"

#ifndef WB_CLI_VERSION
#define WB_CLI_VERSION "0.0.0"
#endif

namespace cli {
namespace {

// Block exponents and depths tried when a setting is refused, to tell the
// user the valid range; the core's own limits lie well inside.
constexpr int kProbeMax = 40;

// Whole text as a finite double, independent of the locale.
bool parseDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool parseInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const auto& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

std::string rangeText(const std::vector<int>& values)
{
    if (values.empty())
        return "none";
    return std::to_string(values.front()) + " to " + std::to_string(values.back());
}

bool valid(const denoise::Settings& s)
{
    std::string ignored;
    return denoise::validate(s, ignored);
}

// Depths valid with the block exponent n, or exponents valid with depth j.
std::vector<int> depthsFor(denoise::Settings s, int n)
{
    std::vector<int> out;
    s.blockPow = n;
    for (int j = 1; j <= kProbeMax; ++j) {
        s.levels = j;
        if (valid(s))
            out.push_back(j);
    }
    return out;
}
std::vector<int> blockPowsFor(denoise::Settings s, int j)
{
    std::vector<int> out;
    s.levels = j;
    for (int n = 1; n <= kProbeMax; ++n) {
        s.blockPow = n;
        if (valid(s))
            out.push_back(n);
    }
    return out;
}

// The settings the core refused: find the option to blame and say what it
// accepts.
std::string explainRefusal(const denoise::Settings& s, const std::string& coreError)
{
    denoise::Settings plain = s;
    const denoise::Settings defaults;
    plain.crossfade = defaults.crossfade;
    plain.factor = defaults.factor;
    plain.fixed = defaults.fixed;
    plain.threads = defaults.threads;
    if (!valid(plain)) {
        // Depth and block size (for this wavelet).
        std::vector<int> anyDepth, anyPow;
        for (int n = 1; n <= kProbeMax; ++n)
            for (int j : depthsFor(plain, n)) {
                anyDepth.push_back(j);
                anyPow.push_back(n);
            }
        std::sort(anyDepth.begin(), anyDepth.end());
        anyDepth.erase(std::unique(anyDepth.begin(), anyDepth.end()), anyDepth.end());
        std::sort(anyPow.begin(), anyPow.end());
        anyPow.erase(std::unique(anyPow.begin(), anyPow.end()), anyPow.end());
        const bool depthOk = std::binary_search(anyDepth.begin(), anyDepth.end(), s.levels);
        const bool powOk = std::binary_search(anyPow.begin(), anyPow.end(), s.blockPow);
        if (!depthOk)
            return "-J/--levels " + std::to_string(s.levels) + " is out of range; valid: " + rangeText(anyDepth) +
                   " (" + coreError + ")";
        if (!powOk)
            return "-N/--block-pow " + std::to_string(s.blockPow) + " is out of range; valid: " +
                   rangeText(anyPow) + " (" + coreError + ")";
        return "-J/--levels " + std::to_string(s.levels) + " is too deep for blocks of 2^" +
               std::to_string(s.blockPow) + " (-N/--block-pow " + std::to_string(s.blockPow) +
               "): with -w " + s.wavelet + ", -J " + std::to_string(s.levels) + " needs -N in " +
               rangeText(blockPowsFor(plain, s.levels)) + ", and -N " + std::to_string(s.blockPow) +
               " allows -J in " + rangeText(depthsFor(plain, s.blockPow)) + " (" + coreError + ")";
    }
    struct Blame {
        const char* option;
        void (*reset)(denoise::Settings&);
    };
    const Blame blames[] = {
        {"--crossfade", [](denoise::Settings& t) { t.crossfade = denoise::Settings().crossfade; }},
        {"--factor", [](denoise::Settings& t) { t.factor = denoise::Settings().factor; }},
        {"--fixed", [](denoise::Settings& t) { t.fixed = denoise::Settings().fixed; }},
        {"-j/--jobs", [](denoise::Settings& t) { t.threads = denoise::Settings().threads; }},
    };
    for (const Blame& b : blames) {
        denoise::Settings t = s;
        b.reset(t);
        if (valid(t))
            return std::string(b.option) + ": " + coreError;
    }
    return "invalid settings: " + coreError;
}

bool parseFixed(const std::string& text, denoise::FixedSettings& fixed, std::string& error)
{
    std::vector<double> v;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double x = 0;
        if (!parseDouble(item, x)) {
            error = "--fixed: '" + std::string(item) + "' is not a number";
            return false;
        }
        v.push_back(x);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (v.size() != 6) {
        error = "--fixed: expected six numbers F1,F2,F3,F4,F5,REF, got " + std::to_string(v.size());
        return false;
    }
    for (int j = 1; j <= 5; ++j) {
        if (v[j - 1] < 0) {
            error = "--fixed: the factor of level " + std::to_string(j) + " must be 0 or more";
            return false;
        }
        fixed.factor[j] = v[j - 1];
        // A factor of 0 leaves its level untouched.
        fixed.on[j] = v[j - 1] > 0;
    }
    if (!(v[5] > 0)) {
        error = "--fixed: the reference value REF must be more than 0";
        return false;
    }
    fixed.reference = v[5];
    return true;
}

bool parseShard(const std::string& text, int& k, int& n, std::string& error)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos || !parseInt(std::string_view(text).substr(0, slash), k) ||
        !parseInt(std::string_view(text).substr(slash + 1), n) || n < 1 || k < 0 || k >= n) {
        error = "--shard: '" + text + "' is not K/N with 0 <= K < N (for example 0/4 ... 3/4)";
        return false;
    }
    return true;
}

// ---- Noise options: reduction limit, noise profiles, hum -------------------
struct NoiseOptions {
    std::string maxReduction, noiseFrom;
    CLI::Option* optMaxReduction = nullptr;
    CLI::Option* optProfile = nullptr;
    CLI::Option* optFrom = nullptr;
    CLI::Option* optSave = nullptr;
};

void addNoiseOptions(CLI::App& app, NoiseOptions& n, Options& o)
{
    n.optMaxReduction = app.add_option("--max-reduction", n.maxReduction,
                                       "no coefficient loses more than DB decibels (default: unlimited); less "
                                       "leaves more noise and fewer artefacts")
                            ->type_name("DB");
    n.optProfile = app.add_option("--noise-profile", o.noiseProfile,
                                  "a noise-only recording (or a profile saved with --save-profile, .json): every "
                                  "level's noise comes from it instead of the blind estimate")
                       ->type_name("FILE");
    n.optFrom = app.add_option("--noise-from", n.noiseFrom,
                               "a noise-only stretch of each input, in seconds (e.g. 0-1.5), as the profile")
                    ->type_name("START-END");
    n.optSave = app.add_option("--save-profile", o.saveProfile,
                               "write the profile of --noise-profile or --noise-from as JSON (one input only)")
                    ->type_name("FILE");
}

// After the threshold rule is known; "" when fine, else the usage message.
std::string applyNoiseOptions(const NoiseOptions& n, bool automatic, const std::string& rule, Options& o)
{
    if (n.optMaxReduction->count() > 0) {
        if (!automatic)
            return "--max-reduction applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
        double db = 0;
        if (!parseDouble(n.maxReduction, db) || db < 0)
            return "--max-reduction: '" + n.maxReduction + "' is not a finite number of 0 or more decibels";
        o.settings.maxReductionDb = db;
    }
    const bool profile = n.optProfile->count() > 0, from = n.optFrom->count() > 0;
    if ((profile || from) && !automatic)
        return std::string(profile ? "--noise-profile" : "--noise-from") +
               " applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
    if (profile && from) return "--noise-profile and --noise-from exclude each other";
    if (profile && o.noiseProfile.empty()) return "--noise-profile: the name is empty";
    if (from) {
        const std::size_t dash = n.noiseFrom.find('-', 1);
        double a = 0, b = 0;
        if (dash == std::string::npos || !parseDouble(std::string_view(n.noiseFrom).substr(0, dash), a) ||
            !parseDouble(std::string_view(n.noiseFrom).substr(dash + 1), b) || a < 0 || !(b > a))
            return "--noise-from: '" + n.noiseFrom + "' is not START-END in seconds with 0 <= START < END";
        o.noiseFrom0 = a;
        o.noiseFrom1 = b;
    }
    if (n.optSave->count() > 0) {
        if (!profile && !from) return "--save-profile needs --noise-profile or --noise-from";
        if (o.saveProfile.empty()) return "--save-profile: the name is empty";
        if (o.inputs.size() > 1) return "--save-profile writes one profile, but several inputs were given";
    }
    return "";
}
// ---------------------------------------------------------------------------

} // namespace

const char* versionText() { return "wavelet-denoise " WB_CLI_VERSION; }

std::optional<int> parseCommandLine(int argc, const char* const* argv, Options& o, std::string& out,
                                    std::string& err)
{
    CLI::App app{"De-noise recordings with wavelets. Outputs keep the input's format unless the output "
                 "name's extension asks for another (.wav, .flac, .aiff, ...).",
                 "wavelet-denoise"};
    app.get_formatter()->column_width(28);

    std::string wavelet = o.settings.wavelet, rule = o.settings.rule, factor, fixed, shape, noise, shard;
    int levels = o.settings.levels, blockPow = o.settings.blockPow, crossfade = -1, jobs = 0;
    bool listWavelets = false;

    app.add_option("INPUT", o.inputs, "recordings to de-noise")->type_name("");
    auto* optOutput = app.add_option("-o,--output", o.output, "output name (one input only)")->type_name("FILE");
    auto* optDir = app.add_option("-d,--out-dir", o.outDir, "outputs go there, same file names")->type_name("DIR");
    auto* optSuffix = app.add_option("--suffix", o.suffix,
                                     "otherwise OUTPUT = INPUT's name + TEXT + its extension (default \"-denoised\")")
                          ->type_name("TEXT");
    app.add_option("-w,--wavelet", wavelet,
                   "ri-spline (default), db2..., sym4..., coif1..., bspline2...7, ... (see --list-wavelets)")
        ->type_name("NAME");
    app.add_flag("--list-wavelets", listWavelets, "print the wavelet names and exit");
    auto* optLevels = app.add_option("-J,--levels", levels,
                                     "decomposition levels (default: by sample rate, the levels reach down to "
                                     "about 40 Hz: round(log2(rate / 40)) - 1, so 9 at 44.1 and 48 kHz)")
                          ->type_name("J");
    auto* optBlockPow = app.add_option("-N,--block-pow", blockPow,
                                       "blocks of 2^N samples (default 14, or the least the depth needs)")
                            ->type_name("N");
    auto* optCrossfade =
        app.add_option("--crossfade", crossfade, "seam cross-fade width in samples")->type_name("M");
    auto* optRule =
        app.add_option("-t,--threshold", rule, "sure (default) | bayes | universal | fixed | none")->type_name("RULE");
    auto* optFactor =
        app.add_option("--factor", factor, "multiplies the automatic thresholds (default 1)")->type_name("X");
    auto* optFixed = app.add_option("--fixed", fixed,
                                    "the window's per-level factors and reference value (a factor of 0 leaves "
                                    "its level untouched)")
                         ->type_name("F1,...,F5,REF");
    auto* optShape = app.add_option("--shape", shape, "hard | soft (default) | smooth, for --fixed")
                         ->type_name("SHAPE");
    auto* optNoise = app.add_option("--noise", noise, "block (default) | global: noise estimated per block or "
                                                      "once per channel")
                         ->type_name("SCOPE");
    app.add_option("-j,--jobs", jobs, "worker threads (default: all cores)")->type_name("N");
    app.add_flag("--force", o.force, "overwrite an existing output");
    app.add_option("--report", o.report,
                   "JSON: per input the settings, noise estimate per channel, thresholds per level, frames, "
                   "seconds, x real time, result")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", o.quiet, "no progress");
    auto* optShard = app.add_option("--shard", shard,
                                    "process only the inputs whose position in the sorted input list is K mod N")
                         ->type_name("K/N");
    app.set_version_flag("--version", versionText());
    NoiseOptions noiseOptions;
    addNoiseOptions(app, noiseOptions, o);

    auto usage = [&](const std::string& message) {
        err = "wavelet-denoise: " + message + "\nRun 'wavelet-denoise --help' for the options.\n";
        return std::optional<int>(2);
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out = app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out = app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out = std::string(versionText()) + "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }

    if (listWavelets) {
        for (const auto& name : denoise::transformNames())
            out += name + "\n";
        return 0;
    }

    denoise::Settings& s = o.settings;
    std::string error;

    const auto wavelets = denoise::transformNames();
    if (std::find(wavelets.begin(), wavelets.end(), wavelet) == wavelets.end())
        return usage("-w/--wavelet: unknown wavelet '" + wavelet + "'; valid: " + joined(wavelets) +
                     " (--list-wavelets prints them one per line)");
    s.wavelet = wavelet;

    const auto rules = denoise::ruleNames();
    if (std::find(rules.begin(), rules.end(), rule) == rules.end())
        return usage("-t/--threshold: unknown rule '" + rule + "'; valid: " + joined(rules));
    if (optFixed->count() > 0 && optRule->count() == 0)
        rule = "fixed";  // --fixed alone asks for the fixed rule
    s.rule = rule;
    const bool automatic = rule != "fixed" && rule != "none";

    if (optFactor->count() > 0) {
        if (!automatic)
            return usage("--factor applies to the automatic rules only (sure, bayes, universal), not to -t " + rule);
        if (!parseDouble(factor, s.factor) || s.factor < 0)
            return usage("--factor: '" + factor + "' is not a finite number of 0 or more");
    }
    if (optFixed->count() > 0) {
        if (rule != "fixed")
            return usage("--fixed applies to -t fixed only, not to -t " + rule);
        if (!parseFixed(fixed, s.fixed, error))
            return usage(error);
    }
    if (optShape->count() > 0) {
        if (rule != "fixed")
            return usage("--shape applies to -t fixed only, not to -t " + rule);
        if (shape == "hard")
            s.fixed.shape = denoise::Shape::Hard;
        else if (shape == "soft")
            s.fixed.shape = denoise::Shape::Soft;
        else if (shape == "smooth")
            s.fixed.shape = denoise::Shape::Smooth;
        else
            return usage("--shape: unknown shape '" + shape + "'; valid: hard, soft, smooth");
    }
    if (optNoise->count() > 0) {
        if (!automatic)
            return usage("--noise applies to the automatic rules only (sure, bayes, universal), not to -t " + rule);
        if (noise == "block")
            s.noise = denoise::NoiseScope::Block;
        else if (noise == "global")
            s.noise = denoise::NoiseScope::Global;
        else
            return usage("--noise: unknown scope '" + noise + "'; valid: block, global");
    }
    if (const std::string message = applyNoiseOptions(noiseOptions, automatic, rule, o); !message.empty())
        return usage(message);
    o.levelsGiven = optLevels->count() > 0;
    o.blockPowGiven = optBlockPow->count() > 0;
    if (optCrossfade->count() > 0 && crossfade < 0)
        return usage("--crossfade: " + std::to_string(crossfade) + " is out of range; valid: 0 or more samples");
    s.crossfade = crossfade;
    if (jobs < 0)
        return usage("-j/--jobs: " + std::to_string(jobs) + " is out of range; valid: 1 or more (0: all cores)");
    s.threads = jobs;
    s.levels = levels;
    s.blockPow = blockPow;
    if (!denoise::validate(s, error))
        return usage(explainRefusal(s, error));

    if (optShard->count() > 0 && !parseShard(shard, o.shardK, o.shardN, error))
        return usage(error);
    o.suffixGiven = optSuffix->count() > 0;
    if (o.suffix.find('/') != std::string::npos)
        return usage("--suffix: '" + o.suffix + "' must not contain '/' (use -d/--out-dir for another folder)");

    if (optOutput->count() > 0 && optDir->count() > 0)
        return usage("-o/--output and -d/--out-dir exclude each other");
    if (optOutput->count() > 0 && optSuffix->count() > 0)
        return usage("-o/--output and --suffix exclude each other");
    if (o.inputs.empty())
        return usage("no INPUT given");
    if (!o.output.empty() && o.inputs.size() > 1)
        return usage("-o/--output names one output, but " + std::to_string(o.inputs.size()) +
                     " inputs were given (use -d/--out-dir or --suffix for several)");
    if (optOutput->count() > 0 && o.output.empty())
        return usage("-o/--output: the name is empty");
    if (optDir->count() > 0 && o.outDir.empty())
        return usage("-d/--out-dir: the name is empty");
    return std::nullopt;
}

} // namespace cli
