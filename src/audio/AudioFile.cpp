// Reader and Writer over libsndfile's virtual I/O.
//
// libsndfile sees our own descriptors through SF_VIRTUAL_IO: that way a
// path is checked (stat, then open without blocking, then fstat) before
// libsndfile touches it, the same code reads from memory, and the first
// system error of a write (a full disk above all) is known exactly, even
// when it happens while libsndfile finishes a header on close.
//
// Reading uses libsndfile's normalisation, which divides by powers of two
// (2^15 for 16-bit, 2^31 for 24- and 32-bit, nothing for float), so
// multiplying by 32768 gives exact 16-bit units. Writing integer PCM turns
// normalisation off (libsndfile would multiply by 32767) and scales by
// powers of two here; see Formats.cpp.
#include "AudioFile.h"

#include "AtomicFile.h"
#include "ByteIo.h"
#include "Formats.h"
#include "OutputTarget.h"
#include "RiffListCheck.h"

#include <sndfile.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>
#include <system_error>

namespace audio {

using detail::FdIo;
using detail::Io;
using detail::MemoryIo;

namespace {

// Samples per libsndfile call: bounds the memory of a reader or writer
// whatever the channel count (128 KiB of doubles).
constexpr std::int64_t kChunkSamples = 16384;

std::string systemText(int err)
{
    return std::generic_category().message(err);
}

// libsndfile's messages end with a full stop; ours go in parentheses.
std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string number(std::int64_t v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string seconds(std::int64_t frames, int rate)
{
    const double s = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------------------

struct MetaKey {
    int id;
    const char* key;
};
constexpr MetaKey kMetaKeys[] = {
    {SF_STR_TITLE, "title"},     {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"},   {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},     {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "tracknumber"},
    {SF_STR_GENRE, "genre"},
};

// How samples are fetched from libsndfile. Integer PCM and float come in
// their own type and are scaled here by a power of two: the same doubles as
// libsndfile's normalised doubles times 32768 (it divides 16-bit samples by
// 2^15, 24- and 32-bit ones, held in the top bits of an int, by 2^31, and
// leaves floats alone), without its conversion pass.
enum class Raw { Short, Int, Float, Double };

Raw rawFor(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return Raw::Short;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return Raw::Int;
    case SF_FORMAT_FLOAT:
        return Raw::Float;
    default:
        return Raw::Double;
    }
}

// n interleaved frames of nc channels into channels[c][at ...], each
// sample times `scale` (a power of two: exact).
template <class T>
void spread(const T* in, std::int64_t n, int nc, double* const* channels, std::int64_t at, double scale)
{
    if (nc == 1) {
        double* __restrict out = channels[0] + at;
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(in[i]) * scale;
        return;
    }
    if (nc == 2) {
        double* __restrict left = channels[0] + at;
        double* __restrict right = channels[1] + at;
        for (std::int64_t i = 0; i < n; ++i) {
            left[i] = static_cast<double>(in[2 * i]) * scale;
            right[i] = static_cast<double>(in[2 * i + 1]) * scale;
        }
        return;
    }
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < nc; ++c)
            channels[c][at + i] = static_cast<double>(*in++) * scale;
}

class SndReader final : public Reader {
public:
    SndReader(std::unique_ptr<Io> io, SNDFILE* sf, Info info, std::string path)
        : m_io(std::move(io)), m_sf(sf), m_info(std::move(info)), m_path(std::move(path))
    {
    }
    ~SndReader() override { sf_close(m_sf); }

    const Info& info() const override { return m_info; }
    const std::string& path() const override { return m_path; }

    bool read(std::int64_t first, std::int64_t count, double* const* channels, Error& error) override
    {
        if (first < 0 || count < 0 || first > m_info.frames || count > m_info.frames - first) {
            error = {Code::Misuse, m_path + ": frames " + number(first) + " to " + number(first) + "+" + number(count) +
                    " lie outside the recording's " + number(m_info.frames) + " frames"};
            return false;
        }
        if (count == 0)
            return true;
        if (first != m_next) {
            // A file that cannot seek at all is still read in order from
            // where opening left it.
            if (sf_seek(m_sf, first, SEEK_SET) != first && !(first == 0 && m_fresh)) {
                m_next = -1;
                error = {Code::Io, m_path + ": cannot seek to frame " + number(first) + " (" + cause() + ")"};
                return false;
            }
            m_next = first;
        }
        m_fresh = false;
        const int nc = m_info.channels;
        const std::int64_t chunk = std::max<std::int64_t>(1, kChunkSamples / nc);
        const std::size_t room = static_cast<std::size_t>(std::min(chunk, count) * nc);
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t want = std::min(chunk, count - done);
            std::int64_t n = 0;
            switch (m_raw) {
            case Raw::Short:
                m_shorts.resize(room);
                n = std::max<sf_count_t>(sf_readf_short(m_sf, m_shorts.data(), want), 0);
                spread(m_shorts.data(), n, nc, channels, done, 1.0);
                break;
            case Raw::Int:
                m_ints.resize(room);
                n = std::max<sf_count_t>(sf_readf_int(m_sf, m_ints.data(), want), 0);
                spread(m_ints.data(), n, nc, channels, done, kFullScale / 0x1p31);
                break;
            case Raw::Float:
                m_floats.resize(room);
                n = std::max<sf_count_t>(sf_readf_float(m_sf, m_floats.data(), want), 0);
                spread(m_floats.data(), n, nc, channels, done, kFullScale);
                break;
            case Raw::Double:
                m_buffer.resize(room);
                n = std::max<sf_count_t>(sf_readf_double(m_sf, m_buffer.data(), want), 0);
                spread(m_buffer.data(), n, nc, channels, done, kFullScale);
                break;
            }
            done += n;
            m_next += n;
            if (n < want) {
                m_next = -1;
                error = {Code::Io, m_path + ": cannot read frame " + number(first + done) + " of " + number(m_info.frames) +
                        " (" + (m_io->error != 0 ? systemText(m_io->error) : "the file ends early or is damaged") + ")"};
                return false;
            }
        }
        return true;
    }

private:
    std::string cause() const
    {
        if (m_io->error != 0)
            return systemText(m_io->error);
        return trimmed(sf_strerror(m_sf));
    }

    std::unique_ptr<Io> m_io;
    SNDFILE* m_sf;
    Info m_info;
    std::string m_path;
    // The first read seeks too: opening leaves libsndfile where the header
    // ended, which in a damaged header (an AU data offset pointing into the
    // header) is not where frame 0 is found by a seek; reading in order and
    // by seek must give the same samples.
    std::int64_t m_next = -1;
    bool m_fresh = true;
    Raw m_raw = rawFor(m_info.format);
    std::vector<double> m_buffer;
    std::vector<short> m_shorts;
    std::vector<int> m_ints;
    std::vector<float> m_floats;
};

// libsndfile keeps the error of a failed open in one global; opening
// under a lock keeps each thread's message its own.
SNDFILE* openVirtual(Io& io, int mode, SF_INFO& sfinfo, int& code, std::string& text)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    SF_VIRTUAL_IO v = Io::callbacks();
    SNDFILE* sf = sf_open_virtual(&v, mode, &sfinfo, &io);
    if (sf == nullptr) {
        code = sf_error(nullptr);
        text = trimmed(sf_strerror(nullptr));
    }
    return sf;
}

std::unique_ptr<Reader> openIo(std::unique_ptr<Io> io, const std::string& path, Error& error)
{
    const std::string loop = detail::riffListLoop(*io);
    if (io->error != 0) {
        error = {Code::Io, path + ": cannot read (" + systemText(io->error) + ")"};
        return nullptr;
    }
    if (!loop.empty()) {
        error = {Code::Unsupported, path + ": not a supported audio file (" + loop + ")"};
        return nullptr;
    }
    SF_INFO sfinfo{};
    int code = 0;
    std::string text;
    SNDFILE* sf = openVirtual(*io, SFM_READ, sfinfo, code, text);
    if (sf == nullptr) {
        if (io->error != 0)
            error = {Code::Io, path + ": cannot read (" + systemText(io->error) + ")"};
        else if (code == SF_ERR_UNRECOGNISED_FORMAT)
            error = {Code::Unsupported, path + ": not a supported audio file (unknown format)"};
        else if (text.find("SF_INFO struct incomplete") != std::string::npos)
            // libsndfile's words for a header whose rate (0, or beyond 2^31 - 1
            // Hz) or channel count it cannot take.
            error = {Code::Unsupported, path + ": not a supported audio file (the header's sample rate or channel count is out of range)"};
        else
            error = {Code::Unsupported, path + ": not a supported audio file (" + text + ")"};
        return nullptr;
    }
    auto refuse = [&](const std::string& why) {
        sf_close(sf);
        error = {Code::Unsupported, path + ": " + why};
        return nullptr;
    };
    if (sfinfo.channels < 1)
        return refuse("not a supported audio file (no channels)");
    if (sfinfo.samplerate < 1)
        return refuse("not a supported audio file (no sample rate)");
    if (sfinfo.frames < 0 || sfinfo.frames == SF_COUNT_MAX)
        return refuse("not a supported audio file (length unknown)");
    sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);

