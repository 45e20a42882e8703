#pragma once
// Which inputs this run handles and where their outputs go.
#include <cstdint>
#include <string>
#include <vector>

#include "Inputs.h"

namespace cli {

struct Options;

struct Job {
    std::string input;            // "-": standard input
    std::int64_t position = 0;    // in the whole input list
    std::string output;           // "-": standard output
    std::string refusal;  // non-empty: the job is refused with this cause
};

// Output names must ask for a container by their extension.
bool knownExtension(const std::string& name);
const char* knownExtensionsText();

// The output name of one input: -o as given; otherwise the input's name with
// the suffix before its extension, in its own folder or in -d's (there with
// the same file name unless --suffix is given).
std::string outputFor(const std::string& input, const Options& options);

// Output names for the inputs, each checked against every input (an input is
// never written) and against the other outputs of the run.
std::vector<Job> planJobs(const std::vector<ListedInput>& inputs, const Options& options);

// Same file or same place: true when both names lead to the same existing
// file, or to the same absolute path after normalisation.
bool samePlace(const std::string& a, const std::string& b);

} // namespace cli
