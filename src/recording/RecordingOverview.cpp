/*
 * Builds a per-channel min/max pyramid from streamed samples, maps picture columns to frame spans,
 * and paints lanes of envelopes into an ARGB picture. Summary::append fills level-0 buckets and
 * must be followed by finish(), which flushes the partial bucket and builds each coarser level by
 * pairing; bucketRange then answers a span by walking up those levels. Viewport passes every
 * change through clamp(), which keeps its scale and first frame within limits. computeEnvelope
 * asks the viewport for each column's frames and takes them from raw samples or from the summary.
 * renderOverview layers the selection, grid lines, input and output envelopes and the cursor, and
 * timeTicks picks a round step for time labels.
 */
#include "RecordingOverview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace recording {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Returns the largest float not above d: when rounding to nearest went up, it steps one float
// toward minus infinity, so a stored minimum never rises. For d = 0.1 the nearest float lies just
// above 0.1, so the next lower float is returned.
float floatDown(double d)
{
    float f = static_cast<float>(d);
    if (static_cast<double>(f) > d) f = std::nextafter(f, -kInf);
    return f;
}

// Mirrors floatDown: returns the smallest float not below d, so a stored maximum never shrinks.
float floatUp(double d)
{
    float f = static_cast<float>(d);
    if (static_cast<double>(f) < d) f = std::nextafter(f, kInf);
    return f;
}

// A frame position as an index within [0, frames]; NaN gives 0.
std::int64_t toFrame(double v, std::int64_t frames)
{
    // Written as !(v > 0) so that NaN lands here too, instead of reaching the cast below.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(frames)) return frames;
    // v is positive and below frames here, so truncation floors it: 12.9 gives frame 12.
    return static_cast<std::int64_t>(v);
}

// A pixel row within [lo, hi]; NaN gives the middle.
int toRow(double y, int lo, int hi)
{
    if (std::isnan(y)) return (lo + hi) / 2;
    if (y <= lo) return lo;
    if (y >= hi) return hi;
    // y lies strictly between lo and hi here, so the rounded row stays in range.
    return static_cast<int>(std::lround(y));
}

} // namespace

// ---- Summary ------------------------------------------------------------

void Summary::clear()
{
    // Keeps one empty level 0 so append and finish can push into m_lo[0] without checks; all
    // coarser levels are dropped.
    m_lo.assign(1, {});
    m_hi.assign(1, {});
    m_frames = 0;
    m_pending = 0;
}

void Summary::append(const double* samples, std::int64_t count)
{
    // A default-constructed Summary has no levels, so append works without a prior clear().
    if (m_lo.empty()) clear();
    for (std::int64_t i = 0; i < count; ++i) {
        const double v = samples[i];
        // The first sample of each bucket resets the pending extremes to infinities, so the
        // comparisons below take it.
        if (m_pending == 0) {
            m_pendingLo = std::numeric_limits<double>::infinity();
            m_pendingHi = -std::numeric_limits<double>::infinity();
        }
        if (v < m_pendingLo) m_pendingLo = v;  // NaN compares false: skipped
        if (v > m_pendingHi) m_pendingHi = v;
        // The bucket is stored after exactly kBucketFrames samples, rounded outwards; a bucket of
        // only NaNs stores +inf as lo and -inf as hi, so it reads as empty.
        if (++m_pending == kBucketFrames) {
            m_lo[0].push_back(floatDown(m_pendingLo));
            m_hi[0].push_back(floatUp(m_pendingHi));
            m_pending = 0;
        }
    }
    // Counts every sample, including those still pending in an unfinished bucket.
    m_frames += count;
}

void Summary::finish()
{
    if (m_lo.empty()) clear();
    // Flushes a trailing partial bucket: 130 frames give buckets of 64, 64 and 2.
    if (m_pending > 0) {
        m_lo[0].push_back(floatDown(m_pendingLo));
        m_hi[0].push_back(floatUp(m_pendingHi));
        m_pending = 0;
    }
    // Drops levels built by an earlier finish(), so calling it again after more appends rebuilds
    // them from level 0.
    m_lo.resize(1);
    m_hi.resize(1);
    // Halves until one bucket remains, which holds the whole channel's min and max. An odd count
    // pairs the last bucket with itself: 5 buckets give 3, then 2, then 1.
    while (m_lo.back().size() > 1) {
        const auto& lo = m_lo.back();
        const auto& hi = m_hi.back();
        const size_t n = (lo.size() + 1) / 2;
        std::vector<float> lo2(n), hi2(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t a = 2 * i, b = std::min(a + 1, lo.size() - 1);
            lo2[i] = std::min(lo[a], lo[b]);
            hi2[i] = std::max(hi[a], hi[b]);
        }
        m_lo.push_back(std::move(lo2));
        m_hi.push_back(std::move(hi2));
    }
}

