#pragma once
// The --report file: one JSON document with an entry per input.
#include <string>

#include <nlohmann/json.hpp>

#include "AudioFile.h"
#include "Denoiser.h"

namespace cli {

struct Job;

// The settings as the report shows them.
nlohmann::ordered_json settingsJson(const denoise::Settings& settings);

// One input's entry. info and report may be null when the input failed
// before they were known.
nlohmann::ordered_json inputJson(const Job& job, const denoise::Settings& settings, const audio::Info* info,
                         const denoise::Report* report, double wallSeconds, const std::string& error);

// Writes text into a temporary file beside path and renames it into place;
// an existing file is replaced only with overwrite. Nothing is left behind
// on failure.
bool writeFileSafely(const std::string& path, const std::string& text, bool overwrite, std::string& error);

// The document as text; names that are not valid UTF-8 are kept readable.
std::string reportText(const nlohmann::ordered_json& document);

} // namespace cli
