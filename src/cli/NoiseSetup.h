#pragma once
// Per input: the noise profile of --noise-profile or --noise-from, and
// --save-profile.
#include <string>

#include "AudioFile.h"
#include "Denoiser.h"
#include "Options.h"

namespace cli {

// Sets settings.profile when asked for (settings already fitted to the
// input's rate) and writes --save-profile. False with an error naming the
// file or option.
bool setUpNoise(const Options& options, audio::Reader& input, denoise::Settings& settings, std::string& error);

} // namespace cli
