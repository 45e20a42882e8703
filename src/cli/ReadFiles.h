#pragma once
// The files a run reads besides its inputs: the --noise-profile recording
// or profile, the --inputs-from list and the --noise-from-report report.
// Like the inputs, none of them is ever written by the run.
#include <string>
#include <vector>

#include "Options.h"

namespace cli {

struct ReadFile {
    std::string name;
    const char* option;  // "--noise-profile", ...
};

// The files options names to be read ("-", standard input, is none).
std::vector<ReadFile> readFiles(const Options& options);

// The option whose file `name` is (the same file by identity or place), or
// nullptr when it is none of them.
const char* readFileOption(const Options& options, const std::string& name);

} // namespace cli
