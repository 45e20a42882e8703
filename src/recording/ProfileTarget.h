#pragma once
// Where a noise profile may be saved from the recording window: never over
// the recording that is open (the dialog's "replace" is about a profile,
// not about the input).
#include <string>

namespace recording {

// Empty when target may be written; otherwise why not, naming target.
std::string profileTargetRefusal(const std::string& target, const std::string& recordingPath);

} // namespace recording
