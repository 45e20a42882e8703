#pragma once
// Mains hum removed before the wavelet stage, for the recording window's
// runs and previews alike.
//
// The core's hum notches run forward and backward, so every output sample
// depends on the whole recording, and the core's own hum source holds the
// whole recording as doubles (8 bytes a sample). Here the recording is
// notched in chunks of about 30 s, each with 10 s of the recording on
// either side: a notch about 1 Hz wide rings down as exp(-pi t) (t in
// seconds), so what lies beyond the context changes a kept sample by less
// than 1e-13 of the signal. A recording that fits one chunk with its
// context is notched whole, as the command line does. The hum is found once,
// in the first 30 s of every channel, as the command line finds it; or,
// with the hum choice off and a noise profile in use that holds hum, that
// hum is followed there (as the command line does without --hum).
//
// A preview reads the same chunks as a whole-file run, so its frames equal
// that run's bit for bit.
//
// Threads: one source is read from one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Hum.h"
#include "NoiseProfile.h"

namespace recording {

// The window's hum choice: off, or the mains frequency looked for (0: 50 or
// 60 Hz, whichever is there).
constexpr int kHumOff = -1;
constexpr int kHumAuto = 0;
// "off", "auto", "50", "60"; and back (false for any other text).
const char* humName(int hum);
bool humFromName(const std::string& name, int& hum);

// The hum a run or a preview removes: the choice, or with it off the hum of
// the noise profile in use (followed in the recording), or none.
struct HumPlan {
    int nominal = kHumOff;
    std::vector<denoise::Hum> known;  // not empty: the profile's, per channel
    bool active() const { return nominal != kHumOff || !known.empty(); }
    bool fromProfile() const { return !known.empty(); }
};
HumPlan humPlan(int choice, const denoise::NoiseProfile* profile);

class HumChunkSource final : public denoise::Source {
public:
    // base must outlive this source and stay unchanged. nominal: kHumAuto,
    // 50 or 60.
    HumChunkSource(denoise::Source& base, double rate, int nominal);
    // The hum of a noise profile (per channel; the last serves the rest),
    // followed in each channel rather than looked for.
    HumChunkSource(denoise::Source& base, double rate, std::vector<denoise::Hum> known);
    // As the plan says (an active one).
    HumChunkSource(denoise::Source& base, double rate, const HumPlan& plan);
    std::int64_t frames() const override { return m_frames; }
    int channels() const override { return m_channels; }
    bool read(std::int64_t first, std::int64_t count, double* const* out, std::string& error) override;

    // Finds the hum (the first read does it too); per channel what was found.
    bool detect(std::string& error);
    const std::vector<denoise::Hum>& found() const { return m_found; }
    // Per channel the NaN and infinite samples taken as 0 (the notches would
    // spread them), each counted once however often its chunk is made.
    const std::vector<std::int64_t>& nonFinite() const { return m_nonFinite; }

    std::int64_t chunkFrames() const { return m_chunk; }
    std::int64_t contextFrames() const { return m_context; }

private:
    struct Chunk {
        std::int64_t index = -1;
        std::vector<std::vector<double>> data;  // the chunk's own frames, notched
    };
    const Chunk* chunk(std::int64_t index, std::string& error);

    denoise::Source& m_base;
    double m_rate;
    int m_nominal;
    std::vector<denoise::Hum> m_known;  // empty: looked for
    std::int64_t m_frames;
    int m_channels;
    std::int64_t m_chunk, m_context;
    bool m_detected = false;
    std::vector<denoise::Hum> m_found;
    std::vector<std::int64_t> m_nonFinite;
    std::vector<char> m_counted;  // per chunk: its non-finite samples counted
    // The blocks the core reads overlap by their margins: the last two
    // chunks are kept.
    Chunk m_cache[2];
    int m_older = 0;
};

// One line per channel for the log: "Channel 1: hum at 50.01 Hz removed,
// harmonics 1 2 3" (with "removed (noise profile)" for a profile's hum) or
// "Channel 1: no hum found".
std::vector<std::string> humLog(const std::vector<denoise::Hum>& found, bool fromProfile = false);

} // namespace recording