    Info info;
    info.frames = sfinfo.frames;
    info.channels = sfinfo.channels;
    info.sampleRate = sfinfo.samplerate;
    info.format = sfinfo.format;
    info.container = detail::containerName(sfinfo.format);
    info.subtype = detail::subtypeName(sfinfo.format);
    info.seekable = sfinfo.seekable != 0;
    for (const MetaKey& k : kMetaKeys)
        if (const char* s = sf_get_string(sf, k.id); s != nullptr && *s != '\0')
            info.metadata.emplace_back(k.key, s);
    return std::make_unique<SndReader>(std::move(io), sf, std::move(info), path);
}

// ---------------------------------------------------------------------------

class SndWriter final : public Writer {
public:
    SndWriter(std::string path, std::string target, std::string temp, std::string folder, int fd,
              const WriteOptions& options, int channels, int rate, int format)
        : m_path(std::move(path)), m_target(std::move(target)), m_temp(std::move(temp)), m_folder(std::move(folder)),
          m_io(fd), m_options(options), m_channels(channels), m_rate(rate),
          m_format(format), m_subtype(format & SF_FORMAT_SUBMASK), m_conversion(detail::conversionFor(format)),
          m_dice(static_cast<std::size_t>(channels))
    {
        m_dither = options.dither && m_conversion.kind == detail::Conversion::Pcm;
        if (m_subtype == SF_FORMAT_PCM_16)
            m_raw = Raw::Short;
        else if (m_subtype == SF_FORMAT_PCM_24 || m_subtype == SF_FORMAT_PCM_32)
            m_raw = Raw::Int;
        m_rawShift = m_subtype == SF_FORMAT_PCM_24 ? 8 : 0;
        const int bytes = detail::bytesPerSample(format);
        const int container = format & SF_FORMAT_TYPEMASK;
        if (bytes > 0 && (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_AIFF))
            // Room for the header and metadata below 2^32 bytes.
            m_maxFrames = (0xFFFFFFFFLL - 65536) / (static_cast<std::int64_t>(bytes) * channels);
        // One generator per channel: the dither does not depend on how the
        // caller splits the recording into writes.
        for (std::size_t c = 0; c < m_dice.size(); ++c)
            m_dice[c] = options.ditherSeed ^ (0xD1B54A32D192ED03ull * (c + 1));
    }
    ~SndWriter() override
    {
        if (!m_done)
            abandon();
    }

