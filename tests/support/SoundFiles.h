#pragma once
// Recordings for tests that open files through libsndfile (the recording
// window and its model). Kept apart from TestFiles so that the main
// window's tests do not link libsndfile.
#include <string>
#include <vector>

// Writes interleaved 16-bit samples (channels values a frame) as a 16-bit
// PCM WAV file; false unless every frame was written.
bool WriteWav16(const std::string& path, int rate, int channels, const std::vector<short>& interleaved);