bool Summary::bucketRange(std::int64_t first, std::int64_t last, float& lo, float& hi) const
{
    // Every false return leaves lo above hi, which callers read as an empty column.
    lo = kInf;
    hi = -kInf;
    if (m_lo.empty()) return false;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(m_lo[0].size()));
    if (first >= last) return false;
    // Up the levels, taking the odd bucket at either end of the range.
    for (size_t level = 0; first < last && level < m_lo.size(); ++level) {
        const auto& l = m_lo[level];
        const auto& h = m_hi[level];
        if (first & 1) {
            lo = std::min(lo, l[first]);
            hi = std::max(hi, h[first]);
            ++first;
        }
        if (last & 1) {
            --last;
            lo = std::min(lo, l[last]);
            hi = std::max(hi, h[last]);
        }
        first >>= 1;
        last >>= 1;
    }
    return true;
}

double Summary::peak() const
{
    // Relies on finish() having run, so that the last level holds one bucket spanning the whole
    // channel.
    if (m_lo.empty() || m_lo.back().empty()) return 0.0;
    const double a = std::fabs(static_cast<double>(m_lo.back()[0]));
    const double b = std::fabs(static_cast<double>(m_hi.back()[0]));
    const double p = std::max(a, b);
    // A channel of only NaNs leaves infinities here, which are reported as 0.
    return std::isfinite(p) ? p : 0.0;
}

// ---- Viewport -----------------------------------------------------------

void Viewport::reset(std::int64_t frames, int width)
{
    // Clamps a negative frame count and a width below 1, so the divisions by m_width stay defined.
    m_frames = std::max<std::int64_t>(frames, 0);
    m_width = std::max(width, 1);
    showAll();
}

void Viewport::setWidth(int width)
{
    // Measured before the width changes: a view that showed everything keeps showing everything at
    // the new width; otherwise the first frame and the scale are kept and only clamped.
    const bool all = m_first <= 0.0 && m_fpp * m_width >= static_cast<double>(m_frames);
    m_width = std::max(width, 1);
    if (all)
        showAll();
    else
        clamp();
}

void Viewport::showAll()
{
    m_first = 0.0;
    // At least one frame is spread across the columns, so an empty recording still gets a positive
    // scale: 1000 frames over 500 columns give 2 frames per pixel.
    m_fpp = static_cast<double>(std::max<std::int64_t>(m_frames, 1)) / m_width;
    clamp();
}

void Viewport::clamp()
{
    // The scale is limited first, because the latest allowed first frame depends on how many
    // frames the columns span. maxFpp fits the whole recording but is never below
    // kMinFramesPerPixel, so the two bounds never cross.
    const double maxFpp = std::max(static_cast<double>(std::max<std::int64_t>(m_frames, 1)) / m_width,
                                   kMinFramesPerPixel);
    if (!(m_fpp >= kMinFramesPerPixel)) m_fpp = kMinFramesPerPixel;  // also NaN
    if (m_fpp > maxFpp) m_fpp = maxFpp;
    // When the recording fits in fewer columns than the width, maxFirst is 0, so the recording
    // starts at column 0.
    const double maxFirst = std::max(0.0, static_cast<double>(m_frames) - m_fpp * m_width);
    if (!(m_first >= 0.0)) m_first = 0.0;
    if (m_first > maxFirst) m_first = maxFirst;
}

void Viewport::zoom(double factor, double anchorX)
{
    if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(anchorX)) return;
    // The anchor frame is fixed before rescaling, then first is solved from it. With first 0 and 4
    // frames per pixel, zooming by 2 at column 100 gives anchor 400 and scale 2, so first becomes
    // 400 - 200 = 200.
    const double anchorFrame = m_first + anchorX * m_fpp;
    m_fpp /= factor;
    clamp();
    m_first = anchorFrame - anchorX * m_fpp;
    // Near either end of the recording, this clamp can move first away from the anchor.
    clamp();
}

void Viewport::scrollPixels(double dx)
{
    if (!std::isfinite(dx)) return;
    // A positive dx moves the view toward later frames by dx times the scale.
    m_first += dx * m_fpp;
    clamp();
}

void Viewport::setFirstFrame(double first)
{
    m_first = first;
    clamp();
}

void Viewport::showFrames(double begin, double end)
{
    if (!(end > begin)) return;
    // The scale is set and clamped before first, so that first is checked against the final span.
    m_fpp = (end - begin) / m_width;
    clamp();
    m_first = begin;
    clamp();
}

