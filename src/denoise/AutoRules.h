#pragma once
// The automatic rules "universal", "bayes" and "sure": they estimate the
// noise level from the level-1 band through the transform's own noise model
// and soft-threshold every detail level.
#include <memory>
#include <string>

#include "Rule.h"

namespace denoise {

bool isAutomaticRule(const std::string& name);
// Null with an error for a name that is not automatic.
std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, std::string& error);

} // namespace denoise
