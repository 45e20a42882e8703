#pragma once
// Where the user is: the cursor and the selection as h:mm:ss.mmm and as
// sample numbers; the status line, whose text goes when what it describes
// has passed; the recently opened files.
//
// Threads: plain values; the window's thread.
#include <cstdint>
#include <string>
#include <vector>

namespace recording {

// "h:mm:ss.mmm" of frame at sampleRate: rounded to the nearest millisecond
// (halves up), exact for any length. Every frame time the window shows goes
// through here, so a selection reads the same in each place. A negative
// frame or rate reads as 0.
std::string clockText(std::int64_t frame, int sampleRate);

// "Cursor 0:00:01.500 (12000)   Selection 0:00:01.000 – 0:00:02.000
// (8000 – 16000), length 0:00:01.000 (8000)"; the selection is [begin, end)
// and "No selection" when empty.
std::string readoutText(std::int64_t cursor, std::int64_t selectionBegin, std::int64_t selectionEnd, int sampleRate);

// What a status text is about, and what makes it stale.
enum class StatusTopic { Device, File, Run, Save, Playback };
enum class StatusEvent { Opened, RunStarted, PlayStarted };

class StatusLine {
public:
    // A note on the audio device is also kept apart: it returns when a
    // later text goes, as long as no other device note replaces it.
    void show(StatusTopic topic, std::string text);
    // Ends the text when the event makes it stale: opening a recording or
    // starting a run leaves only the device note; starting playback ends
    // notes on saving, opening and playback.
    void on(StatusEvent event);
    const std::string& text() const { return m_text; }
    StatusTopic topic() const { return m_topic; }

private:
    StatusTopic m_topic = StatusTopic::Device;
    std::string m_text, m_deviceNote;
};

inline constexpr std::size_t kMaxRecent = 8;

// The list with path first, without duplicates or empty names, at most max.
std::vector<std::string> rememberRecent(const std::vector<std::string>& recent, const std::string& path,
                                        std::size_t max = kMaxRecent);

} // namespace recording
