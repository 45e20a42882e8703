#include "ProfileTarget.h"

#include "AudioFile.h"

std::string profileTargetRefusal(const std::string& target, const std::string& recordingPath)
{
    // By file identity, so that a link or another spelling is caught too.
    if (!recordingPath.empty() && audio::sameFile(target, recordingPath))
        return target + ": is the open recording; refused";
    return {};
}
