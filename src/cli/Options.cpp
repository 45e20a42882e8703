/*
 * Turns the de-noiser's command line into Options and denoise::Settings, or into the text and exit
 * status to give back. parseCommandLine declares every option to CLI11 and lets CLI11 parse. It
 * then checks the values in a fixed order and writes each one into o as it passes, so the first
 * refusal wins and becomes a usage message with status 2. Help, version and --list-wavelets return
 * 0 with their text in out, and std::nullopt means the run may go ahead. The helpers parse numbers
 * without the locale, list the depth and block sizes that fit together to explain a refusal from
 * denoise::check, and add the noise options before the parse and apply them after it, once the
 * threshold rule is known.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <CLI/CLI.hpp>

#include "Batch.h"
#include "BlockPlan.h"
#include "Inputs.h"
#include "Limits.h"
#include "NumberText.h"
#include "Rule.h"
#include "Transform.h"

#ifndef WB_CLI_VERSION
// Used only when the build defines no version of its own; versionText pastes it after the program
// name.
#define WB_CLI_VERSION "0.0.0"
#endif

namespace cli {
namespace {

// Whole text as a finite double, independent of the locale.
bool parseDouble(std::string_view text, double& value)
{
    // std::from_chars takes no leading '+', so one is dropped here: "+1.5" reads as 1.5, while
    // "++1" still fails.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    // from_chars is locale independent, so "1.5" is read the same under any locale. Empty text
    // fails here with an error code.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr == end refuses trailing text such as "3dB". isfinite refuses "inf" and "nan", which
    // from_chars would accept.
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Unlike parseDouble, no '+' is stripped, so "+7" is refused. A value beyond int range gives
// result_out_of_range and fails.
bool parseInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Prints only the first and last entries, e.g. {3,4,5} gives "3 to 5". The callers build the
// vectors in ascending order.
std::string rangeText(const std::vector<int>& values)
{
    if (values.empty())
        return "none";
    return std::to_string(values.front()) + " to " + std::to_string(values.back());
}

// Depth j with block exponent n, for the wavelet of `reach`: in range, and
// the block wide enough for the depth's margins (the default cross-fade
// adapts to any block).
struct DepthFit {
    // Held by reference: a DepthFit must not outlive the Transform it was built from.
    const denoise::Transform& transform;
    // Depth j needs a block exponent n of at least leastBlockPow(reach(j), j), on top of both
    // range checks.
    bool operator()(int j, int n) const
    {
        return j >= denoise::kMinLevels && j <= denoise::kMaxLevels && n >= denoise::kMinBlockPow &&
               n <= denoise::kMaxBlockPow && n >= denoise::leastBlockPow(transform.reach(j), j);
    }
    // The depths that fit block 2^n, in ascending order; empty when none does.
    std::vector<int> depthsFor(int n) const
    {
        std::vector<int> out;
        for (int j = denoise::kMinLevels; j <= denoise::kMaxLevels; ++j)
            if ((*this)(j, n)) out.push_back(j);
        return out;
    }
    // The block exponents that fit depth j, in ascending order; empty when none does.
    std::vector<int> blockPowsFor(int j) const
    {
        std::vector<int> out;
        for (int n = denoise::kMinBlockPow; n <= denoise::kMaxBlockPow; ++n)
            if ((*this)(j, n)) out.push_back(n);
        return out;
    }
};

// Depth and block size refused: say which is out of range, or what each
// allows with the other.
std::string explainDepth(const denoise::Settings& s, const std::string& coreError)
{
    // The wavelet is rebuilt here; if that fails, its error is reported in place of any depth
    // message.
    std::string error;
    const auto transform = denoise::makeTransform(s.wavelet, error);
    if (!transform)
        return "-w/--wavelet: " + error;
    const DepthFit fit{*transform};
    // anyDepth holds the depths that fit at least one block, and anyPow holds the blocks that fit
    // at least one depth. The checks below go from a depth out of range, to a block out of range,
    // to a pair that does not match.
    std::vector<int> anyDepth, anyPow;
    for (int j = denoise::kMinLevels; j <= denoise::kMaxLevels; ++j)
        if (!fit.blockPowsFor(j).empty()) anyDepth.push_back(j);
    for (int n = denoise::kMinBlockPow; n <= denoise::kMaxBlockPow; ++n)
        if (!fit.depthsFor(n).empty()) anyPow.push_back(n);
    if (!std::binary_search(anyDepth.begin(), anyDepth.end(), s.levels)) {
        // The core's own range may be wider than what fits the largest
        // block of this wavelet: name only what is valid here.
        std::string why = "with -w " + s.wavelet;
        // The hint about needing larger blocks is added only when the depth is above every usable
        // one and some block exists.
        if (!anyDepth.empty() && s.levels > anyDepth.back() && !anyPow.empty())
            why += "; deeper levels need blocks beyond the largest, 2^" + std::to_string(anyPow.back());
        return "-J/--levels " + std::to_string(s.levels) + " is out of range; valid: " + rangeText(anyDepth) + " (" +
               why + ")";
    }
    if (!std::binary_search(anyPow.begin(), anyPow.end(), s.blockPow))
        return "-N/--block-pow " + std::to_string(s.blockPow) + " is out of range; valid: " + rangeText(anyPow) +
               " (" + coreError + ")";
    // Both values are valid on their own but not together, so the message gives the -N range that
    // this -J needs and the -J range that this -N allows.
    return "-J/--levels " + std::to_string(s.levels) + " is too deep for blocks of 2^" + std::to_string(s.blockPow) +
           " (-N/--block-pow " + std::to_string(s.blockPow) + "): with -w " + s.wavelet + ", -J " +
           std::to_string(s.levels) + " needs -N in " + rangeText(fit.blockPowsFor(s.levels)) + ", and -N " +
           std::to_string(s.blockPow) + " allows -J in " + rangeText(fit.depthsFor(s.blockPow)) + " (" +
           coreError + ")";
}

} // namespace

std::string explainRateDepth(const denoise::Settings& s, double rate, const std::string& coreError)
{
    std::string error;
    // Same explanation as explainDepth, but for a depth chosen from the input's sample rate rather
    // than given with -J.
    const auto transform = denoise::makeTransform(s.wavelet, error);
    if (!transform)
        return "-w/--wavelet: " + error;
    const DepthFit fit{*transform};
    const std::vector<int> pows = fit.blockPowsFor(s.levels);
    char rateText[32];
    // to_chars of a double writes the shortest text that reads back as the same value, with no
    // locale. The 32-byte buffer holds that form.
    const auto end = std::to_chars(rateText, rateText + sizeof rateText, rate).ptr;
    std::string text = "-N/--block-pow " + std::to_string(s.blockPow) + " is too small for the depth of this " +
                       "recording's rate (" + std::string(rateText, end) + " Hz: -J " + std::to_string(s.levels) +
                       "): with -w " + s.wavelet + ", ";
    // When this depth fits no block at all, only the half about what -N allows is given.
    if (!pows.empty())
        text += "-J " + std::to_string(s.levels) + " needs -N in " + rangeText(pows) + ", and ";
    return text + "-N " + std::to_string(s.blockPow) + " allows -J in " + rangeText(fit.depthsFor(s.blockPow)) +
           " (" + coreError + ")";
}

namespace {

// The settings the core refused, blamed on the option of the setting the
// core names.
std::string explainRefusal(const denoise::Settings& s, const denoise::Status& refusal)
{
    // Depth and block size are explained together, because either one can be the cause of the
    // other's refusal.
    if (refusal.setting == "levels" || refusal.setting == "blockPow")
        return explainDepth(s, refusal.message);
    // Maps the setting named by the core to the option that sets it. A setting not listed falls
    // through to the generic message.
    const struct {
        const char* setting;
        const char* option;
    } options[] = {
        {"wavelet", "-w/--wavelet"}, {"rule", "-t/--threshold"}, {"crossfade", "--crossfade"},
        {"factor", "--factor"},      {"fixed", "--fixed"},       {"threads", "-j/--jobs"},
    };
    for (const auto& o : options)
        if (refusal.setting == o.setting)
            return std::string(o.option) + ": " + refusal.message;
    return "invalid settings: " + refusal.message;
}

// Splits on commas and reads every item with parseDouble. An empty item, as in "1,,2" or a
// trailing comma, is refused as not a number.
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
    // Values 1 to kFixedLevels are the per-level factors, stored at index j counting from 1. v[5]
    // is REF. For example, "1,1,1,0,0,32768" turns on levels 1 to 3 with factor 1, leaves levels 4
    // and 5 off, and sets the reference to 32768.
    for (int j = 1; j <= denoise::kFixedLevels; ++j) {
        if (v[j - 1] < 0) {
            error = "--fixed: the factor of level " + std::to_string(j) + " must be 0 or more";
            return false;
        }
        fixed.factor[j] = v[j - 1];
        // A factor of 0 leaves its level untouched.
        fixed.on[j] = v[j - 1] > 0;
    }
    // Written as !(v > 0) so that zero and negative references are both refused.
    if (!(v[5] > 0)) {
        error = "--fixed: the reference value REF must be more than 0";
        return false;
    }
    fixed.reference = v[5];
    return true;
}

// One end of --range: frames, or seconds with an 's'; empty for none.
bool parseBound(std::string_view text, Options::Bound& bound)
{
    // The bound is reset first, so an empty end leaves it at Bound's default.
    bound = Options::Bound{};
    if (text.empty())
        return true;
    // Only a trailing 's' marks seconds. "10s" gives 10.0 seconds, and a bare "s" leaves empty
    // text that parseDouble refuses.
    bound.seconds = text.back() == 's';
    if (bound.seconds)
        text.remove_suffix(1);
    if (!bound.seconds) {
        // Frames are read as whole numbers, so "1.5" is refused without an 's'. A leading '-'
        // parses, but the frames < 0 test refuses it.
        long long frames = 0;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, frames);
        if (ec != std::errc() || ptr != end || frames < 0)
            return false;
        bound.value = static_cast<double>(frames);
        return true;
    }
    // Seconds may have a fraction, e.g. "2.5s", but never a negative value.
    return parseDouble(text, bound.value) && bound.value >= 0;
}

// Whole numbers checked before CLI11 converts them, so that the message
// names the option and the expected form.
CLI::Validator wholeNumber(const std::string& form)
{
    // A CLI11 validator passes when it returns an empty string. This one runs on the raw text
    // before CLI11's own conversion, so "7.5" or "seven" gets a message naming the option's
    // expected form.
    return CLI::Validator(
        [form](std::string& text) {
            int value = 0;
            return parseInt(text, value) ? std::string()
                                         : "'" + text + "' is not a whole number; expected " + form;
        },
        "");
}

// ---- Noise options: reduction limit, noise profiles, hum -------------------
struct NoiseOptions {
    std::string maxReduction, noiseFrom, hum;
    CLI::Option* optMaxReduction = nullptr;
    CLI::Option* optProfile = nullptr;
    CLI::Option* optFrom = nullptr;
    CLI::Option* optSave = nullptr;
    CLI::Option* optHum = nullptr;
    CLI::Option* optRumble = nullptr;
    bool rumble = false;
    bool subbands = false;
};

void addNoiseOptions(CLI::App& app, NoiseOptions& n, Options& o)
{
    // --noise-profile and --save-profile are written straight into Options. The others are kept as
    // text here and checked later.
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
    n.optHum = app.add_option("--hum", n.hum,
                              "remove mains hum first: auto (50 or 60 Hz), 50 or 60; the fundamental is found "
                              "within 1 % and each harmonic that stands out is notched (zero phase, about 1 Hz "
                              "wide); reads the whole input into memory")
                   ->type_name("auto|50|60");
    n.optRumble = app.add_flag("--rumble", n.rumble,
                               "de-noise the band below the deepest level too (by default it is left as it is): "
                               "rumble and brown noise lie mostly there, but so does any bass below it (about "
                               "40 Hz by default), which is cut where it is not louder than the noise");
    // No handle is kept for --subbands: its bool is enough to tell whether it was given.
    app.add_flag("--subbands", n.subbands,
                 "without a profile's sub-bands too, split each level into narrow sub-bands where that holds "
                 "the signal better, their noise estimated from each block: keeps steady tones and lines in "
                 "coloured noise (music, sweeps, voiced speech), at about 75 % more time (off by default)");
}

// After the threshold rule is known; "" when fine, else the usage message.
std::string applyNoiseOptions(const NoiseOptions& n, bool automatic, const std::string& rule, Options& o)
{
    // Each block refuses an option the rule cannot use before reading its value. The first failure
    // is returned as the message.
    if (n.optMaxReduction->count() > 0) {
        if (!automatic)
            return "--max-reduction applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
        double db = 0;
        // Zero decibels is accepted; negative or non-numeric values are refused.
        if (!parseDouble(n.maxReduction, db) || db < 0)
            return "--max-reduction: '" + n.maxReduction + "' is not a finite number of 0 or more decibels";
        o.settings.maxReductionDb = db;
    }
    const bool profile = n.optProfile->count() > 0, from = n.optFrom->count() > 0;
    // The message names --noise-profile whenever it was given, even if --noise-from was given too.
    if ((profile || from) && !automatic)
        return std::string(profile ? "--noise-profile" : "--noise-from") +
               " applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
    if (profile && from) return "--noise-profile and --noise-from exclude each other";
    if (profile && o.noiseProfile.empty()) return "--noise-profile: the name is empty";
    if (from) {
        // The search starts at index 1 so that a leading sign is not taken as the separator.
        // "0-1.5" splits at 1 into 0 and 1.5. "-1-2" splits at 2, and a < 0 refuses it. "1-1"
        // fails !(b > a).
        const std::size_t dash = n.noiseFrom.find('-', 1);
        double a = 0, b = 0;
        if (dash == std::string::npos || !parseDouble(std::string_view(n.noiseFrom).substr(0, dash), a) ||
            !parseDouble(std::string_view(n.noiseFrom).substr(dash + 1), b) || a < 0 || !(b > a))
            return "--noise-from: '" + n.noiseFrom + "' is not START-END in seconds with 0 <= START < END";
        o.noiseFrom0 = a;
        o.noiseFrom1 = b;
    }
    if (n.optHum->count() > 0) {
        // A humHz of 0 stands for the "auto" choice.
        if (n.hum == "auto")
            o.humHz = 0;
        else if (n.hum == "50" || n.hum == "60")
            o.humHz = n.hum == "50" ? 50 : 60;
        else
            return "--hum: unknown value '" + n.hum + "'; valid: auto, 50, 60";
    }
    // Reads o.settings.noise, so --noise must already be applied; parseCommandLine does that
    // before calling here.
    if (n.rumble) {
        if (!automatic) return "--rumble applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
        // One noise level for the whole recording says nothing of the band below the levels.
        if (o.settings.noise == denoise::NoiseScope::Global)
            return "--rumble needs every level's noise (--noise block, the default, or a profile), not --noise global";
        o.settings.lowBand = true;
    }
    // Needs the same per-level noise as --rumble, for the reason given in the comment below.
    if (n.subbands) {
        if (!automatic)
            return "--subbands applies to the automatic rules only (sure, bayes, universal), not to -t " + rule;
        // The sub-bands' noise is capped by each level's own.
        if (o.settings.noise == denoise::NoiseScope::Global)
            return "--subbands needs every level's noise (--noise block, the default, or a profile), not --noise "
                   "global";
        o.settings.subbands = true;
    }
    // Only the command-line inputs are counted here.
    if (n.optSave->count() > 0) {
        if (!profile && !from) return "--save-profile needs --noise-profile or --noise-from";
        if (o.saveProfile.empty()) return "--save-profile: the name is empty";
        if (o.inputs.size() > 1) return "--save-profile writes one profile, but several inputs were given";
    }
    return "";
}
// ---------------------------------------------------------------------------

} // namespace

// The two string literals are joined at compile time.
const char* versionText() { return "wavelet-denoise " WB_CLI_VERSION; }

// Long on purpose: every option is declared to CLI11 and then checked in
// the order the help lists them, so that an option's text, default and
// refusal are read in one place.
std::optional<int> parseCommandLine(int argc, const char* const* argv, Options& o, std::string& out,
                                    std::string& err)
{
    // Each option binds to a local or a field of o. Locals hold values that need checking before
    // they reach the settings.
    CLI::App app{"De-noise recordings with wavelets. Outputs keep the input's format unless the output "
                 "name's extension asks for another (.wav, .flac, .aiff, ...).",
                 "wavelet-denoise"};
    // Widens the left column of the help text so that option names line up.
    app.get_formatter()->column_width(28);

    // The locals start from the current settings, so an option left out keeps its default.
    // crossfade starts at -1 and is stored as is when --crossfade is absent, and jobs 0 means all
    // cores.
    std::string wavelet = o.settings.wavelet, rule = o.settings.rule, factor, fixed, shape, noise, shard;
    int levels = o.settings.levels, blockPow = o.settings.blockPow, crossfade = -1, jobs = 0;
    bool listWavelets = false;

    // An empty type name keeps the help from printing a placeholder after INPUT.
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
                          ->type_name("J")
                          ->check(wholeNumber("J, for example -J 7"));
    auto* optBlockPow = app.add_option("-N,--block-pow", blockPow,
                                       "blocks of 2^N samples (default: per wavelet and depth, the smallest of at "
                                       "least 14 whose kept centre is 7/8 of the block)")
                            ->type_name("N")
                            ->check(wholeNumber("N, for example -N 14"));
    auto* optCrossfade = app.add_option("--crossfade", crossfade,
                                        "seam cross-fade width in samples (default 128, less where blocks are "
                                        "small)")
                             ->type_name("M")
                             ->check(wholeNumber("M samples, for example --crossfade 128"));
    auto* optRule =
        app.add_option("-t,--threshold", rule, "sure (default) | bayes | universal | fixed | none; universal's threshold "
                                   "sqrt(2 ln n) grows with the block length n = 2^N")->type_name("RULE");
    auto* optFactor =
        app.add_option("--factor", factor, "multiplies the automatic thresholds (default 1)")->type_name("X");
    auto* optFixed = app.add_option("--fixed", fixed,
                                    "the window's per-level factors and reference value REF in 16-bit sample "
                                    "units, full scale 32768 (a factor of 0 leaves its level untouched; "
                                    "default 1,1,1,0,0,32768)")
                         ->type_name("F1,...,F5,REF");
    auto* optShape = app.add_option("--shape", shape, "hard | soft (default) | smooth, for --fixed")
                         ->type_name("SHAPE");
    auto* optNoise = app.add_option("--noise", noise, "block (default) | global: noise estimated per block or "
                                                      "once per channel")
                         ->type_name("SCOPE");
    app.add_option("-j,--jobs", jobs, "worker threads (default: all cores)")
        ->type_name("N")
        ->check(wholeNumber("N threads, for example -j 2"));
    app.add_flag("-f,--force", o.force, "overwrite an existing output");
    app.add_flag("--skip-existing", o.skipExisting, "an existing output counts as done (reported as skipped)");
    app.add_option("--report", o.report,
                   "per input the settings, noise estimate per channel, thresholds per level, frames, seconds, "
                   "x real time, result; FILE.json: one document at the end; any other name: JSON Lines, one "
                   "record per input appended as it ends")
        ->type_name("FILE");
    app.add_option("--inputs-from", o.inputsFrom, "more inputs, one name per line ('-': standard input)")
        ->type_name("LIST");
    app.add_flag("-0,--null", o.nulSeparated, "the --inputs-from list is NUL-separated");
    std::string range;
    auto* optRange = app.add_option("--range", range,
                                    "de-noise only frames START to END (exclusive; 's' for seconds, END empty: "
                                    "to the end) of one input, exactly as in a run over the whole input; "
                                    "'wavelet-denoise join' puts the parts together")
                         ->type_name("START:END");
    app.add_option("--noise-from-report", o.noiseFromReport,
                   "with --noise global: the noise levels of this input from a report (of --estimate-noise)")
        ->type_name("REPORT");
    app.add_flag("--estimate-noise", o.estimateNoise,
                 "with --noise global: only estimate the noise level per channel into --report; no output");
    app.add_flag("-q,--quiet", o.quiet, "no progress");
    auto* optShard = app.add_option("--shard", shard,
                                    "process only the inputs whose position in the input list (from 0, "
                                    "command line first, then --inputs-from) is K mod N; K may be a list "
                                    "K1,K2,A-B, or left out (/N) to take SLURM_ARRAY_TASK_ID")
                         ->type_name("K/N");
    // CLI11 answers --version by throwing CallForVersion, which is caught below.
    app.set_version_flag("--version", versionText());
    app.footer("INPUT and -o may be '-' for standard input and output. Output extensions: " +
               std::string(knownExtensionsText()) +
               ".\nExit status: 0 every input done (or skipped), 1 some input failed or was truncated (the others "
               "are still done), 2 usage error, 130 interrupted by SIGINT, SIGTERM or SIGHUP.\n"
               "Subcommands: wavelet-denoise merge-reports --help, wavelet-denoise join --help.");
    // Added last, so these options come last in the help.
    NoiseOptions noiseOptions;
    addNoiseOptions(app, noiseOptions, o);

    // Every usage error returns 2 with a pointer to --help in err.
    auto usage = [&](const std::string& message) {
        err = "wavelet-denoise: " + message + "\nRun 'wavelet-denoise --help' for the options.\n";
        return std::optional<int>(2);
    };

    // CLI11 reports help and version as exceptions derived from ParseError, so they must be caught
    // before the ParseError handler or they would be turned into usage errors.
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

    // Handled before any value is checked, so other invalid values do not block the listing.
    if (listWavelets) {
        for (const auto& name : denoise::transformNames())
            out += name + "\n";
        return 0;
    }

    denoise::Settings& s = o.settings;
    std::string error;

    // Names are matched exactly against the core's list.
    const auto wavelets = denoise::transformNames();
    if (std::find(wavelets.begin(), wavelets.end(), wavelet) == wavelets.end())
        return usage("-w/--wavelet: unknown wavelet '" + wavelet + "'; valid: " + denoise::joinNames(wavelets) +
                     " (--list-wavelets prints them one per line)");
    s.wavelet = wavelet;

    const auto rules = denoise::ruleNames();
    if (std::find(rules.begin(), rules.end(), rule) == rules.end())
        return usage("-t/--threshold: unknown rule '" + rule + "'; valid: " + denoise::joinNames(rules));
    // If -t names another rule as well, --fixed is refused below.
    if (optFixed->count() > 0 && optRule->count() == 0)
        rule = "fixed";  // --fixed alone asks for the fixed rule
    s.rule = rule;
    // "automatic" is every rule other than fixed and none. The later checks use it to refuse
    // options those two rules ignore.
    const bool automatic = rule != "fixed" && rule != "none";

    if (optFactor->count() > 0) {
        if (!automatic)
            return usage("--factor applies to the automatic rules only (sure, bayes, universal), not to -t " + rule);
        // A factor of 0 is accepted; negative values are refused.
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
    // Must come before applyNoiseOptions, which reads the scope for --rumble and --subbands.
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
    // Recorded so that the depth can be chosen later from each input's rate when -J is absent.
    o.levelsGiven = optLevels->count() > 0;
    o.blockPowGiven = optBlockPow->count() > 0;
    // Only a given value is checked, since the -1 start value means it was not given.
    if (optCrossfade->count() > 0 && crossfade < 0)
        return usage("--crossfade: " + std::to_string(crossfade) + " is out of range; valid: 0 or more samples");
    s.crossfade = crossfade;
    if (jobs < 0)
        return usage("-j/--jobs: " + std::to_string(jobs) + " is out of range; valid: 1 or more (0: all cores)");
    s.threads = jobs;
    s.levels = levels;
    // Without -N, the block size comes from the wavelet and the depth known at this point.
    s.blockPow = optBlockPow->count() > 0 ? blockPow : denoise::defaultBlockPow(s.wavelet, levels);
    s.fused = true;  // the tool's outputs need not be the exact kernels' bits
    {
        // Without -J the depth comes from each input's rate, checked per
        // input: here -N need only fit some depth.
        denoise::Settings checked = s;
        // With -N given but not -J, the check uses kMinLevels in place of the default depth. The
        // refusal is explained from this same copy.
        if (!o.levelsGiven && o.blockPowGiven)
            checked.levels = denoise::kMinLevels;
        // A Status that tests false is a refusal; its setting and message are turned into the
        // option's words.
        if (const denoise::Status refusal = denoise::check(checked); !refusal)
            return usage(explainRefusal(checked, refusal));
    }

    if (optShard->count() > 0) {
        ShardSet shards;
        // An unset variable is passed on as empty text.
        const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
        // The parsed set only validates the text here; Options keeps the text.
        if (!parseShards(shard, task ? task : "", shards, error))
            return usage(error);
        o.shard = shard;
    }
    if (optRange->count() > 0) {
        const std::size_t colon = range.find(':');
        // The order of the ends is checked only when both use the same unit and END is not
        // negative. A parsed value is never negative.
        if (colon == std::string::npos || !parseBound(std::string_view(range).substr(0, colon), o.rangeStart) ||
            !parseBound(std::string_view(range).substr(colon + 1), o.rangeEnd) ||
            (o.rangeStart.seconds == o.rangeEnd.seconds && o.rangeEnd.value >= 0 &&
             o.rangeEnd.value < o.rangeStart.value))
            return usage("--range: '" + range + "' is not START:END with 0 <= START <= END, in frames or with 's' "
                         "in seconds (for example 0:441000, 10s:20s, 20s:)");
        // A start below zero can only be the one left by an empty START, so it becomes frame 0.
        if (o.rangeStart.value < 0)
            o.rangeStart = Options::Bound{0, false};
        o.rangeGiven = true;
        // Checked after the values, so a malformed range is reported before a missing -o.
        if (o.inputs.size() != 1 || !o.inputsFrom.empty() || optOutput->count() == 0)
            return usage("--range applies to one input with -o/--output naming its part");
    }
    // Both options work with the global noise level per channel, so they need --noise global with
    // an automatic rule.
    if ((!o.noiseFromReport.empty() || o.estimateNoise) &&
        (s.noise != denoise::NoiseScope::Global || !automatic))
        return usage(std::string(o.estimateNoise ? "--estimate-noise" : "--noise-from-report") +
                     " applies to --noise global with an automatic rule (sure, bayes, universal)");
    // --estimate-noise writes no output, so it needs the report to hold its result.
    if (o.estimateNoise && (o.report.empty() || !o.noiseFromReport.empty() || o.rangeGiven))
        return usage("--estimate-noise needs --report and excludes --noise-from-report and --range");
    if (o.nulSeparated && o.inputsFrom.empty())
        return usage("-0/--null applies to --inputs-from only");
    if (o.skipExisting && o.force)
        return usage("--skip-existing and -f/--force exclude each other");
    o.suffixGiven = optSuffix->count() > 0;
    // Output names are built as the input's name + suffix + extension, so a '/' would move the
    // output into another folder.
    if (o.suffix.find('/') != std::string::npos)
        return usage("--suffix: '" + o.suffix + "' must not contain '/' (use -d/--out-dir for another folder)");

    if (optOutput->count() > 0 && optDir->count() > 0)
        return usage("-o/--output and -d/--out-dir exclude each other");
    if (optOutput->count() > 0 && optSuffix->count() > 0)
        return usage("-o/--output and --suffix exclude each other");
    if (o.inputs.empty() && o.inputsFrom.empty())
        return usage("no INPUT given (name inputs, or a list with --inputs-from)");
    // Standard input can feed only one of the two.
    if (o.inputsFrom == "-" && std::count(o.inputs.begin(), o.inputs.end(), "-") > 0)
        return usage("--inputs-from - and the input - both ask for standard input");
    if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
        return usage("the input - (standard input) is given twice");
    // -o names one file, so it needs exactly one command-line input and no list.
    if (!o.output.empty() && o.inputs.size() > 1)
        return usage("-o/--output names one output, but " + std::to_string(o.inputs.size()) +
                     " inputs were given (use -d/--out-dir or --suffix for several)");
    if (!o.output.empty() && !o.inputsFrom.empty())
        return usage("-o/--output names one output; with --inputs-from use -d/--out-dir or --suffix");
    if (optOutput->count() > 0 && o.output.empty())
        return usage("-o/--output: the name is empty");
    // "-" writes to standard output and needs no extension.
    if (!o.output.empty() && o.output != "-" && !knownExtension(o.output))
        return usage("-o/--output: " + o.output + ": unknown extension; known: " + knownExtensionsText());
    // Standard input has no name to derive an output name from.
    if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 0 && o.output.empty())
        return usage("the input - (standard input) needs -o/--output (a file name, or - for standard output)");
    if (optDir->count() > 0 && o.outDir.empty())
        return usage("-d/--out-dir: the name is empty");
    // Every check passed, and o holds the run's settings.
    return std::nullopt;
}

} // namespace cli
