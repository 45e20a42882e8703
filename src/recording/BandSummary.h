#pragma once
// What the spectrogram lane draws a zoomed-out column from: a summary of a
// whole channel, made once while the samples pass anyway (opening a
// recording, a run writing its output, a preview's stretch), so that a
// column wider than a bucket reads no samples.
//
// The channel is cut into buckets of hop() frames. Bucket b stands for one
// Hann window of fftSize() = 2 hop() frames centred on the bucket's middle,
// frames [b hop - hop/2, b hop + 3 hop/2), silence outside the channel: the
// window the lane's own transform takes at that place, so that the two
// paths agree where they meet. Its power is kept on a logarithmic grid of
// about kBandsPerOctave bands per octave from minHz() to half the rate, band
// for band as the lane's rows take it from the bins: the strongest bin in
// the band, or the power interpolated at its centre where the band is
// narrower than a bin. A value is one byte: the level against full scale in
// steps of kStepDb from kLowestDb (0: silence).
//
// The mean over groups of kFanOut^k buckets is kept as well (from the exact
// powers, so errors never add up), and the mean over any range of buckets
// reads at most 2 (kFanOut - 1) groups per level: a column's cost grows
// with the logarithm of the recording's length.
//
// Size: bands() x (1 + 1 / (kFanOut - 1)) bytes per hop; at 44.1 kHz (a hop
// of 2048 frames, 162 bands) 13.4 MB per channel and hour.
//
// Threads: built by one thread; a finished summary is read by any number.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TimeFrequencyLane.h"

namespace recording {

class BandSummary {
public:
    static constexpr int kBandsPerOctave = 16;
    static constexpr int kFanOut = 16;
    static constexpr double kStepDb = 0.625;
    static constexpr double kLowestDb = -150.0;

    // Starts an empty summary of a channel at sampleRate; a sine of
    // amplitude fullScale shows at 0 dB. False for an unusable rate.
    bool reset(int sampleRate, double fullScale = 32768.0);
    // The channel's samples in order, in pieces of any size.
    void append(const double* samples, std::int64_t count);
    // Takes the windows of the last buckets (silence beyond the end).
    void finish();
    // Buckets [firstBucket, lastBucket) of a channel of frames frames, read
    // through read (after reset()): a preview's stretch. False with an error
    // when the reader fails or cancel is set ("cancelled").
    bool build(const SampleReader& read, std::int64_t frames, std::int64_t firstBucket, std::int64_t lastBucket,
               const std::atomic<bool>* cancel, std::string& error);

    int sampleRate() const { return m_rate; }
    int hop() const { return m_hop; }
    int fftSize() const { return 2 * m_hop; }
    int bands() const { return m_bands; }
    double minHz() const { return m_grid.minHz; }
    // The grid as a lane request: band y is row y of a lane bands() high.
    const SpectrogramRequest& grid() const { return m_grid; }
    std::int64_t frames() const { return m_frames; }
    // The buckets held: [firstBucket(), firstBucket() + buckets()).
    std::int64_t firstBucket() const { return m_firstBucket; }
    std::int64_t buckets() const { return static_cast<std::int64_t>(m_codes.size()) / std::max(m_bands, 1); }
    bool empty() const { return m_codes.empty(); }
    std::size_t bytes() const;

    // Adds each band's power (against full scale, squared) summed over the
    // held buckets within [first, last) to sum (bands() values); returns how
    // many buckets that was.
    std::int64_t addPower(std::int64_t first, std::int64_t last, double* sum) const;

    // Buckets a channel of frames frames takes at a hop.
    static std::int64_t bucketsFor(std::int64_t frames, int hop);
    // Bytes a finished summary of a channel of frames frames holds.
    static double bytesFor(std::int64_t frames, int sampleRate);
    static std::uint8_t codeOf(double power);
    static double powerOf(std::uint8_t code);

private:
    void addWindow(const double* samples);
    void carry(std::size_t level, const double* sums);

    int m_rate = 0, m_hop = 0, m_bands = 0;
    double m_norm = 0.0;
    SpectrogramRequest m_grid;
    std::vector<BinsOfRow> m_rows;
    std::vector<double> m_window, m_power, m_exact;
    std::shared_ptr<RealFft> m_fft;

    std::int64_t m_frames = 0, m_firstBucket = 0;
    std::vector<std::uint8_t> m_codes;                // [bucket][band]
    std::vector<std::vector<std::uint8_t>> m_groups;  // [level - 1][group][band]
    std::vector<std::vector<double>> m_sums;          // per level, the group being filled
    std::vector<int> m_filled;                        // its members so far

    // Samples from frame m_bufStart on, not yet all consumed.
    std::vector<double> m_buf;
    std::int64_t m_bufStart = 0;
};

} // namespace recording
