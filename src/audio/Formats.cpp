// Tables over libsndfile's format words.
//
// Samples travel as doubles in 16-bit units (full scale 32768). Integer PCM
// is written with libsndfile's normalisation off, so the multiplier to the
// file's own integer scale is a power of two and a value read from such a
// file is written back unchanged. Other codings (ADPCM, u-law, ALAC,
// Vorbis, ...) are lossy or scale in ways of their own; they get
// normalised samples and libsndfile's rounding.
#include "Formats.h"

#include <sndfile.h>

#include <cctype>
#include <vector>

namespace audio::detail {

namespace {

struct Container {
    int format;
    const char* name;
};

// containerName returns the name of the first entry whose word equals the masked container bits. A
// word not listed here gives "unknown".
constexpr Container kContainers[] = {
    {SF_FORMAT_WAV, "WAV"},     {SF_FORMAT_AIFF, "AIFF"},   {SF_FORMAT_AU, "AU"},       {SF_FORMAT_RAW, "RAW"},
    {SF_FORMAT_PAF, "PAF"},     {SF_FORMAT_SVX, "SVX"},     {SF_FORMAT_NIST, "NIST"},   {SF_FORMAT_VOC, "VOC"},
    {SF_FORMAT_IRCAM, "IRCAM"}, {SF_FORMAT_W64, "W64"},     {SF_FORMAT_MAT4, "MAT4"},   {SF_FORMAT_MAT5, "MAT5"},
    {SF_FORMAT_PVF, "PVF"},     {SF_FORMAT_XI, "XI"},       {SF_FORMAT_HTK, "HTK"},     {SF_FORMAT_SDS, "SDS"},
    {SF_FORMAT_AVR, "AVR"},     {SF_FORMAT_WAVEX, "WAVEX"}, {SF_FORMAT_SD2, "SD2"},     {SF_FORMAT_FLAC, "FLAC"},
    {SF_FORMAT_CAF, "CAF"},     {SF_FORMAT_WVE, "WVE"},     {SF_FORMAT_OGG, "OGG"},     {SF_FORMAT_MPC2K, "MPC2K"},
    {SF_FORMAT_RF64, "RF64"},   {SF_FORMAT_MPEG, "MPEG"},
};

// The char is cast to unsigned char before tolower, because a negative value other than EOF is
// undefined there.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only format, channels and rate are set; a nonzero answer from sf_format_check means libsndfile
// accepts that combination.
bool accepted(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

} // namespace

std::string containerName(int format)
{
    // Only the container bits are kept, so subtype and endianness bits never affect the lookup.
    const int major = format & SF_FORMAT_TYPEMASK;
    for (const Container& c : kContainers)
        if (c.format == major)
            return c.name;
    return "unknown";
}

std::string subtypeName(int format)
{
    SF_FORMAT_INFO info{};
    // The query carries only the subtype bits. A nonzero return or a null name means libsndfile
    // does not know the word.
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "unknown";
    return info.name;
}

// The defaults of Conversion (toFile 1, bounds -32768..32767, lsb 1) already fit PCM_16, which
// returns them unchanged. For 8-bit, one step is 256 units and high is 127 × 256 = 32512, so 32767
// saturates to 32512 and is written as 127. For 24-bit, high is 32768 - 1/256, which times 256
// gives 8388607.
Conversion conversionFor(int format)
{
    Conversion c;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        c.toFile = 1.0 / 256.0;
        c.high = 32512.0;
        c.lsb = 256.0;
        c.perLsb = 1.0 / 256.0;
        return c;
    case SF_FORMAT_PCM_16:
        return c;
    case SF_FORMAT_PCM_24:
        c.toFile = 256.0;
        c.lsb = 1.0 / 256.0;
        c.perLsb = 256.0;
        c.high = 32768.0 - c.lsb;
        return c;
    case SF_FORMAT_PCM_32:
        c.toFile = 65536.0;
        c.lsb = 1.0 / 65536.0;
        c.perLsb = 65536.0;
        // 32768 - 1/65536, times toFile 65536, gives 2147483647, the largest 32-bit value.
        c.high = 32768.0 - c.lsb;
        return c;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        c.kind = Conversion::Float;
        // Full scale 32768 maps to 1.0 in the file.
        c.toFile = 1.0 / 32768.0;
        return c;
    default:
        // Normalised: libsndfile scales full scale to its own integer
        // range and clips; 32768 itself is the lossy coders' full scale.
        c.kind = Conversion::Codec;
        c.toFile = 1.0 / 32768.0;
        c.high = 32768.0;
        return c;
    }
}

// Compressed or variable-width codings get 0, so a caller cannot take a byte size from them.
int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The extension is the text after the last dot, and only when that dot comes after the last slash.
// "dir.v2/take" gives 0. "take.WAV" with likeContainer RF64 gives RF64, and with FLAC it gives
// WAV. An unrecognised extension gives 0.
int containerForExtension(const std::string& path, int likeContainer)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    const std::string ext = lower(path.substr(dot + 1));
    if (ext == "wav") {
        // RF64 and EXTENSIBLE files are WAV files to their users.
        if (likeContainer == SF_FORMAT_WAV || likeContainer == SF_FORMAT_WAVEX || likeContainer == SF_FORMAT_RF64)
            return likeContainer;
        return SF_FORMAT_WAV;
    }
    if (ext == "flac")
        return SF_FORMAT_FLAC;
    if (ext == "aiff" || ext == "aif" || ext == "aifc")
        return SF_FORMAT_AIFF;
    if (ext == "w64")
        return SF_FORMAT_W64;
    if (ext == "rf64")
        return SF_FORMAT_RF64;
    if (ext == "ogg" || ext == "oga" || ext == "opus")
        return SF_FORMAT_OGG;
    if (ext == "caf")
        return SF_FORMAT_CAF;
    if (ext == "au" || ext == "snd")
        return SF_FORMAT_AU;
    return 0;
}

// Picks a preference list from the source's subtype family, then returns its first entry that
// sf_format_check accepts for this container, channel count and rate. For a DWVW_24 source in a
// container that rejects PCM_24 but takes PCM_32, the result is PCM_32.
int closestSubtype(int container, int likeSubtype, int channels, int sampleRate)
{
    using L = std::vector<int>;
    L order;
    switch (likeSubtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
        order = L{SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        order = L{SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16};
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
    case SF_FORMAT_DWVW_N:
        order = L{SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16};
        break;
    case SF_FORMAT_FLOAT:
        order = L{SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        break;
    case SF_FORMAT_DOUBLE:
        order = L{SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        break;
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        // A lossy source keeps its own coding when it can, then tries Vorbis, and only then float
        // or integer PCM.
        order = L{likeSubtype, SF_FORMAT_VORBIS, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        break;
    default: // 16-bit PCM and the codings that decode to 16 bits
        // likeSubtype comes first, so a container that takes the source's own coding keeps it.
        order = L{likeSubtype, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
        break;
    }
    for (int subtype : order)
        if (accepted(container | subtype, channels, sampleRate))
            return subtype;
    // A last resort for a container that took none of the listed subtypes. It returns 0 when
    // Vorbis and Opus are refused as well.
    for (int subtype : {SF_FORMAT_VORBIS, SF_FORMAT_OPUS})
        if (accepted(container | subtype, channels, sampleRate))
            return subtype;
    return 0;
}

} // namespace audio::detail
