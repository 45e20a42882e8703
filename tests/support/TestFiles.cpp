/*
 * Gives tests a self-removing temporary folder, whole-file I/O and a byte-exact WAV builder.
 * BuildWav assembles every chunk after "WAVE" first, so the RIFF size can be taken from their
 * length. WavDataOffset repeats that layout by hand and has to change with it, and GetSample reads
 * a little-endian sample at such an offset. NoiseSamples gives repeatable samples from a linear
 * congruential sequence.
 */
#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "wbtest-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the new
    // folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_sPath = pattern;
}

TempDir::~TempDir()
{
    // Errors go to ec, so the destructor never throws.
    std::error_code ec;
    // Folders made read-only by a test must become writable to be removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(m_sPath, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(m_sPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_sPath, ec);
}

void WriteFileBytes(const std::string& sPath, const Bytes& bytes)
{
    std::ofstream f(sPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& sPath, const std::string& sText)
{
    std::ofstream f(sPath, std::ios::binary);
    f << sText;
}

Bytes ReadFileBytes(const std::string& sPath)
{
    std::ifstream f(sPath, std::ios::binary);
    // A path that cannot be opened gives an empty Bytes, as the iterator is at its end at once.
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& sPath)
{
    return std::filesystem::exists(sPath);
}

namespace {

void Put(Bytes& b, const char* id)
{
    // Copies exactly four characters, the chunk id without its terminating zero.
    b.insert(b.end(), id, id + 4);
}

void Put32(Bytes& b, uint32_t v)
{
    // Lowest byte first: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

} // namespace

Bytes BuildWav(const WavSpec& wav)
{
    Bytes body;  // everything after "WAVE"
    Put(body, "fmt ");
    Put32(body, static_cast<uint32_t>(wav.formatSize));
    Bytes fmt;
    Put16(fmt, 1);
    Put16(fmt, static_cast<uint16_t>(wav.channels));
    Put32(fmt, static_cast<uint32_t>(wav.sampleRate));
    // Byte rate: 44100 Hz, 2 channels and 16 bits give 176400; block align below gives 4.
    Put32(fmt, static_cast<uint32_t>(wav.sampleRate * wav.channels * wav.bits / 8));
    Put16(fmt, static_cast<uint16_t>(wav.channels * wav.bits / 8));
    Put16(fmt, static_cast<uint16_t>(wav.bits));
    // Pads the fmt body with zeros, or cuts it, to the declared size: 18 adds two zero bytes.
    fmt.resize(static_cast<size_t>(wav.formatSize), 0);
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (wav.factChunk) {
        Put(body, "fact");
        Put32(body, 4);
        // The fact chunk holds the frame count, samples divided by channels.
        Put32(body, static_cast<uint32_t>(wav.samples.size() / static_cast<size_t>(wav.channels)));
    }
    if (wav.listChunk) {
        Put(body, "LIST");
        Put32(body, 10);
        const char info[] = "INFOabcdef";
        body.insert(body.end(), info, info + 10);
    }
    Put(body, "data");
    // Two bytes a sample whatever bits says; the trailing bytes after it are not counted.
    Put32(body, static_cast<uint32_t>(wav.samples.size() * 2));
    for (int16_t s : wav.samples) Put16(body, static_cast<uint16_t>(s));
    body.insert(body.end(), wav.trailing.begin(), wav.trailing.end());

    Bytes file;
    Put(file, "RIFF");
    // Counts "WAVE" plus the body, that is, the file length less 8.
    Put32(file, static_cast<uint32_t>(body.size() + 4));
    Put(file, "WAVE");
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

size_t WavDataOffset(const WavSpec& wav)
{
    // 12 bytes of RIFF header, 8 of fmt header, the fmt body, 12 for fact, 18 for LIST, then 8 of
    // data header: the default spec gives 12 + 8 + 16 + 8 = 44.
    return 20 + static_cast<size_t>(wav.formatSize) + (wav.factChunk ? 12 : 0) + (wav.listChunk ? 18 : 0) + 8;
}

int16_t GetSample(const Bytes& file, size_t nOffset)
{
    // at() throws std::out_of_range when either byte lies past the end.
    return static_cast<int16_t>(static_cast<uint16_t>(file.at(nOffset) | (file.at(nOffset + 1) << 8)));
}

std::vector<int16_t> NoiseSamples(size_t n, uint32_t nSeed)
{
    std::vector<int16_t> v(n);
    uint32_t x = nSeed;
    for (auto& s : v) {
        x = x * 1103515245u + 12345u;
        // The state's top 16 bits become the sample, so values span the whole int16 range.
        s = static_cast<int16_t>(x >> 16);
    }
    return v;
}
