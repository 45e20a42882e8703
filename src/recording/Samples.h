#pragma once
// A recording's channels held in the precision they come in, in 16-bit units
// (the recordings layer's scale): 16-bit sources as 16-bit integers, 24-bit
// and float ones as floats, 32-bit integer and double ones as doubles. An
// hour of 44.1 kHz stereo 16-bit takes 635 MB instead of 2.5 GB.
//
// Threads: const members from any number of threads; write() and
// allocate() from one, while no reader runs.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace recording {

using Channels = std::vector<std::vector<double>>;

enum class Precision { Int16, Float, Double };

// The precision that holds every sample of a file of libsndfile's format
// word exactly (lossy codings: float).
Precision precisionFor(int format);
int bytesPer(Precision precision);

// Asks the system for large pages over a large block: fewer faults while it
// fills, and a quicker release.
void adviseLargePages(void* block, std::size_t bytes) noexcept;

// Storage whose zeros are calloc's: the fresh pages of a large recording
// are not touched before it is read into them, so allocating it takes no
// time that a cancel would wait for. Elements made without a value are left
// as the allocation made them (zero in new storage).
template <class T>
struct LazyZeros {
    using value_type = T;
    LazyZeros() = default;
    template <class U>
    LazyZeros(const LazyZeros<U>&) noexcept  // NOLINT: rebinding converts
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        adviseLargePages(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const LazyZeros&, const LazyZeros&) { return true; }
};

class SampleChannels {
public:
    SampleChannels() = default;
    // A copy of doubles (tests, previews).
    explicit SampleChannels(const Channels& channels);

    // channels x frames zeros; throws std::bad_alloc or std::length_error
    // when memory does not suffice (nothing else is allocated meanwhile).
    void allocate(int channels, std::int64_t frames, Precision precision);
    void clear();

    bool empty() const { return m_channels == 0; }
    int channels() const { return m_channels; }
    std::int64_t frames() const { return m_frames; }
    Precision precision() const { return m_precision; }

    // Frames [first, first + count) of channel c as doubles; the range must
    // lie within the recording.
    void read(int c, std::int64_t first, std::int64_t count, double* out) const;
    double at(int c, std::int64_t i) const;
    // Stores doubles converted to the precision: 16-bit rounded to nearest
    // (ties to even) and saturated, NaN as 0; float rounded to nearest.
    void write(int c, std::int64_t first, std::int64_t count, const double* in);

    bool operator==(const SampleChannels& other) const;
    // All of it as doubles (tests and comparisons).
    Channels toChannels() const;

private:
    int m_channels = 0;
    std::int64_t m_frames = 0;
    Precision m_precision = Precision::Double;
    // Only allocate() sizes them, always from empty (so new storage).
    std::vector<std::vector<std::int16_t, LazyZeros<std::int16_t>>> m_i16;
    std::vector<std::vector<float, LazyZeros<float>>> m_f32;
    std::vector<std::vector<double, LazyZeros<double>>> m_f64;
};

// One channel's samples, wherever they are held: plain doubles or a
// channel of SampleChannels. Reads one value at a time.
struct ChannelSamples {
    ChannelSamples() = default;
    ChannelSamples(const double* samples) : doubles(samples) {}  // NOLINT: plain arrays convert
    ChannelSamples(const SampleChannels& samples, int c) : held(&samples), channel(c) {}
    bool present() const { return doubles != nullptr || held != nullptr; }
    double operator[](std::int64_t i) const { return doubles != nullptr ? doubles[i] : held->at(channel, i); }

    const double* doubles = nullptr;
    const SampleChannels* held = nullptr;
    int channel = 0;
};

} // namespace recording
