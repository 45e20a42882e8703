/*
 * Compares the output in use with each new system list. A current output still listed changes
 * nothing; a missing one falls back to the default, or to none. With no current output, a listed
 * default becomes current. Every change rewrites the status message.
 */
#include "AudioOutputs.h"

#include <algorithm>

namespace recording {

AudioOutputs::Change AudioOutputs::update(const std::vector<OutputDevice>& outputs, const std::string& defaultId)
{
    auto find = [&](const std::string& id) {
        return std::find_if(outputs.begin(), outputs.end(), [&](const OutputDevice& d) { return d.id == id; });
    };
    // An empty default id means no fallback, with no search of the list.
    const auto fallback = defaultId.empty() ? outputs.end() : find(defaultId);
    if (available()) {
        // Matches by id alone, so a device listed under a new name stays current with its old
        // name.
        if (find(m_current.id) != outputs.end()) return Change::None;
        const std::string gone = m_current.name;
        if (fallback == outputs.end()) {
            m_current = {};
            m_message = "The audio output \"" + gone + "\" went away: playback stopped.";
            return Change::Lost;
        }
        m_current = *fallback;
        m_message = "The audio output \"" + gone + "\" went away: playback stopped; Play now uses \"" +
                    m_current.name + "\".";
        return Change::Moved;
    }
    // With neither a current output nor a default, the last message is kept.
    if (fallback == outputs.end()) return Change::None;
    m_current = *fallback;
    m_message = "The audio output \"" + m_current.name + "\" is there: playback is offered again.";
    return Change::Back;
}

} // namespace recording
