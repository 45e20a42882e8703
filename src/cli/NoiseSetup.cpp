/*
 * Builds the noise profile for a run and checks where a profile may be saved. setUpNoise takes the
 * profile from --noise-profile, either a .json profile or a noise recording of which at most 60 s
 * is learnt from. Failing that, it learns from a --noise-from stretch of the input itself. It then
 * checks that the profile fits the settings and rate, stores it in settings and, when asked, saves
 * it as JSON. checkProfileTarget refuses a --save-profile name that is also an input, an output, a
 * file read by another option or the report.
 */
#include "NoiseSetup.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "NoiseProfile.h"
#include "OutputTarget.h"
#include "ReadFiles.h"
#include "Report.h"

namespace cli {

namespace {

// At most this much of a noise recording is learnt from.
constexpr double kMostSeconds = 60.0;

// Reads count frames from first, one vector per channel; non-finite samples become 0 so NaN or
// infinity never reaches learnProfile.
bool readFrames(audio::Reader& reader, std::int64_t first, std::int64_t count,
                std::vector<std::vector<double>>& out, std::string& error)
{
    const int channels = reader.info().channels;
    out.assign(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(count)));
    std::vector<double*> ptrs;
    for (auto& v : out) ptrs.push_back(v.data());
    audio::Error failure;
    if (!reader.read(first, count, ptrs.data(), failure)) {
        error = failure.message;
        return false;
    }
    for (auto& v : out)
        for (double& x : v)
            if (!std::isfinite(x)) x = 0.0;
    return true;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool setUpNoise(const Options& o, audio::Reader& input, denoise::Settings& settings, std::string& error)
{
    const double rate = input.info().sampleRate;
    auto profile = std::make_shared<denoise::NoiseProfile>();
    std::string name;
    if (!o.noiseProfile.empty()) {
        name = o.noiseProfile;
        // Chosen by suffix only: ".json" is parsed as profile text, and any other name is opened
        // as audio.
        if (endsWith(name, ".json")) {
            std::ifstream in(name, std::ios::binary);
            if (!in) {
                error = "--noise-profile: cannot read " + name;
                return false;
            }
            std::ostringstream text;
            text << in.rdbuf();
            if (!denoise::parseProfile(text.str(), name, *profile, error)) return false;
        } else {
            audio::Error failure;
            auto reader = audio::Reader::open(name, failure);
            if (!reader) {
                error = "--noise-profile: " + failure.message;
                return false;
            }
            std::string cause;
            // At 48000 Hz the cap is 2,880,000 frames; a shorter recording is read whole.
            const std::int64_t frames = std::min<std::int64_t>(
                reader->info().frames, static_cast<std::int64_t>(kMostSeconds * reader->info().sampleRate));
            std::vector<std::vector<double>> noise;
            if (!readFrames(*reader, 0, frames, noise, cause) ||
                !denoise::learnProfile(noise, settings, reader->info().sampleRate, *profile, cause)) {
                error = "--noise-profile: " + name + ": " + cause;
                return false;
            }
        }
    } else if (o.noiseFrom1 > o.noiseFrom0) {
        name = "--noise-from";
        const std::int64_t total = input.info().frames;
        // The cap keeps the product inside the int64 range llround returns into; 1.5 s at 44100 Hz
        // gives frame 66150.
        const auto first = static_cast<std::int64_t>(std::llround(std::min(o.noiseFrom0 * rate, 9e18)));
        const auto end = static_cast<std::int64_t>(std::llround(std::min(o.noiseFrom1 * rate, 9e18)));
        if (end > total) {
            error = "--noise-from: the stretch ends at " + std::to_string(o.noiseFrom1) +
                    " s, after the recording's end";
            return false;
        }
        std::vector<std::vector<double>> noise;
        std::string cause;
        if (!readFrames(input, first, end - first, noise, cause) ||
            !denoise::learnProfile(noise, settings, rate, *profile, cause)) {
            error = "--noise-from: " + cause;
            return false;
        }
    } else {
        return true;
    }
    // Both sources pass this check; name is the file or "--noise-from", for its message.
    if (!denoise::profileFits(*profile, settings, rate, name, error)) return false;
    settings.profile = profile;
    // Saved only after the profile is in settings, and a failed save fails the whole setup.
    if (!o.saveProfile.empty() && !writeFileSafely(o.saveProfile, denoise::profileJson(*profile), o.force, error))
        return false;
    return true;
}

bool checkProfileTarget(const Options& o, const std::vector<Job>& jobs, std::string& error)
{
    if (o.saveProfile.empty()) return true;
    const std::string& name = o.saveProfile;
    auto refuse = [&](const std::string& why) {
        error = "--save-profile: " + name + " " + why;
        return false;
    };
    // One profile per run: inputs from --inputs-from count too.
    if (jobs.size() > 1) {
        error = "--save-profile writes one profile, but " + std::to_string(jobs.size()) + " inputs were given";
        return false;
    }
    // The given names are checked as well as the jobs' inputs.
    for (const auto& in : o.inputs)
        if (in != "-" && samePlace(in, name)) return refuse("is an input");
    for (const auto& job : jobs) {
        if (job.input != "-" && samePlace(job.input, name)) return refuse("is an input");
        if (job.output != "-" && samePlace(job.output, name)) return refuse("is also the output of " + job.input);
    }
    // readFileOption gives the name of the option that reads this file, or null when none does.
    if (const char* option = readFileOption(o, name)) return refuse("is the " + std::string(option) + " file");
    if (!o.report.empty() && samePlace(o.report, name)) return refuse("is also the --report");
    audio::OutputTarget target;
    audio::Error why;
    if (!audio::checkOutputTarget(name, o.force, target, why)) {
        error = "--save-profile: " + why.message;
        return false;
    }
    return true;
}

} // namespace cli
