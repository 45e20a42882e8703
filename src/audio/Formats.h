#pragma once
// Format words of libsndfile: names, how a sample type is written, and the
// closest sample type a container offers. Internal to the recordings layer.
#include <string>

namespace audio::detail {

// Short container name ("WAV", "FLAC", ...) and libsndfile's subtype name
// ("Signed 16 bit PCM", ...); "unknown" for a word libsndfile does not know.
std::string containerName(int format);
std::string subtypeName(int format);

// How doubles in 16-bit units become the subtype's samples.
struct Conversion {
    enum Kind {
        Pcm,    // integer PCM written with normalisation off: exact, rounded to even
        Float,  // float or double samples: x / 32768, nothing else changes
        Codec,  // any other coding, written with libsndfile's normalisation
    };
    Kind kind = Pcm;
    double toFile = 1.0;    // multiplier from 16-bit units to what libsndfile is given
    double low = -32768.0;  // saturation bounds in 16-bit units (Pcm and Codec)
    double high = 32767.0;
    double lsb = 1.0;       // one step of the subtype in 16-bit units (Pcm)
    double perLsb = 1.0;    // 1 / lsb, a power of two
};
Conversion conversionFor(int format);

// Bytes per sample of fixed-width subtypes (PCM, float, u-law, A-law);
// 0 for the others.
int bytesPerSample(int format);

// The container an extension asks for (0 when it asks for none) and
// whether `container` already satisfies it.
int containerForExtension(const std::string& path, int likeContainer);

// The first subtype of the container, in order of closeness to `likeSubtype`,
// that libsndfile accepts for these channels and rate; 0 when none.
int closestSubtype(int container, int likeSubtype, int channels, int sampleRate);

} // namespace audio::detail
