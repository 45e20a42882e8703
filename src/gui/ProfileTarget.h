#pragma once
// Where the recording window may save a noise profile: never over the
// recording that is open (the dialog's "replace" is about a profile, not
// about the input).
#include <string>

// Empty when target may be written; otherwise why not, naming target.
std::string profileTargetRefusal(const std::string& target, const std::string& recordingPath);