    bool open(int format, const std::vector<std::pair<std::string, std::string>>& metadata, Error& error)
    {
        SF_INFO sfinfo{};
        sfinfo.channels = m_channels;
        sfinfo.samplerate = m_rate;
        sfinfo.format = format;
        int code = 0;
        std::string text;
        m_sf = openVirtual(m_io, SFM_WRITE, sfinfo, code, text);
        if (m_sf == nullptr) {
            error = {Code::Io, m_path + ": cannot write (" + (m_io.error != 0 ? systemText(m_io.error) : text) + ")"};
            abandon();
            return false;
        }
        const bool normalised = m_conversion.kind == detail::Conversion::Codec;
        sf_command(m_sf, SFC_SET_NORM_DOUBLE, nullptr, normalised ? SF_TRUE : SF_FALSE);
        sf_command(m_sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // The PEAK chunk holds the time of writing: without it, the same
        // input gives the same bytes on every run.
        sf_command(m_sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        // Containers that cannot hold a string refuse it; the audio matters more.
        for (const auto& [key, value] : metadata)
            for (const MetaKey& k : kMetaKeys)
                if (key == k.key)
                    sf_set_string(m_sf, k.id, value.c_str());
        return true;
    }

    bool write(const double* const* channels, std::int64_t count, Error& error) override
    {
        if (!usable(error))
            return false;
        if (count < 0) {
            error = {Code::Misuse, m_path + ": cannot write a negative frame count"};
            return false;
        }
        if (m_maxFrames >= 0 && count > m_maxFrames - m_frames) {
            // libsndfile would write a wrong 32-bit size into the header.
            error = {Code::Unsupported, m_path + ": too long for the " + detail::containerName(m_format) +
                    " format (4 GB at most); choose RF64 or W64; nothing written"};
            finishFailed(error);
            return false;
        }
        const int nc = m_channels;
        const std::int64_t chunk = std::max<std::int64_t>(1, kChunkSamples / nc);
        const std::size_t room = static_cast<std::size_t>(std::min(chunk, count) * nc);
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t n = std::min(chunk, count - done);
            sf_count_t put = 0;
            if (m_raw == Raw::Short) {
                m_shorts.resize(room);
                convertPcmFrames(channels, done, m_shorts.data(), n);
                put = sf_writef_short(m_sf, m_shorts.data(), n);
            } else if (m_raw == Raw::Int) {
                m_ints.resize(room);
                convertPcmFrames(channels, done, m_ints.data(), n);
                put = sf_writef_int(m_sf, m_ints.data(), n);
            } else {
                m_buffer.resize(room);
                for (int c = 0; c < nc; ++c)
                    convert(channels[c] + done, m_buffer.data() + c, n, c);
                put = sf_writef_double(m_sf, m_buffer.data(), n);
            }
            if (put != n || m_io.error != 0) {
                fail(error);
                return false;
            }
            done += n;
            m_frames += n;
        }
        return true;
    }

    bool commit(Error& error) override
    {
        if (!usable(error))
            return false;
        const int closed = sf_close(m_sf);
        m_sf = nullptr;
        if (closed != 0 || !m_io.flush()) {
            if (m_io.error == 0)
                m_sfError = trimmed(sf_error_number(closed));
            fail(error);
            return false;
        }
        if (m_io.length() == 0) {
            // FLAC and Ogg write their headers with the first frames.
            error = {Code::Unsupported, m_path + ": the " + detail::containerName(m_format) +
                    " format cannot hold a recording without frames; nothing written"};
            finishFailed(error);
            return false;
        }
        if (::fsync(m_io.fd()) != 0) {
            m_io.error = errno;
            fail(error);
            return false;
        }
        if (m_options.overwrite && !m_options.inputPath.empty() && sameFile(m_target, m_options.inputPath)) {
            error = {Code::Refused, m_path + ": is the input file; refused"};
            finishFailed(error);
            return false;
        }
        if (!place(error)) {
            finishFailed(error);
            return false;
        }
        m_done = true;
        // The new name must survive a crash too.
        if (const files::Outcome synced = files::syncFolder(m_folder); !synced.ok()) {
            error = {Code::Io, m_path + ": written, but its folder could not be synced (" + systemText(synced.error) + ")"};
            return false;
        }
        return true;
    }

private:
    bool usable(Error& error)
    {
        if (m_error.code != Code::Ok) {
            error = m_error;
            return false;
        }
        if (m_done) {
            error = {Code::Misuse, m_path + ": already written"};
            return false;
        }
        return true;
    }

    // Uniform in [0, 1) from channel c's generator (splitmix64).
    double uniform(int c)
    {
        std::uint64_t z = (m_dice[static_cast<std::size_t>(c)] += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1p-53;
    }

    // n samples of channel c into every channels-th place of `out`, as
    // libsndfile is to be given them.
    void convert(const double* in, double* out, std::int64_t n, int c)
    {
        const detail::Conversion& k = m_conversion;
        const std::size_t stride = static_cast<std::size_t>(m_channels);
        if (k.kind == detail::Conversion::Float) {
            // A finite value beyond the float range saturates instead of
            // relying on the conversion to float.
            const double top = m_subtype == SF_FORMAT_FLOAT ? FLT_MAX : DBL_MAX;
            for (std::int64_t i = 0; i < n; ++i) {
                const double y = in[i] * k.toFile;
                out[i * stride] = std::isfinite(y) && std::fabs(y) > top ? std::copysign(top, y) : y;
            }
            return;
        }
        if (k.kind == detail::Conversion::Codec) {
            for (std::int64_t i = 0; i < n; ++i) {
                const double x = in[i] == in[i] ? in[i] : 0.0;
                out[i * stride] = std::clamp(x, k.low, k.high) * k.toFile;
            }
            return;
        }
        // Integer PCM: NaN to 0, saturate, round to the step (to nearest,
        // ties to even; libsndfile's own rounding differs between
        // containers). |x / lsb| <= 2^31, so adding and taking away
        // 1.5 * 2^52 rounds exactly.
        constexpr double kRound = 0x1.8p52;
        const double scale = k.lsb * k.toFile;
        for (std::int64_t i = 0; i < n; ++i) {
            double x = in[i] == in[i] ? in[i] : 0.0;
            if (m_dither && in[i] == in[i])
                x += (uniform(c) - uniform(c)) * k.lsb;
            x = std::clamp(x, k.low, k.high);
            out[i * stride] = ((x * k.perLsb + kRound) - kRound) * scale;
        }
    }

    // n frames from frame `at` of every channel, interleaved into out.
    template <class T>
    void convertPcmFrames(const double* const* channels, std::int64_t at, T* out, std::int64_t n)
    {
        if (m_channels == 2 && !m_dither) {
            // Both channels in one loop: whole vectors of frames are stored.
            const detail::Conversion& k = m_conversion;
            const double low = k.low, high = k.high, perLsb = k.perLsb;
            const double step = static_cast<double>(std::int64_t{1} << m_rawShift);
            const double* __restrict left = channels[0] + at;
            const double* __restrict right = channels[1] + at;
            T* __restrict o = out;
            for (std::int64_t i = 0; i < n; ++i) {
                o[2 * i] = pcmStep<T>(left[i], low, high, perLsb, step);
                o[2 * i + 1] = pcmStep<T>(right[i], low, high, perLsb, step);
            }
            return;
        }
        for (int c = 0; c < m_channels; ++c)
            convertPcm(channels[c] + at, out + c, n, c, m_rawShift);
    }

    // One undithered sample: NaN to 0, saturated, rounded to the step (ties
    // to even; |x / lsb| <= 2^31, so adding and taking away 1.5 * 2^52
    // rounds exactly), times `step`, which is whole and keeps it within T.
    template <class T>
    static T pcmStep(double v, double low, double high, double perLsb, double step)
    {
        constexpr double kRound = 0x1.8p52;
        const double x = std::min(std::max(v == v ? v : 0.0, low), high);
        return static_cast<T>(((x * perLsb + kRound) - kRound) * step);
    }

    // convert's integer PCM as the integers themselves, shifted left by
    // `shift` bits (libsndfile takes 24-bit samples in the top bits of an
    // int): what libsndfile makes of convert's doubles, which are whole
    // steps within the subtype's range, without its conversion pass.
    template <class T>
    void convertPcm(const double* in, T* out, std::int64_t n, int c, int shift)
    {
        const detail::Conversion& k = m_conversion;
        const std::size_t stride = static_cast<std::size_t>(m_channels);
        constexpr double kRound = 0x1.8p52;
        const double step = static_cast<double>(std::int64_t{1} << shift);
        if (!m_dither) {
            // The same steps without the dither's branch, so that they vectorise.
            const double low = k.low, high = k.high, perLsb = k.perLsb;
            for (std::int64_t i = 0; i < n; ++i)
                out[i * stride] = pcmStep<T>(in[i], low, high, perLsb, step);
            return;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            double x = in[i] == in[i] ? in[i] : 0.0;
            if (m_dither && in[i] == in[i])
                x += (uniform(c) - uniform(c)) * k.lsb;
            x = std::clamp(x, k.low, k.high);
            // The step is whole and the product stays within T's range.
            out[i * stride] = static_cast<T>(((x * k.perLsb + kRound) - kRound) * step);
        }
    }

    // Rename into place; without overwrite, never over a file that appeared
    // meanwhile.
    bool place(Error& error)
    {
        const files::Outcome placed = files::placeFile(m_temp, m_target, m_options.overwrite);
        if (placed.ok())
            return true;
        if (placed.error == EEXIST && !m_options.overwrite)
            error = {Code::Exists, m_path + ": a file of that name appeared while writing; not overwritten"};
        else
            error = {Code::Io, m_path + ": cannot put the file in place (" + systemText(placed.error) + ")"};
        return false;
    }

    void fail(Error& error)
    {
        const int err = m_io.error;
        std::string why;
        if (err == ENOSPC || err == EDQUOT)
            why = "disk full";
        else if (err != 0)
            why = "cannot write (" + systemText(err) + ")";
        else
            why = "cannot write (" + (m_sfError.empty() ? trimmed(sf_strerror(m_sf)) : m_sfError) + ")";
        error = {Code::Io, m_path + ": " + why + " after " + seconds(m_frames, m_rate) + " s of audio; nothing written"};
        finishFailed(error);
    }

    void finishFailed(const Error& error)
    {
        m_error = error;
        abandon();
    }

    void abandon()
    {
        m_io.discard();
        if (m_sf != nullptr)
            sf_close(m_sf);
        m_sf = nullptr;
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
        m_temp.clear();
        m_done = true;
    }

    std::string m_path;
    std::string m_target;
    std::string m_temp;
    std::string m_folder;
    FdIo m_io;
    WriteOptions m_options;
    int m_channels;
    int m_rate;
    int m_format;
    int m_subtype;
    detail::Conversion m_conversion;
    std::vector<std::uint64_t> m_dice;
    bool m_dither = false;
    SNDFILE* m_sf = nullptr;
    std::int64_t m_frames = 0;
    std::int64_t m_maxFrames = -1; // the container's limit; -1 for none
    bool m_done = false;
    Error m_error;
    std::string m_sfError;
    // Integer PCM of 16 bits goes to libsndfile as shorts, of 24 and 32 bits
    // as ints (shifted by 8 and 0 bits); everything else as doubles.
    Raw m_raw = Raw::Double;
    int m_rawShift = 0;
    std::vector<double> m_buffer;
    std::vector<short> m_shorts;
    std::vector<int> m_ints;
};

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<Reader> Reader::open(const std::string& path, Error& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = {Code::Io, path + ": cannot open (" + systemText(errno) + ")"};
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = {Code::Refused, path + ": is a folder, not a recording"};
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = {Code::Refused, path + ": not a regular file (a pipe, device or socket); refused"};
        return nullptr;
    }
    // Non-blocking, in case it was replaced by a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = {Code::Io, path + ": cannot open (" + systemText(errno) + ")"};
        return nullptr;
    }
    auto io = std::make_unique<FdIo>(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = {Code::Refused, path + ": not a regular file (a pipe, device or socket); refused"};
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size == 0) {
        error = {Code::Unsupported, path + ": not a supported audio file (the file is empty)"};
        return nullptr;
    }
    return openIo(std::move(io), path, error);
}

