#pragma once
// The spectrogram lane (class Spectrogram; the file is named for the kind of
// picture): one short-time spectrum per pixel column, on a
// logarithmic frequency axis in Hz, computed with FFTW 3 on a worker.
//
// Zoomed in (a column narrower than the summary's hop), a column's
// spectrum is the transform of the window around the column's centre.
// Zoomed out, it is the mean of the lane's summary (BandSummary.h) over the
// column, and no sample is read. Without a summary a zoomed-out column
// reads at most kMaxWindowsPerColumn windows spread over it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace recording {

class BandSummary;
class RealFft;

// Mono samples [first, first + count) into out; the caller has clamped the
// range to the recording. Called from the worker.
using SampleReader = std::function<bool(std::int64_t first, int count, double* out, std::string& error)>;

struct SpectrogramRequest {
    double firstFrame = 0.0;      // the view: column x starts at firstFrame + x * framesPerPixel
    double framesPerPixel = 1.0;
    int width = 0, height = 0;
    int sampleRate = 44100;
    double minHz = 20.0;          // the bottom row's lower edge
    double maxHz = 0.0;           // the top row's upper edge; 0: half the sample rate
    double fullScale = 32768.0;   // a sine of this amplitude shows at 0 dB
    int fftSize = 0;              // 0: spectrogramFftSize(sampleRate)
};

constexpr int kMaxWindowsPerColumn = 4;

// A power of two near 90 ms of samples, from 256 to 16384.
int spectrogramFftSize(int sampleRate);

// The top edge when maxHz is 0, and the frequency at row position y (0 at
// the top edge, height at the bottom edge), and back.
double spectrogramTopHz(const SpectrogramRequest& request);
double rowFrequency(const SpectrogramRequest& request, double y);
double rowOfFrequency(const SpectrogramRequest& request, double hz);

// Per row of a request, the bins of an fftSize-point spectrum its power
// comes from: the strongest of bins [k0, k1], or where the row is narrower
// than a bin, the power interpolated at the fractional bin at.
struct BinsOfRow {
    int k0, k1;
    double at;
};
std::vector<BinsOfRow> binsOfRows(const SpectrogramRequest& request, int fftSize);
double rowPower(const BinsOfRow& row, const double* power, int fftSize);

// Where zoomed-out columns come from: the lane's summary, and over the
// buckets it holds a second one in its place (a preview's stretch).
struct LaneBands {
    const BandSummary* base = nullptr;  // null: silence (the removed part before any run)
    const BandSummary* grid = nullptr;  // sets the bands: base, or any summary of the recording; null: none
    std::shared_ptr<const BandSummary> patch;
};

// Level per pixel in dB against full scale, rows top to bottom; columns
// beyond the recording are -infinity. With bands whose grid suits the
// request, columns of a hop or more come from them and read no samples.
// False with an error when the request is unusable, the reader fails, or
// cancel is set ("cancelled").
bool computeSpectrogram(const SampleReader& read, std::int64_t frames, const SpectrogramRequest& request,
                        const std::atomic<bool>* cancel, std::vector<float>& db, std::string& error,
                        const LaneBands* bands = nullptr);

// dB values to 0xAARRGGBB pixels: floorDb and below black, topDb and above
// the brightest colour.
void paintSpectrogram(const std::vector<float>& db, double floorDb, double topDb, std::vector<std::uint32_t>& pixels);

// The heat scale shared by the spectrogram and the coefficient picture:
// 0 ... 1 to black, blue, red, yellow, white.
std::uint32_t heatColour(double t);

struct FrequencyTick {
    double y;           // row position
    std::string label;  // "50", "1k", "20k"
};
// Ticks at 1, 2 and 5 times the powers of ten that fall on the axis.
std::vector<FrequencyTick> frequencyTicks(const SpectrogramRequest& request);

// "172 Hz", "1.38 kHz", "22 kHz": three significant digits, any locale.
std::string hzText(double hz);

// The band of detail level j of a dyadic transform: [rate / 2^(j+1), rate / 2^j].
void levelBandHz(int level, int sampleRate, double& lowHz, double& highHz);

// A stretch of a lane whose summary the worker makes from the reader (a
// preview over the recording's own summary), kept while source and tag
// stay the same.
struct LanePatch {
    const void* source = nullptr;  // null: none
    std::int64_t tag = 0;          // tells apart what the source held (lane, channel, serial)
    std::int64_t begin = 0, end = 0;  // frames
};

// Computes one request at a time on a worker; a newer request cancels the
// older. The reader and the summaries must stay valid until busy() is false
// or wait() has returned.
// Threads: every member on one controlling thread (the window's); only the
// reader is called on the worker, and the destructor cancels and joins it.
class SpectrogramRunner {
public:
    ~SpectrogramRunner();
    void request(SampleReader read, std::int64_t frames, const SpectrogramRequest& request, LaneBands bands = {},
                 LanePatch patch = {});
    // True once per finished picture (then result() and resultRequest()
    // hold it).
    bool poll();
    void cancel();
    void wait();
    // Waits until the picture asked for last has been made (or has failed).
    void finish();
    // Drops the patch kept (another recording comes).
    void forgetPatch();
    bool busy() const { return m_thread.joinable(); }
    const std::vector<float>& result() const { return m_result; }
    const SpectrogramRequest& resultRequest() const { return m_resultRequest; }
    const std::string& lastError() const { return m_lastError; }
    // Samples the workers have read so far (the zoomed-out lane reads none).
    std::int64_t samplesRead() const { return m_samplesRead.load(); }

private:
    void start();
    void collect();

    bool m_pending = false;
    SampleReader m_read;
    std::int64_t m_frames = 0;
    SpectrogramRequest m_request;
    LaneBands m_bands;
    LanePatch m_patchWanted;

    std::thread m_thread;
    std::atomic<bool> m_cancel{false}, m_done{false};
    std::atomic<std::int64_t> m_samplesRead{0};
    SpectrogramRequest m_runRequest;
    LaneBands m_runBands;
    LanePatch m_runPatchKey;
    std::vector<float> m_run;
    bool m_runOk = false, m_fresh = false;
    std::string m_runError;

    // The last patch made, and what it was made of.
    std::shared_ptr<const BandSummary> m_patch;
    LanePatch m_patchKey;

    std::vector<float> m_result;
    SpectrogramRequest m_resultRequest;
    std::string m_lastError;
};

} // namespace recording
