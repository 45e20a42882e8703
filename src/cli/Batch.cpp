/*
 * Plans a batch run. It names each input's output, then refuses any job whose output would replace
 * an input or an output already claimed by an earlier job. Two names are compared by their
 * normalised absolute place and, when that differs, by device and inode, which also catches links.
 * Outputs are registered in list order, so the first job to claim an output keeps it. Standard
 * input and output ("-") skip the disk checks.
 */
#include "Batch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "AudioFile.h"
#include "Options.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

// Absolute, normalised, with links of the existing part resolved.
std::string placeOf(const std::string& name)
{
    // weakly_canonical resolves links only for the part of the path that exists; when it fails,
    // fall back to an absolute path and then to the name as given, so a string is always returned.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(name), ec);
    if (ec) {
        p = fs::absolute(fs::path(name), ec);
        if (ec)
            p = fs::path(name);
    }
    return p.lexically_normal().string();
}

} // namespace

namespace {
// The extensions the recordings layer maps to a container.
const char* const kExtensions[] = {"wav", "flac", "aiff", "aif", "aifc", "w64", "rf64",
                                   "ogg", "oga",  "opus", "caf", "au",   "snd"};
} // namespace

// extension() keeps the leading dot, so a size under 2 means no extension or a bare dot. The rest
// is lowercased in ASCII, so "mix.FLAC" matches "flac".
bool knownExtension(const std::string& name)
{
    std::string ext = fs::path(name).extension().string();
    if (ext.size() < 2)
        return false;
    ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

// Names the same extensions as kExtensions, in the same order, for messages.
const char* knownExtensionsText()
{
    return ".wav, .flac, .aiff, .aif, .aifc, .w64, .rf64, .ogg, .oga, .opus, .caf, .au, .snd";
}

// With suffix "_x" and no -d, "in/a.wav" gives "in/a_x.wav". With -d "out" and no --suffix it
// gives "out/a.wav", and with --suffix given it gives "out/a_x.wav".
std::string outputFor(const std::string& input, const Options& options)
{
    if (!options.output.empty())
        return options.output;
    const fs::path in(input);
    std::string name = in.filename().string();
    if (options.outDir.empty() || options.suffixGiven)
        name = in.stem().string() + options.suffix + in.extension().string();
    if (!options.outDir.empty())
        return (fs::path(options.outDir) / name).string();
    return (in.parent_path() / name).string();
}

bool samePlace(const std::string& a, const std::string& b)
{
    return audio::sameFile(a, b) || placeOf(a) == placeOf(b);
}

std::vector<Job> planJobs(const std::vector<ListedInput>& listed, const Options& options)
{
    std::vector<std::string> inputs;
    for (const auto& l : listed)
        if (l.name != "-")
            inputs.push_back(l.name);
    // Inputs by place and by file identity (which also catches links).
    std::map<std::string, std::string> inputPlaces;
    std::map<std::pair<dev_t, ino_t>, std::string> inputIds;
    for (const auto& in : inputs) {
        // emplace keeps the first name listed for a place; a repeated input does not replace it.
        inputPlaces.emplace(placeOf(in), in);
        struct stat st {};
        // An input that cannot be stat'ed is left out of the identity map only; its place is still
        // checked.
        if (::stat(in.c_str(), &st) == 0)
            inputIds.emplace(std::make_pair(st.st_dev, st.st_ino), in);
    }
    std::map<std::string, std::string> outputPlaces;  // place -> input that writes it
    std::vector<Job> jobs;
    for (const auto& l : listed) {
        const std::string& in = l.name;
        Job job{in, l.position, outputFor(in, options), ""};
        // "-" has no place on disk. A named output is still refused when its place is an input's
        // place.
        if (in == "-" || job.output == "-") {
            // Streams: nothing on disk to collide with, except a named output
            // that is an input.
            if (job.output != "-" && inputPlaces.count(placeOf(job.output)) > 0)
                job.refusal = "the output " + job.output + " is an input";
            jobs.push_back(std::move(job));
            continue;
        }
        const fs::path name = fs::path(in).filename();
        const std::string outPlace = placeOf(job.output);
        std::string other;
        if (auto it = inputPlaces.find(outPlace); it != inputPlaces.end())
            other = it->second;
        struct stat st {};
        // The identity lookup runs only when the place did not match. This catches an output that
        // is a link or hard link to an input under another path.
        if (other.empty() && ::stat(job.output.c_str(), &st) == 0)
            if (auto it = inputIds.find(std::make_pair(st.st_dev, st.st_ino)); it != inputIds.end())
                other = it->second;
        // The checks run in this order, so a bad file name is reported before any collision, and
        // the job's own input before another input.
        if (name.empty() || name == "." || name == "..")
            job.refusal = "not a file name";
        else if (other == in || samePlace(in, job.output))
            job.refusal = "the output " + job.output + " is the input itself";
        else if (!other.empty())
            job.refusal = "the output " + job.output + " is another input (" + other + ")";
        else if (auto it = outputPlaces.find(outPlace); it != outputPlaces.end())
            job.refusal = "the output " + job.output + " is also the output of " + it->second;
        else
            outputPlaces.emplace(outPlace, in);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

} // namespace cli
