#pragma once
// Which audio output the recording window plays through, as the system's
// list of outputs changes: the one in use going away is reported and stops
// playback; when an output is there again (the default one), playback is
// offered again. The window feeds it the system's list; tests feed it
// made-up lists.
//
// Threads: the window's thread only.
#include <string>
#include <vector>

namespace recording {

struct OutputDevice {
    std::string id;    // empty: none
    std::string name;
};

class AudioOutputs {
public:
    enum class Change {
        None,   // the output in use stays (or there is still none)
        Lost,   // the output in use went away and there is no other
        Moved,  // the output in use went away; the default one replaces it
        Back,   // there was none; now the default one is there
    };

    // The output chosen at start (an empty id: none).
    explicit AudioOutputs(OutputDevice initial = {}) : m_current(std::move(initial)) {}

    // The system's outputs and its default one (empty id: none).
    Change update(const std::vector<OutputDevice>& outputs, const std::string& defaultId);

    bool available() const { return !m_current.id.empty(); }
    const OutputDevice& current() const { return m_current; }
    // The status line for a change: the names of the outputs concerned.
    const std::string& message() const { return m_message; }

private:
    OutputDevice m_current;
    std::string m_message;
};

} // namespace recording