void Viewport::columnFrames(int x, std::int64_t& begin, std::int64_t& end) const
{
    // Column x covers [a, b) in fractional frames. From one bucket per column on, both ends are
    // floored to bucket borders, so neighbouring columns share borders: at 100 frames per pixel,
    // column 1 spans 100 to 200 and gives frames 64 to 192. Below that, the ends are truncated and
    // at least one frame is kept inside the recording, so zoomed-in columns repeat a sample
    // instead of going blank.
    const double a = m_first + x * m_fpp;
    const double b = m_first + (x + 1) * m_fpp;
    constexpr double B = Summary::kBucketFrames;
    if (m_fpp >= B) {
        begin = toFrame(std::floor(a / B) * B, m_frames);
        end = toFrame(std::floor(b / B) * B, m_frames);
    } else {
        begin = toFrame(a, m_frames);
        end = std::max(toFrame(b, m_frames), std::min(begin + 1, m_frames));
    }
}

std::int64_t Viewport::frameAt(double x) const
{
    return toFrame(m_first + x * m_fpp, m_frames);
}

// ---- Envelope and picture ---------------------------------------------

void computeEnvelope(const Summary& summary, ChannelSamples samples, const Viewport& view, Envelope& out)
{
    const int w = view.width();
    // lo starts above hi, so any column skipped below reads as beyond the recording.
    out.lo.assign(w, 1.0f);
    out.hi.assign(w, 0.0f);
    constexpr std::int64_t B = Summary::kBucketFrames;
    for (int x = 0; x < w; ++x) {
        std::int64_t begin, end;
        view.columnFrames(x, begin, end);
        // Limits the column to the frames the summary has seen, which may be fewer than the
        // viewport's count.
        end = std::min(end, summary.frames());
        if (begin >= end) continue;
        // Raw samples are scanned when the column is shorter than a bucket or starts off a bucket
        // border, where whole buckets would cover extra frames. Otherwise end lies on a bucket
        // border, unless it is clipped at the recording's end, where the last bucket is partial,
        // so rounding up adds no frames.
        if (samples.present() && (end - begin < B || begin % B != 0)) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (std::int64_t i = begin; i < end; ++i) {
                lo = std::min(lo, samples[i]);
                hi = std::max(hi, samples[i]);
            }
            out.lo[x] = floatDown(lo);
            out.hi[x] = floatUp(hi);
        } else {
            summary.bucketRange(begin / B, (end + B - 1) / B, out.lo[x], out.hi[x]);
        }
    }
}

void Picture::resize(int w, int h, std::uint32_t fill)
{
    width = std::max(w, 0);
    height = std::max(h, 0);
    // Every pixel is refilled, not only the new ones.
    pixels.assign(static_cast<size_t>(width) * height, fill);
}

namespace {

void drawColumn(Picture& p, int x, int y0, int y1, std::uint32_t colour)
{
    // Fills rows y0 to y1 inclusive, in either order; x and both rows must lie inside the picture.
    if (y0 > y1) std::swap(y0, y1);
    std::uint32_t* px = p.pixels.data() + x;
    for (int y = y0; y <= y1; ++y) px[static_cast<size_t>(y) * p.width] = colour;
}

void drawEnvelope(Picture& p, const Envelope& e, bool connect, int top, int bottom, double scale,
                  std::uint32_t colour)
{
    // A value maps to row mid - value * scale, so positive values go upward; with lane rows 0 to
    // 98 and full scale 32768, the value 32768 lands on row 0.
    const double mid = 0.5 * (top + bottom);
    for (int x = 0; x < p.width; ++x) {
        float lo = e.lo[x], hi = e.hi[x];
        if (lo > hi) continue;
        // Zoomed in past one sample a column: join each sample to the next.
        if (connect && x + 1 < p.width && e.lo[x + 1] <= e.hi[x + 1]) {
            lo = std::min(lo, e.lo[x + 1]);
            hi = std::max(hi, e.hi[x + 1]);
        }
        // hi gives the upper row and lo the lower one.
        drawColumn(p, x, toRow(mid - hi * scale, top, bottom), toRow(mid - lo * scale, top, bottom), colour);
    }
}

} // namespace

