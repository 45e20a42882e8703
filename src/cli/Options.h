#pragma once
// The command line of wavelet-denoise: parsed with CLI11, then checked
// against the de-noising core so that every usage error names its option
// and the valid range or names.
#include <optional>
#include <string>
#include <vector>

#include "Denoiser.h"

namespace cli {

struct Options {
    std::vector<std::string> inputs;
    std::string output;          // -o, empty when not given
    std::string outDir;          // -d, empty when not given
    std::string suffix = "-denoised";
    bool suffixGiven = false;
    bool force = false;
    bool quiet = false;
    std::string report;          // --report, empty when not given
    std::string inputsFrom;      // --inputs-from, empty when not given ("-": standard input)
    bool nulSeparated = false;   // -0: the list is NUL-separated
    bool skipExisting = false;   // --skip-existing
    std::string shard;           // --shard as given, empty when not given
    // --range START:END: a stretch of one input, in frames or (with an 's')
    // seconds; END < 0 or empty: to the end.
    struct Bound {
        double value = -1;
        bool seconds = false;
    };
    bool rangeGiven = false;
    Bound rangeStart{0, false}, rangeEnd;
    std::string noiseFromReport; // --noise-from-report
    bool estimateNoise = false;  // --estimate-noise
    denoise::Settings settings = trackingSettings();
    static denoise::Settings trackingSettings()
    {
        denoise::Settings s;
        s.trackLevels = true;  // the command line's default: noise per level, tracked over time
        return s;
    }
    // Noise options (see addNoiseOptions in Options.cpp).
    bool levelsGiven = false;    // -J given: otherwise the depth follows each input's rate
    bool blockPowGiven = false;  // -N given: otherwise the block grows as the depth needs
    std::string noiseProfile;    // --noise-profile: a noise-only recording or a saved profile (.json)
    double noiseFrom0 = 0, noiseFrom1 = 0;  // --noise-from START-END in seconds; empty when equal
    std::string saveProfile;     // --save-profile
    double humHz = -1;           // --hum: -1 off, 0 auto, 50 or 60
};

// Parses and checks argv. Returns the exit code when the program is done
// already (help, version, the wavelet list: 0; usage error: 2, message on
// err); nullopt when it should go on with `options`.
std::optional<int> parseCommandLine(int argc, const char* const* argv, Options& options, std::string& out,
                                    std::string& err);

// The version that --version prints.
const char* versionText();

// A block given with -N that is too small for the depth an input's rate
// sets by default (no -J): names -N, the depth and the rate, and what
// would fit. coreError is the core's own refusal.
std::string explainRateDepth(const denoise::Settings& settings, double rate, const std::string& coreError);

} // namespace cli
