/*
 * Lists the files a run reads besides its inputs and maps a path back to the option naming it, by
 * samePlace. The first match wins, in the order the profile, the list file, then the report.
 */
#include "ReadFiles.h"

#include "Batch.h"

namespace cli {

std::vector<ReadFile> readFiles(const Options& o)
{
    std::vector<ReadFile> files;
    if (!o.noiseProfile.empty()) files.push_back({o.noiseProfile, "--noise-profile"});
    if (!o.inputsFrom.empty() && o.inputsFrom != "-") files.push_back({o.inputsFrom, "--inputs-from"});
    if (!o.noiseFromReport.empty()) files.push_back({o.noiseFromReport, "--noise-from-report"});
    return files;
}

const char* readFileOption(const Options& o, const std::string& name)
{
    for (const ReadFile& f : readFiles(o))
        if (samePlace(f.name, name)) return f.option;
    return nullptr;
}

} // namespace cli
