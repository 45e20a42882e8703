/*
 * Builds the --report JSON and writes it. settingsJson describes the settings, inputJson makes one
 * input's entry with those settings, the audio facts and per-channel noise figures, and reportText
 * turns the document into text. writeFileSafely checks the target with the audio outputs' rules,
 * writes it atomically and turns each failed step into a message naming the path. Ordered JSON
 * keeps the keys in the order they are set.
 */
#include "Report.h"

#include "OutputTarget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "ThresholdStats.h"
#include "Batch.h"

namespace cli {
namespace {

const char* shapeName(denoise::Shape shape)
{
    switch (shape) {
    case denoise::Shape::Hard: return "hard";
    case denoise::Shape::Soft: return "soft";
    case denoise::Shape::Smooth: return "smooth";
    }
    // A value outside the three shapes shows as "?".
    return "?";
}

using Json = nlohmann::ordered_json;

// NaN and infinities have no JSON number: null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::string systemError(int code) { return std::strerror(code); }

} // namespace

nlohmann::ordered_json settingsJson(const denoise::Settings& s)
{
    nlohmann::ordered_json j;
    j["wavelet"] = s.wavelet;
    j["levels"] = s.levels;
    j["block_pow"] = s.blockPow;
    // A negative crossfade is shown as "default".
    j["crossfade"] = s.crossfade >= 0 ? nlohmann::ordered_json(s.crossfade) : nlohmann::ordered_json("default");
    j["threshold"] = s.rule;
    if (s.rule == "fixed") {
        nlohmann::ordered_json f;
        f["factors"] = nlohmann::ordered_json::array();
        // Always five factors, for levels 1 to 5; a level that is switched off shows 0.
        for (int k = 1; k <= 5; ++k)
            f["factors"].push_back(s.fixed.on[k] ? s.fixed.factor[k] : 0.0);
        f["reference"] = s.fixed.reference;
        f["shape"] = shapeName(s.fixed.shape);
        j["fixed"] = f;
    } else if (s.rule != "none") {
        j["factor"] = s.factor;
        j["noise"] = s.noise == denoise::NoiseScope::Global ? "global" : "block";
        if (s.lowBand) j["rumble"] = true;
        if (s.subbands) j["subbands"] = true;
        if (std::isfinite(s.maxReductionDb))
            j["max_reduction_db"] = s.maxReductionDb;
    }
    // hardware_concurrency may report 0; at least one core is assumed.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    j["jobs"] = s.threads > 0 ? static_cast<unsigned>(s.threads) : cores;
    return j;
}

nlohmann::ordered_json inputJson(const Job& job, const denoise::Settings& settings, const audio::Info* info,
                         const denoise::Report* report, double wallSeconds, const std::string& error)
{
    nlohmann::ordered_json j;
    j["input"] = job.input;
    j["output"] = job.output;
    j["settings"] = settingsJson(settings);
    if (info) {
        j["channels"] = info->channels;
        j["sample_rate"] = info->sampleRate;
        j["format"] = info->container + ", " + info->subtype;
        j["frames"] = info->frames;
        // A sample rate of 0 gives NaN, written as null.
        const double audioSeconds =
            info->sampleRate > 0 ? static_cast<double>(info->frames) / info->sampleRate : NAN;
        j["audio_seconds"] = number(audioSeconds);
        j["seconds"] = number(wallSeconds);
        // Example: 120 s of audio in 30 s gives 4.
        j["times_real_time"] = number(wallSeconds > 0 ? audioSeconds / wallSeconds : NAN);
    }
    if (report) {
        nlohmann::ordered_json channels = nlohmann::ordered_json::array();
        for (const auto& c : report->perChannel) {
            nlohmann::ordered_json cj;
            // The noise level: the median over the blocks (one value when
            // estimated once per channel), and every block's value.
            cj["noise_sigma"] = number(denoise::medianOfFinite(c.sigma));
            // The per-block list is written only when at least one block has a finite value.
            if (std::any_of(c.sigma.begin(), c.sigma.end(), [](double v) { return std::isfinite(v); })) {
                nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
                for (double v : c.sigma)
                    blocks.push_back(number(v));
                cj["noise_sigma_per_block"] = blocks;
            }
            // Mean threshold of level 1 ... J over the blocks; null for a
            // level left untouched.
            nlohmann::ordered_json t = nlohmann::ordered_json::array();
            // Index 0 is skipped: levels are counted from 1.
            for (std::size_t k = 1; k < c.meanThreshold.size(); ++k)
                t.push_back(number(c.meanThreshold[k]));
            cj["thresholds_per_level"] = t;
            cj["non_finite_samples"] = c.nonFinite;
            channels.push_back(cj);
        }
        j["per_channel"] = channels;
    }
    j["result"] = error.empty() ? "ok" : "failed";
    if (!error.empty())
        j["error"] = error;
    return j;
}

std::string reportText(const nlohmann::ordered_json& document)
{
    // Two-space indent; the replace handler substitutes invalid UTF-8 instead of throwing.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool writeFileSafely(const std::string& path, const std::string& text, bool overwrite, std::string& error)
{
    // The same rules as for the audio outputs: a new name or a regular file
    // (through a link: the file it leads to), never a device or FIFO.
    audio::OutputTarget checked;
    audio::Error refused;
    // Refused before anything is written; an existing file without overwrite gets the --force
    // hint.
    if (!audio::checkOutputTarget(path, overwrite, checked, refused)) {
        error = refused.code == audio::Code::Exists ? path + ": exists (use --force to replace it)" : refused.message;
        return false;
    }
    files::WriteOptions options;
    options.replace = overwrite;
    // An existing file's mode is passed on to the write that replaces it.
    if (checked.exists)
        options.mode = static_cast<int>(checked.mode);
    const files::Outcome out = files::writeFileAtomically(checked.path, text, options);
    switch (out.failed) {
    case files::Step::None: return true;
    case files::Step::CreateTemp:
        error = path + ": cannot create a temporary file in " + files::folderOf(checked.path) + ": " +
                systemError(out.error);
        break;
    case files::Step::Write: error = path + ": cannot write: " + systemError(out.error); break;
    case files::Step::Place:
        // EEXIST without overwrite: the name was taken by the time the file was put in place.
        error = out.error == EEXIST && !overwrite
                    ? path + ": exists (use --force to replace it): " + systemError(out.error)
                    : path + ": cannot rename the temporary file into place: " + systemError(out.error);
        break;
    case files::Step::SyncFolder:
        // The report is in place, but the result is still false.
        error = path + ": written, but its folder could not be synced (" + systemError(out.error) + ")";
        break;
    }
    return false;
}

} // namespace cli
