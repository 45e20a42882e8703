#pragma once
// Recordings of any container, sample type, channel count and length, read
// and written through libsndfile.
//
// Samples are planar doubles in 16-bit units whatever the file holds: full
// scale is 32768, so a 16-bit sample keeps its integer value, a 24-bit one is
// s / 256, a float one f * 32768. Every such scaling is a power of two, so a
// read followed by a write reproduces the file's samples bit for bit.
//
// Errors are values: a failing call returns false (or null) and sets `error`
// to its code and a message that names the file and the cause.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioError.h"

namespace audio {

constexpr double kFullScale = 32768.0;

struct Info {
    std::int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    int format = 0;             // libsndfile's SF_FORMAT_* word: container | subtype | endianness
    std::string container;      // "WAV", "FLAC", "AIFF", ...
    std::string subtype;        // "Signed 16 bit PCM", "32 bit float", ...
    // False for codings libsndfile can read only in order (GSM 6.10 in WAV):
    // such a file cannot be read by frame ranges that go back.
    bool seekable = true;
    // libsndfile's metadata strings that the file holds, as (key, value):
    // keys "title", "copyright", "software", "artist", "comment", "date",
    // "album", "license", "tracknumber", "genre".
    std::vector<std::pair<std::string, std::string>> metadata;
};

class Reader {
public:
    // Opens a regular file for streaming; a folder, FIFO or device is refused
    // without blocking.
    static std::unique_ptr<Reader> open(const std::string& path, Error& error);
    // Reads a whole recording held in memory (which must outlive the
    // reader); `name` stands for the file in messages.
    static std::unique_ptr<Reader> openMemory(const void* data, std::size_t size, const std::string& name,
                                              Error& error);
    virtual ~Reader() = default;

    virtual const Info& info() const = 0;
    virtual const std::string& path() const = 0;
    // Frames [first, first + count) into channels[c][0, count) for every
    // channel c. The range must lie within [0, frames); reads in order are
    // cheapest, any other position seeks.
    virtual bool read(std::int64_t first, std::int64_t count, double* const* channels, Error& error) = 0;
};

struct WriteOptions {
    bool overwrite = false;     // replace an existing target (never the input)
    bool dither = false;        // TPDF dither before integer quantisation
    int format = 0;             // SF_FORMAT_* word; 0 takes the `like` file's format
    std::string inputPath;      // refused as target, also through a link
    std::uint64_t ditherSeed = 1; // the dither is the same on every run with the same seed
};

// Writes into a temporary file beside the target; commit() flushes, syncs and
// renames it into place. Destroyed without a successful commit(), it removes
// the temporary file and leaves the target as it was.
class Writer {
public:
    static std::unique_ptr<Writer> create(const std::string& path, const Info& like, const WriteOptions& options,
                                          Error& error);
    virtual ~Writer() = default;

    // count frames from channels[c][0, count). Integer outputs saturate at
    // full scale and write NaN as 0.
    virtual bool write(const double* const* channels, std::int64_t count, Error& error) = 0;
    virtual bool commit(Error& error) = 0;
};

// Puts n samples (16-bit units) on the values a file of `format` holds for
// them, as the writer stores them without dither: integer PCM saturated and
// rounded to its step (ties to even), NaN as 0; float and other codings
// unchanged. Writing quantised samples stores exactly these values.
void quantise(int format, double* samples, std::int64_t n);

// The format word for a target name: the `like` format when the extension
// does not ask for another container (".wav", ".flac", ".aiff"/".aif",
// ".w64", ".rf64", ".ogg"/".oga"), otherwise that container with the closest
// subtype it supports. False with an error for a container that cannot
// hold the channel count or rate.
bool formatForPath(const std::string& path, const Info& like, int& format, Error& error);

// True when both names lead to the same existing file (also through links).
bool sameFile(const std::string& a, const std::string& b);

} // namespace audio
