#pragma once
// Which inputs this run handles and where their outputs go.
#include <string>
#include <vector>

namespace cli {

struct Options;

struct Job {
    std::string input;
    std::string output;
    std::string refusal;  // non-empty: the job is refused with this cause
};

// The inputs of shard K/N: the input names sorted byte by byte, duplicates
// dropped, and every one whose position is K mod N, in that order; so every
// machine that gets the same names picks the same ones, whatever their order.
std::vector<std::string> shardInputs(std::vector<std::string> inputs, int k, int n);

// The output name of one input: -o as given; otherwise the input's name with
// the suffix before its extension, in its own folder or in -d's (there with
// the same file name unless --suffix is given).
std::string outputFor(const std::string& input, const Options& options);

// Output names for the inputs, each checked against every input (an input is
// never written) and against the other outputs of the run.
std::vector<Job> planJobs(const std::vector<std::string>& inputs, const Options& options);

// Same file or same place: true when both names lead to the same existing
// file, or to the same absolute path after normalisation.
bool samePlace(const std::string& a, const std::string& b);

} // namespace cli
