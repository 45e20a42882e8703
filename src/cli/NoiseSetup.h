#pragma once
// Per input: the noise profile of --noise-profile or --noise-from, and
// --save-profile.
#include <string>

#include "AudioFile.h"
#include "Denoiser.h"
#include "Batch.h"
#include "Options.h"

namespace cli {

// Sets settings.profile when asked for (settings already fitted to the
// input's rate) and writes --save-profile. False with an error naming the
// file or option.
bool setUpNoise(const Options& options, audio::Reader& input, denoise::Settings& settings, std::string& error);

// The --save-profile name, refused before any work: never an input, the
// --noise-profile file, an output or the report (not even with --force),
// nor a folder, device or FIFO, nor an existing file without --force. False
// with a usage error.
bool checkProfileTarget(const Options& options, const std::vector<Job>& jobs, std::string& error);

} // namespace cli
