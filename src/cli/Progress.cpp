/*
 * Draws the per-file progress for Progress: start records the file names, the audio length and the
 * start time, update turns frames done into percent, elapsed, time left and speed, finish prints
 * the closing line and clear wipes a drawn line. In Terminal mode each draw returns to the start
 * of the line with a carriage return and pads with spaces over the width of the previous line,
 * kept in m_width. Lines mode prints only finish's line, and Off prints nothing. When the label is
 * too long, its end is kept.
 */
#include "Progress.h"

#include <charconv>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

#include "NumberText.h"

namespace cli {
namespace {

// Falls back to 80 columns when out is not a terminal or reports fewer than 20.
std::size_t terminalWidth(std::FILE* out)
{
    struct winsize ws {};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20)
        return ws.ws_col;
    return 80;
}

// Characters as the terminal counts them (UTF-8 continuation bytes do not).
std::size_t columns(const std::string& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The tail of s that fits in width columns, marked with "..." when cut.
std::string fitted(const std::string& s, std::size_t width)
{
    // Example: width 10 and the 14-column "abcdefghijklmn" keep 7 characters from the end, giving
    // "...hijklmn", which is 3 + 7 = 10 columns.
    if (columns(s) <= width)
        return s;
    // Too narrow for dots plus text: only dots, as many as fit.
    if (width <= 3)
        return std::string(width, '.');
    std::size_t keep = width - 3, i = s.size();
    while (i > 0 && keep > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            --keep;
    }
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return "..." + s.substr(i);
}

} // namespace

std::string fixedText(double value, int decimals)
{
    return denoise::fixedDigits(value, decimals).value_or("-");
}

std::string clockText(double seconds)
{
    // Bounding the value at 1e9 keeps the cast to long long in range.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        return "--:--";
    // Rounds to the nearest second, so 3725.4 becomes 3725 and prints as "1:02:05".
    const long long s = static_cast<long long>(seconds + 0.5);
    const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, sec);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, sec);
    return buf;
}

std::string Progress::label() const { return m_input + " -> " + m_output; }

void Progress::start(const std::string& input, const std::string& output, double audioSeconds)
{
    m_input = input;
    m_output = output;
    m_audioSeconds = audioSeconds;
    m_start = std::chrono::steady_clock::now();
    m_drawn = false;
    if (m_mode == Mode::Terminal)
        update(0, 0);
}

void Progress::draw(const std::string& text)
{
    std::string line = "\r" + text;
    const std::size_t width = columns(text);
    // Spaces overwrite what is left of a longer previous line; the new width is remembered for the
    // next draw.
    if (width < m_width)
        line += std::string(m_width - width, ' ');
    m_width = width;
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

void Progress::update(std::int64_t done, std::int64_t total)
{
    if (m_mode != Mode::Terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A few redraws a second are enough for the eye.
    if (m_drawn && done < total && now - m_lastDraw < std::chrono::milliseconds(200))
        return;
    m_lastDraw = now;
    m_drawn = true;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Example: a quarter done after 10 s of a 60 s recording gives 30 s left and 60 * 0.25 / 10 =
    // 1.5x real time. At 0 done both are NaN and only percent and elapsed are shown.
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    const double remaining = part > 0 ? elapsed * (1 - part) / part : NAN;
    const double speed = elapsed > 0 && part > 0 ? m_audioSeconds * part / elapsed : NAN;
    std::string tail = "  " + fixedText(std::floor(part * 100), 0) + "%  " + clockText(elapsed) + " elapsed";
    if (std::isfinite(remaining) && std::isfinite(speed))
        tail += ", " + clockText(remaining) + " left, " + fixedText(speed, 1) + "x real time";
    // One column less than the terminal width, so the last column is left unused.
    const std::size_t width = terminalWidth(m_out) - 1;
    const std::size_t tailCols = columns(tail);
    // The label gets what the tail leaves, but never fewer than 10 columns.
    draw(fitted(label(), width > tailCols + 10 ? width - tailCols : 10) + tail);
}

void Progress::finish(double wallSeconds)
{
    if (m_mode == Mode::Off)
        return;
    const double speed = wallSeconds > 0 ? m_audioSeconds / wallSeconds : NAN;
    std::string text = label() + ": " + fixedText(m_audioSeconds, 2) + " s of audio in " +
                       fixedText(wallSeconds, 2) + " s, " + fixedText(speed, 1) + "x real time";
    // The closing line overwrites the progress line and ends it; resetting m_width stops the next
    // file's first draw from padding.
    if (m_mode == Mode::Terminal) {
        draw(text);
        std::fputs("\n", m_out);
        m_width = 0;
    } else {
        std::fputs((text + "\n").c_str(), m_out);
    }
    std::fflush(m_out);
    m_drawn = false;
}

void Progress::clear()
{
    // Only a line still on screen needs erasing.
    if (m_mode == Mode::Terminal && m_width > 0) {
        // Erase to the end of the line: also what the terminal echoed after
        // the line (a ^C).
        std::fputs("\r\033[K", m_out);
        std::fflush(m_out);
        m_width = 0;
    }
    m_drawn = false;
}

} // namespace cli