std::unique_ptr<Reader> Reader::openMemory(const void* data, std::size_t size, const std::string& name,
                                           Error& error)
{
    if (size == 0) {
        error = {Code::Unsupported, name + ": not a supported audio file (the file is empty)"};
        return nullptr;
    }
    return openIo(std::make_unique<MemoryIo>(data, size), name, error);
}

namespace {

// A new temporary file beside the target, named ".<target>.<tag>.part" and
// locked from the moment it has that name; -1 with errno in err when none
// can be made.
int createLockedTemp(const std::string& folder, const std::string& target, std::string& temp, int& err)
{
    std::random_device entropy;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char tag[24];
        auto r = std::to_chars(tag, tag + sizeof tag, (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy(), 16);
        // Shortened so that a long target name still leaves room for the tag.
        const std::string stem =
            (folder == "/" ? "" : folder) + "/." + baseOf(target).substr(0, 200) + "." + std::string(tag, r.ptr);
        temp = stem + ".part";
        // Created as ".new", locked, then renamed: a ".part" file is locked
        // from the moment it has its name for as long as its writer lives,
        // so a cleaner can tell a dead writer's file from a live one's.
        const std::string fresh = stem + ".new";
        fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        err = errno;
        if (fd < 0 && err != EEXIST)
            break;
        if (fd < 0)
            continue;
        ::flock(fd, LOCK_EX | LOCK_NB);
        int renamed = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, temp.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            renamed = ::link(fresh.c_str(), temp.c_str());
            if (renamed == 0)
                ::unlink(fresh.c_str());
        }
        if (renamed != 0) {
            err = errno;
            ::unlink(fresh.c_str());
            ::close(fd);
            fd = -1;
            if (err != EEXIST)
                break;
        }
    }
    return fd;
}

} // namespace

