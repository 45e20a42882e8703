#include "ProfileTarget.h"

#include "AudioFile.h"

namespace recording {

std::string profileTargetRefusal(const std::string& target, const std::string& recordingPath)
{
    // By file identity, so that a link or another spelling is caught too.
    if (!recordingPath.empty() && audio::sameFile(target, recordingPath))
        return target + ": is the open recording; refused";
    return {};
}

} // namespace recording
