#pragma once
// Files for tests: a temporary folder, whole-file read and write, and a
// builder of small WAV files with the chunk layouts the reader meets.
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_sPath; }
    std::string File(const std::string& sName) const { return m_sPath + "/" + sName; }

private:
    std::string m_sPath;
};

void WriteFileBytes(const std::string& sPath, const Bytes& bytes);
void WriteFileText(const std::string& sPath, const std::string& sText);
Bytes ReadFileBytes(const std::string& sPath);
bool FileExists(const std::string& sPath);

struct WavSpec {
    int16_t channels = 1;
    int32_t sampleRate = 44100;
    int16_t bits = 16;
    int32_t formatSize = 16;           // 16, 18, 40, ...: body bytes written
    bool factChunk = false;            // a 4-byte "fact" chunk before "data"
    bool listChunk = false;            // a "LIST" chunk before "data"
    std::vector<int16_t> samples;      // interleaved
    Bytes trailing;                    // bytes after the data chunk
};

// The whole file; the data size field is the sample bytes.
Bytes BuildWav(const WavSpec& wav);
// Offset of the first sample byte in BuildWav's output.
size_t WavDataOffset(const WavSpec& wav);

int16_t GetSample(const Bytes& file, size_t nOffset);

// n pseudo-random 16-bit samples over the whole range, the same for a seed.
std::vector<int16_t> NoiseSamples(size_t n, uint32_t nSeed);
