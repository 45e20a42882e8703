/*
 * Turns frame numbers into the h:mm:ss.mmm text the window shows, and builds the readout line of
 * cursor and selection from it. StatusLine keeps one current text with its topic, plus the last
 * device note as a fallback that on() brings back when an event makes the current text stale.
 * rememberRecent rebuilds the recent-files list rather than editing it in place.
 */
#include "Readout.h"

#include <algorithm>
#include <cstdio>

namespace recording {

std::string clockText(std::int64_t frame, int sampleRate)
{
    std::int64_t ms = 0;
    if (frame > 0 && sampleRate > 0) {
        // Split so that frame * 1000 cannot overflow; beyond 9e15 s (far
        // beyond any file) the text stays at 9e15 s.
        constexpr std::int64_t kMaxSeconds = 9'000'000'000'000'000;
        // Only the remainder within one second is scaled by 1000, and it is below sampleRate, so
        // rest * 2000 stays small while seconds * 1000 is bounded by the cap.
        const std::int64_t seconds = frame / sampleRate;
        // (rest * 2000 + rate) / (2 * rate) is rest * 1000 / rate rounded,
        // in integers: no doubt at an exact half.
        const std::int64_t rest = frame % sampleRate, rate = sampleRate;
        // Worked example: frame 1 at 2000 Hz gives seconds 0 and rest 1, so (2000 + 2000) / 4000 =
        // 1 ms, and the exact half 0.5 ms rounds up. Frame 12000 at 8000 Hz gives 1 s and rest
        // 4000, so (8000000 + 8000) / 16000 = 500 ms.
        ms = seconds >= kMaxSeconds ? kMaxSeconds * 1000 : seconds * 1000 + (rest * 2000 + rate) / (2 * rate);
    }
    char text[48];
    // ms is never negative here, so every field is non-negative; hours are not wrapped, while
    // minutes and seconds are taken modulo 60.
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

std::string readoutText(std::int64_t cursor, std::int64_t selectionBegin, std::int64_t selectionEnd, int sampleRate)
{
    std::string text = "Cursor " + clockText(cursor, sampleRate) + " (" + std::to_string(cursor) + ")   ";
    // A reversed selection, with end before begin, also reads as no selection.
    if (selectionEnd <= selectionBegin) return text + "No selection";
    const std::int64_t length = selectionEnd - selectionBegin;
    return text + "Selection " + clockText(selectionBegin, sampleRate) + " – " + clockText(selectionEnd, sampleRate) +
           " (" + std::to_string(selectionBegin) + " – " + std::to_string(selectionEnd) + "), length " +
           clockText(length, sampleRate) + " (" + std::to_string(length) + ")";
}

void StatusLine::show(StatusTopic topic, std::string text)
{
    // Only a device text is saved as the fallback; texts on other topics leave the saved device
    // note untouched, so on() can still return to it.
    if (topic == StatusTopic::Device) m_deviceNote = text;
    m_topic = topic;
    m_text = std::move(text);
}

void StatusLine::on(StatusEvent event)
{
    bool stale = false;
    switch (event) {
    case StatusEvent::Opened:
    // A device note that is showing stays when a recording opens or a run starts; any other topic
    // is replaced.
    case StatusEvent::RunStarted: stale = m_topic != StatusTopic::Device; break;
    case StatusEvent::PlayStarted:
        stale = m_topic == StatusTopic::Save || m_topic == StatusTopic::File || m_topic == StatusTopic::Playback;
        break;
    }
    if (stale) {
        m_topic = StatusTopic::Device;
        // The fallback may be empty when no device note was ever shown.
        m_text = m_deviceNote;
    }
}

std::vector<std::string> rememberRecent(const std::vector<std::string>& recent, const std::string& path,
                                        std::size_t max)
{
    std::vector<std::string> out;
    // An empty path adds nothing, so passing "" only cleans the list: duplicates and empty names
    // go, and the length is capped.
    if (!path.empty()) out.push_back(path);
    for (const std::string& p : recent)
        if (out.size() < max && !p.empty() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    // Only max == 0 with a non-empty path can leave out longer than max here.
    if (out.size() > max) out.resize(max);
    return out;
}

} // namespace recording
