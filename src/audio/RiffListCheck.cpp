#include "RiffListCheck.h"

#include <cstdint>
#include <vector>

namespace audio::detail {

namespace {

constexpr std::uint32_t marker(char a, char b, char c, char d)
{
    // As libsndfile reads a marker: the four bytes in file order, little-endian.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr std::uint32_t kRiff = marker('R', 'I', 'F', 'F');
constexpr std::uint32_t kRifx = marker('R', 'I', 'F', 'X');
constexpr std::uint32_t kRf64 = marker('R', 'F', '6', '4');
constexpr std::uint32_t kList = marker('L', 'I', 'S', 'T');
constexpr std::uint32_t kInfo = marker('I', 'N', 'F', 'O');
constexpr std::uint32_t kAdtl = marker('a', 'd', 't', 'l');
constexpr std::uint32_t kExif = marker('e', 'x', 'i', 'f');
constexpr std::uint32_t kData = marker('d', 'a', 't', 'a');
constexpr std::uint32_t kLabl = marker('l', 'a', 'b', 'l');
constexpr std::uint32_t kDisp = marker('D', 'I', 'S', 'P');
constexpr std::uint32_t kLtxt = marker('l', 't', 'x', 't');
constexpr std::uint32_t kNote = marker('n', 'o', 't', 'e');

// The text sub-chunks libsndfile copies into a 2048-byte buffer.
bool isTextChunk(std::uint32_t m)
{
    static const std::uint32_t kText[] = {
        marker('I', 'S', 'F', 'T'), marker('I', 'C', 'O', 'P'), marker('I', 'A', 'R', 'L'),
        marker('I', 'A', 'R', 'T'), marker('I', 'C', 'M', 'T'), marker('I', 'C', 'R', 'D'),
        marker('I', 'E', 'N', 'G'), marker('I', 'G', 'N', 'R'), marker('I', 'N', 'A', 'M'),
        marker('I', 'P', 'R', 'D'), marker('I', 'S', 'B', 'J'), marker('I', 'S', 'R', 'C'),
        marker('I', 'A', 'U', 'T'), marker('I', 'T', 'R', 'K')};
    for (std::uint32_t t : kText)
        if (m == t)
            return true;
    return false;
}

class Bytes {
public:
    Bytes(Io& io, bool bigEndian) : m_io(io), m_big(bigEndian), m_length(io.length()) {}
    std::int64_t length() const { return m_length; }

    bool marker(std::int64_t at, std::uint32_t& m) { return word(at, m, false); }
    bool size(std::int64_t at, std::uint32_t& s) { return word(at, s, m_big); }
    bool size64(std::int64_t at, std::uint64_t& s)
    {
        std::uint32_t lo = 0, hi = 0;
        if (!word(at, lo, false) || !word(at + 4, hi, false))
            return false;
        s = static_cast<std::uint64_t>(hi) << 32 | lo;
        return true;
    }

private:
    bool word(std::int64_t at, std::uint32_t& v, bool big)
    {
        unsigned char b[4];
        if (at < 0 || at > m_length - 4 || m_io.seek(at, SEEK_SET) != at || m_io.read(b, 4) != 4)
            return false;
        v = big ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3])
                : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0]);
        return true;
    }

    Io& m_io;
    bool m_big;
    std::int64_t m_length;
};

// Follows libsndfile's walk through the sub-chunks of a LIST chunk whose
// data start at `at`, with its 32-bit byte count; true where a jump would
// wrap that count, or when the walks of one file have taken more than
// `steps` sub-chunks in all (a header region full of "INFO" would make
// every walk long and their sum quadratic; no real file comes near).
bool listLoops(Bytes& bytes, std::int64_t at, std::uint32_t declared, std::int64_t& steps)
{
    if (declared <= 8)
        return false;
    std::uint32_t length = declared;
    if (at + static_cast<std::int64_t>(declared) > bytes.length())
        length = static_cast<std::uint32_t>(bytes.length() - at);
    std::uint32_t done = 0;
    std::int64_t p = at;
    while (done < length) {
        if (--steps < 0)
            return true;
        std::uint32_t m = 0, s = 0;
        if (!bytes.marker(p, m))
            return false;
        p += 4;
        done += 4;
        if (m == kInfo || m == kAdtl)
            continue;
        // exif sub-chunks only move forward; the walk after them is not
        // followed here.
        if (m == kExif || m == kData || m == 0)
            return false;
        if (!bytes.size(p, s))
            return false;
        p += 4;
        done += 4;
        if (m == kLabl) {
            // The size counts the 4-byte label id read with it.
            p += 4;
            done += 4;
            s -= 4;
            s += s & 1;
            if (s < 1 || s >= 2048 || done + s > length)
                return false;
        } else if (isTextChunk(m)) {
            s += s & 1;
            if (s >= 2048 || done + s > length)
                return false;
        } else if (m == kDisp || m == kLtxt || m == kNote) {
            return false;
        } else {
            s += s & 1;
            if (static_cast<std::uint32_t>(done + s) > length)
                return false;
            if (static_cast<std::uint64_t>(done) + s > UINT32_MAX)
                return true;
        }
        done += s;
        p += s;
    }
    return false;
}

} // namespace

std::string riffListLoop(Io& io)
{
    std::string cause;
    Bytes bytes(io, false);
    std::uint32_t head = 0;
    if (bytes.marker(0, head) && (head == kRiff || head == kRifx || head == kRf64)) {
        Bytes walk(io, head == kRifx);
        // libsndfile's walk through the top-level chunks takes many turns
        // on damaged files (resynchronising, trusting one size over
        // another), so rather than follow it, every place in the header
        // region that reads "LIST" or "INFO" is taken for a chunk. That
        // region is the start of the file and, past the samples, its end;
        // a false alarm needs such a name in the samples followed by a
        // chain of sub-chunks ending in a size near 2^32.
        constexpr std::int64_t kRegion = 1 << 20;
        const std::int64_t length = walk.length();
        std::vector<unsigned char> buffer;
        std::int64_t steps = std::int64_t{1} << 20;
        auto scan = [&](std::int64_t from, std::int64_t to) {
            buffer.resize(static_cast<std::size_t>(to - from));
            if (io.seek(from, SEEK_SET) != from ||
                io.read(buffer.data(), static_cast<sf_count_t>(buffer.size())) != static_cast<sf_count_t>(buffer.size()))
                return false;
            for (std::size_t i = 0; i + 8 <= buffer.size(); ++i) {
                const std::uint32_t m = std::uint32_t(buffer[i]) | std::uint32_t(buffer[i + 1]) << 8 |
                                        std::uint32_t(buffer[i + 2]) << 16 | std::uint32_t(buffer[i + 3]) << 24;
                if (m != kList && m != kInfo)
                    continue;
                std::uint32_t size = 0;
                const std::int64_t at = from + static_cast<std::int64_t>(i);
                if (walk.size(at + 4, size) && listLoops(walk, at + 8, size, steps)) {
                    cause = steps < 0 ? "LIST chunks too many or too long to check"
                                      : "a damaged LIST chunk whose sub-chunk sizes wrap around";
                    return true;
                }
            }
            return false;
        };
        if (length <= 2 * kRegion)
            scan(0, length);
        else if (!scan(0, kRegion))
            scan(length - kRegion, length);
    }
    io.seek(0, SEEK_SET);
    return cause;
}

} // namespace audio::detail
