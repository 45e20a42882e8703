/*
 * Writes 16-bit PCM WAV files through libsndfile for tests that read recordings back.
 */
#include "SoundFiles.h"

#include <sndfile.h>

bool WriteWav16(const std::string& path, int rate, int channels, const std::vector<short>& interleaved)
{
    if (channels < 1) return false;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // Integer division drops a trailing partial frame: 7 samples in 2 channels give 3 frames.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    const bool whole = sf_writef_short(f, interleaved.data(), frames) == frames;
    // The file is closed even when the write fell short.
    return sf_close(f) == 0 && whole;
}
