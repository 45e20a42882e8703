#include "AutoRules.h"

namespace denoise {

bool isAutomaticRule(const std::string& name)
{
    return name == "universal" || name == "bayes" || name == "sure";
}

std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, std::string& error)
{
    (void)factor;
    error = "threshold rule '" + name + "' is not available yet";
    return nullptr;
}

} // namespace denoise