std::unique_ptr<Writer> Writer::create(const std::string& path, const Info& like, const WriteOptions& options,
                                       Error& error)
{
    if (like.channels < 1 || like.sampleRate < 1) {
        error = {Code::Unsupported, path + ": nothing to write (" + number(like.channels) + " channels at " + number(like.sampleRate) +
                " Hz)"};
        return nullptr;
    }
    const int format = options.format != 0 ? options.format : like.format;
    SF_INFO check{};
    check.format = format;
    check.channels = like.channels;
    check.samplerate = like.sampleRate;
    if (format == 0 || sf_format_check(&check) == 0) {
        error = {Code::Unsupported, path + ": the format " + detail::containerName(format) + " / " + detail::subtypeName(format) +
                " cannot hold " + number(like.channels) + " channels at " + number(like.sampleRate) + " Hz"};
        return nullptr;
    }
    if (!options.inputPath.empty() && sameFile(path, options.inputPath)) {
        error = {Code::Refused, path + ": is the input file; refused"};
        return nullptr;
    }

    OutputTarget checked;
    if (!checkOutputTarget(path, options.overwrite, checked, error))
        return nullptr;
    const std::string target = checked.path;
    const mode_t mode = checked.mode;

    const std::string folder = checked.folder;
    std::string temp;
    int err = 0;
    const int fd = createLockedTemp(folder, target, temp, err);
    if (fd < 0) {
        error = {Code::Io, path + ": cannot create a file in its folder (" + systemText(err) + ")"};
        return nullptr;
    }
    if (mode != 0)
        ::fchmod(fd, mode);
    auto writer = std::make_unique<SndWriter>(path, target, temp, folder, fd, options, like.channels,
                                              like.sampleRate, format);
    if (!writer->open(format, like.metadata, error))
        return nullptr;
    return writer;
}