void renderOverview(const OverviewLayers& layers, const Viewport& view, int height, Picture& out)
{
    out.resize(view.width(), height, kWhite);
    const int lanes = static_cast<int>(layers.input.size());
    // Lanes follow the input summaries; the output and sample lists may be shorter.
    if (lanes == 0 || out.width == 0 || out.height == 0) return;

    // Selection and cursor columns.
    if (layers.selectionEnd > layers.selectionBegin) {
        // Shades every column touched by the selection: the start is floored and the end ceiled,
        // both clipped to the picture.
        const double x0 = std::max(0.0, std::floor(view.xOf(static_cast<double>(layers.selectionBegin))));
        const double x1 = std::min<double>(out.width, std::ceil(view.xOf(static_cast<double>(layers.selectionEnd))));
        for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) drawColumn(out, x, 0, height - 1, kSelectionColour);
    }

    Envelope e;
    // Below one frame per pixel a sample spans several columns, so each column is joined to its
    // neighbour.
    const bool connect = view.framesPerPixel() < 1.0;
    const double fullScale = layers.fullScale > 0.0 && std::isfinite(layers.fullScale) ? layers.fullScale : 32768.0;
    for (int c = 0; c < lanes; ++c) {
        // With height 200 and 2 lanes, lane 0 draws rows 0 to 98 with its separator on row 99;
        // lane 1 draws rows 100 to 198 and has no separator.
        const int top = c * height / lanes;
        const int bottom = (c + 1) * height / lanes - 2;
        // Lanes get no rows when the picture is too short for the lane count, and are skipped.
        if (bottom <= top) continue;
        // Maps fullScale to half the lane height, so plus and minus fullScale reach the lane's top
        // and bottom.
        const double scale = 0.5 * (bottom - top) / fullScale;
        const int zero = toRow(0.5 * (top + bottom), top, bottom);
        for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(zero) * out.width + x] = kGridColour;
        if (c + 1 < lanes)
            for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(bottom + 1) * out.width + x] = kGridColour;
        computeEnvelope(*layers.input[c], c < static_cast<int>(layers.inputSamples.size()) ? layers.inputSamples[c] : ChannelSamples(),
                        view, e);
        drawEnvelope(out, e, connect, top, bottom, scale, kInputColour);
        // The output is drawn after the input, so it lies over it.
        if (c < static_cast<int>(layers.output.size()) && layers.output[c] != nullptr) {
            computeEnvelope(*layers.output[c],
                            c < static_cast<int>(layers.outputSamples.size()) ? layers.outputSamples[c] : ChannelSamples(), view, e);
            drawEnvelope(out, e, connect, top, bottom, scale, kOutputColour);
        }
    }
    if (layers.cursor >= 0) {
        const double x = std::floor(view.xOf(static_cast<double>(layers.cursor)));
        // The cursor is drawn last, on top of everything, and only when its column lies inside the
        // picture.
        if (x >= 0.0 && x < out.width) drawColumn(out, static_cast<int>(x), 0, height - 1, kCursorColour);
    }
}

std::string formatTime(double seconds)
{
    std::int64_t ms = 0;
    // Huge values are capped before the multiplication, so llround cannot overflow. 3725.5 s gives
    // 3725500 ms, printed as 1:02:05.500.
    if (seconds > 0.0) ms = seconds < 9.0e15 ? std::llround(seconds * 1000.0) : static_cast<std::int64_t>(9.0e18);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

std::vector<TimeTick> timeTicks(const Viewport& view, int sampleRate, double minSpacing)
{
    std::vector<TimeTick> ticks;
    if (sampleRate <= 0 || !(minSpacing > 0.0)) return ticks;
    static const double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                                    60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000, 86400};
    // The step is the first table entry whose width in columns reaches minSpacing, else the
    // largest. At 480 frames per pixel and 48000 Hz a pixel is 0.01 s; with minSpacing 80, 0.5 s
    // spans 50 columns and 1 s spans 100, so 1 s is chosen.
    const double secondsPerPixel = view.framesPerPixel() / sampleRate;
    double step = kSteps[std::size(kSteps) - 1];
    for (double s : kSteps)
        if (s / secondsPerPixel >= minSpacing) {
            step = s;
            break;
        }
    const double firstSecond = view.firstFrame() / sampleRate;
    // Whole milliseconds count the steps, so labels never drift.
    const std::int64_t stepMs = std::llround(step * 1000.0);
    // The first tick is the first multiple of the step at or after the view's first frame.
    std::int64_t ms = static_cast<std::int64_t>(std::ceil(firstSecond * 1000.0 / stepMs)) * stepMs;
    // The counter caps the ticks at the width plus two, even when steps are narrower than a
    // column.
    for (int guard = 0; guard < view.width() + 2; ++guard, ms += stepMs) {
        const double x = view.xOf(ms / 1000.0 * sampleRate);
        if (x >= view.width()) break;
        ticks.push_back({x, formatTime(ms / 1000.0)});
    }
    return ticks;
}

} // namespace recording
