#pragma once
// What the user sees while files are de-noised: on a terminal one line per
// file that updates itself (percent, elapsed, remaining, x real time); on
// anything else one line per finished file; nothing with -q. Numbers never
// depend on the locale.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Seconds as m:ss or h:mm:ss; "--:--" when unknown.
std::string clockText(double seconds);
// value with the given decimals, '.' as the point; "-" when not finite.
std::string fixedText(double value, int decimals);

class Progress {
public:
    enum class Mode { Off, Terminal, Lines };
    Progress(Mode mode, std::FILE* out) : m_mode(mode), m_out(out) {}

    void start(const std::string& input, const std::string& output, double audioSeconds);
    // Frames done of the total, from the de-noising core.
    void update(std::int64_t done, std::int64_t total);
    // The file is written: the closing line.
    void finish(double wallSeconds);
    // Wipes an updating line before a message goes to the same stream.
    void clear();

private:
    std::string label() const;
    void draw(const std::string& text);

    Mode m_mode;
    std::FILE* m_out;
    std::string m_input, m_output;
    double m_audioSeconds = 0;
    std::chrono::steady_clock::time_point m_start, m_lastDraw;
    bool m_drawn = false;
    std::size_t m_width = 0;  // of the line on screen
};

} // namespace cli