bool formatForPath(const std::string& path, const Info& like, int& format, Error& error)
{
    const int likeContainer = like.format & SF_FORMAT_TYPEMASK;
    const int likeSubtype = like.format & SF_FORMAT_SUBMASK;
    const int container = detail::containerForExtension(path, likeContainer);
    if (container == 0 || container == likeContainer) {
        if (like.format == 0) {
            error = {Code::Unsupported, path + ": no container known for this name (use .wav, .flac, .aiff, .w64, .rf64 or .ogg)"};
            return false;
        }
        format = like.format;
        return true;
    }
    const int subtype = detail::closestSubtype(container, likeSubtype, like.channels, like.sampleRate);
    if (subtype == 0) {
        error = {Code::Unsupported, path + ": the " + detail::containerName(container) + " format cannot hold " + number(like.channels) +
                " channels at " + number(like.sampleRate) + " Hz"};
        return false;
    }
    format = container | subtype;
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace audio

namespace audio {

void quantise(int format, double* samples, std::int64_t n)
{
    const detail::Conversion k = detail::conversionFor(format);
    if (k.kind != detail::Conversion::Pcm) return;
    // As Writer's conversion: exact rounding by adding 1.5 * 2^52.
    constexpr double kRound = 0x1.8p52;
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = std::clamp(samples[i] == samples[i] ? samples[i] : 0.0, k.low, k.high);
        samples[i] = ((x * k.perLsb + kRound) - kRound) * k.lsb;
    }
}

} // namespace audio
