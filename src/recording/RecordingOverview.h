#pragma once
// The recording window's overview: a min/max summary of every channel at
// several resolutions, the viewport (which frames each pixel column shows),
// the per-column envelope and the picture of the lanes.
//
// The summary keeps, per channel, the min and max of every bucket of
// kBucketFrames frames (level 0) and of every pair of buckets of the level
// below (levels 1, 2, ...). The envelope of a column that spans many buckets
// is then a range query over at most two buckets per level, so drawing a
// whole two-hour recording costs a few thousand operations per column at
// most, whatever the zoom. Columns narrower than a bucket read the samples.
//
// Values are kept as floats rounded outwards (min down, max up), so the
// envelope never lies inside the samples; for 16- and 24-bit sources and
// float files the floats are exact.
//
// Threads: plain values and functions; an object is used by one thread at
// a time (the window's), a const one by any number.
#include <cstdint>
#include <string>
#include <vector>

#include "Samples.h"

namespace recording {

class Summary {
public:
    static constexpr int kBucketFrames = 64;

    void clear();
    // Samples of one channel, in order, in as many pieces as convenient.
    void append(const double* samples, std::int64_t count);
    // Completes the last bucket and builds the coarser levels.
    void finish();

    std::int64_t frames() const { return m_frames; }
    bool empty() const { return m_frames == 0; }
    // Min and max over level-0 buckets [first, last); false for an empty range.
    bool bucketRange(std::int64_t first, std::int64_t last, float& lo, float& hi) const;
    // Largest magnitude of the whole channel (0 when empty).
    double peak() const;

private:
    std::vector<std::vector<float>> m_lo, m_hi;  // [level][bucket]
    std::int64_t m_frames = 0;
    double m_pendingLo = 0.0, m_pendingHi = 0.0;
    int m_pending = 0;  // frames in the bucket being filled
};

// Which frames the columns of a picture show: column x starts at frame
// first + x * framesPerPixel. Zooming stops at kMinFramesPerPixel (a sample
// spans 16 columns) and at the whole recording.
class Viewport {
public:
    static constexpr double kMinFramesPerPixel = 1.0 / 16.0;

    // A recording of frames frames in width columns, all of it shown.
    void reset(std::int64_t frames, int width);
    void setWidth(int width);
    void showAll();
    // factor > 1 zooms in; the frame under column anchorX stays there.
    void zoom(double factor, double anchorX);
    void scrollPixels(double dx);
    void setFirstFrame(double first);
    // Makes [begin, end) fill the columns.
    void showFrames(double begin, double end);

    std::int64_t frames() const { return m_frames; }
    int width() const { return m_width; }
    double firstFrame() const { return m_first; }
    double framesPerPixel() const { return m_fpp; }
    double visibleFrames() const { return m_fpp * m_width; }
    // The frames column x stands for, [begin, end); begin == end beyond the
    // recording. Once a column spans a bucket or more, its borders fall on
    // bucket borders, so the summary answers it exactly.
    void columnFrames(int x, std::int64_t& begin, std::int64_t& end) const;
    // The frame under a column position, within [0, frames].
    std::int64_t frameAt(double x) const;
    // The column position of a frame (may lie outside the picture).
    double xOf(double frame) const { return (frame - m_first) / m_fpp; }

private:
    void clamp();
    std::int64_t m_frames = 0;
    int m_width = 1;
    double m_first = 0.0;
    double m_fpp = 1.0;
};

// Min and max per column; a column beyond the recording has lo > hi.
struct Envelope {
    std::vector<float> lo, hi;
};

// The envelope of one channel: from the summary, or from the samples
// (length summary.frames()) where a column is narrower than a bucket.
void computeEnvelope(const Summary& summary, ChannelSamples samples, const Viewport& view, Envelope& out);

// A picture in 0xAARRGGBB pixels, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    void resize(int w, int h, std::uint32_t fill);
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kInputColour = 0xFF0000FF;   // blue, as the main window's input curve
constexpr std::uint32_t kOutputColour = 0xFFFF0000;  // red, as its output curve
constexpr std::uint32_t kGridColour = 0xFFC8C8C8;
constexpr std::uint32_t kSelectionColour = 0xFFFFF2B0;
constexpr std::uint32_t kCursorColour = 0xFF00A000;

// One lane per channel: input envelope in blue, output (when given) over it
// in red, a zero line, the selection shaded and the play cursor as a line.
struct OverviewLayers {
    std::vector<const Summary*> input, output;         // per channel; output may be empty
    std::vector<ChannelSamples> inputSamples, outputSamples;
    double fullScale = 32768.0;                        // the value at a lane's edge
    std::int64_t selectionBegin = 0, selectionEnd = 0; // empty: none
    std::int64_t cursor = -1;                          // <0: none
};
void renderOverview(const OverviewLayers& layers, const Viewport& view, int height, Picture& out);

// "h:mm:ss.mmm" of a time in seconds (negative and non-finite give 0).
std::string formatTime(double seconds);

struct TimeTick {
    double x;           // column position
    std::string label;  // formatTime of the tick's time
};
// Ticks at a round step, at least minSpacing columns apart.
std::vector<TimeTick> timeTicks(const Viewport& view, int sampleRate, double minSpacing);

} // namespace recording
