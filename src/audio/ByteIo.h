/*
 * Io adapts five virtual methods to libsndfile's virtual I/O table, with each callback turning the
 * user-data pointer back into the object, and shares one seek-target rule between both sources.
 * MemoryIo reads from a caller's buffer it does not own and accepts no writes. FdIo owns its
 * descriptor, keeps its own position and holds at most one read-ahead window and one pending write
 * run. Pending bytes reach the file only through flush(), which read() and non-contiguous writes
 * call; the destructor closes without flushing, so a writer must flush() first.
 */
#pragma once
// Byte sources and sinks that libsndfile reads and writes through its
// virtual I/O: a file held in memory, and a descriptor with a read-ahead
// buffer (reading) or a gathering buffer (writing). Each keeps the first
// system error it meets, so that a caller can name the cause exactly.
// Internal to the recordings layer.
#include <sndfile.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audio::detail {

// Bytes read ahead or gathered before a system call.
constexpr std::size_t kIoBuffer = 256 * 1024;


class Io {
public:
    virtual ~Io() = default;
    virtual sf_count_t length() = 0;
    virtual sf_count_t seek(sf_count_t offset, int whence) = 0;
    virtual sf_count_t read(void* to, sf_count_t n) = 0;
    virtual sf_count_t write(const void* from, sf_count_t n) = 0;
    virtual sf_count_t tell() = 0;
    // Only FdIo's note() sets it, and a nonzero value makes every later write() and an empty
    // flush() report failure.
    int error = 0; // first errno seen

    // The pointer handed to libsndfile as user data must be this object seen as an Io*, since each
    // lambda casts it back with static_cast.
    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* self) { return static_cast<Io*>(self)->length(); };
        v.seek = [](sf_count_t offset, int whence, void* self) { return static_cast<Io*>(self)->seek(offset, whence); };
        v.read = [](void* to, sf_count_t n, void* self) { return static_cast<Io*>(self)->read(to, n); };
        v.write = [](const void* from, sf_count_t n, void* self) { return static_cast<Io*>(self)->write(from, n); };
        v.tell = [](void* self) { return static_cast<Io*>(self)->tell(); };
        return v;
    }

protected:
    // Unknown whence gives base -1 and fails; with pos 100, SEEK_CUR and offset -30 gives 70,
    // offset -130 gives -1, and a positive offset that would pass INT64_MAX also gives -1.
    static sf_count_t target(sf_count_t offset, int whence, sf_count_t pos, sf_count_t end)
    {
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : whence == SEEK_END ? end : -1;
        if (base < 0 || (offset > 0 && base > INT64_MAX - offset))
            return -1;
        const sf_count_t to = base + offset;
        return to < 0 ? -1 : to;
    }
};

class MemoryIo final : public Io {
public:
    MemoryIo(const void* data, std::size_t size) : m_data(static_cast<const unsigned char*>(data)), m_size(size) {}
    sf_count_t length() override { return static_cast<sf_count_t>(m_size); }
    sf_count_t seek(sf_count_t offset, int whence) override
    {
        // Positions past the end are accepted; read() then returns 0.
        const sf_count_t to = target(offset, whence, m_pos, length());
        if (to < 0)
            return -1;
        m_pos = to;
        return m_pos;
    }
    sf_count_t read(void* to, sf_count_t n) override
    {
        if (n <= 0 || m_pos >= length())
            return 0;
        const sf_count_t k = std::min(n, length() - m_pos);
        std::memcpy(to, m_data + m_pos, static_cast<std::size_t>(k));
        m_pos += k;
        return k;
    }
    // Writes are refused by reporting zero bytes.
    sf_count_t write(const void*, sf_count_t) override { return 0; }
    sf_count_t tell() override { return m_pos; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    sf_count_t m_pos = 0;
};

// A descriptor with a read-ahead buffer (reading) or a gathering buffer
// (writing); positions are kept here and passed to pread/pwrite.
class FdIo final : public Io {
public:
    explicit FdIo(int fd) : m_fd(fd) {}
    ~FdIo() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    // After a failure nothing more reaches the file.
    void discard() { m_discard = true; m_pending.clear(); }

    sf_count_t length() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) {
            note(errno);
            return -1;
        }
        // Counts pending bytes not yet written: a 1000-byte file with 200 bytes pending at 950
        // reports 1150, the size it will have after flush().
        return std::max<sf_count_t>(st.st_size, m_pendingAt + static_cast<sf_count_t>(m_pending.size()));
    }
    sf_count_t seek(sf_count_t offset, int whence) override
    {
        // fstat is called only for SEEK_END; if it fails, end is -1 and target() refuses the seek.
        const sf_count_t end = whence == SEEK_END ? length() : 0;
        const sf_count_t to = target(offset, whence, m_pos, end);
        if (to < 0)
            return -1;
        m_pos = to;
        return m_pos;
    }
    sf_count_t tell() override { return m_pos; }

    sf_count_t read(void* to, sf_count_t n) override
    {
        if (n <= 0)
            return 0;
        // Pending writes go out first so a read sees bytes written just before; if that flush
        // fails, the read returns 0.
        if (!flush())
            return 0;
        auto* out = static_cast<unsigned char*>(to);
        sf_count_t done = 0;
        while (done < n) {
            // Served from the read-ahead window when m_pos lies inside it.
            if (m_pos >= m_aheadAt && m_pos < m_aheadAt + static_cast<sf_count_t>(m_ahead.size())) {
                const sf_count_t from = m_pos - m_aheadAt;
                const sf_count_t k = std::min(n - done, static_cast<sf_count_t>(m_ahead.size()) - from);
                std::memcpy(out + done, m_ahead.data() + from, static_cast<std::size_t>(k));
                done += k;
                m_pos += k;
                continue;
            }
            // A request of a whole buffer or more bypasses the window and reads straight into the
            // caller's memory.
            if (n - done >= static_cast<sf_count_t>(kIoBuffer)) {
                const sf_count_t k = pread(out + done, n - done, m_pos);
                if (k <= 0)
                    break;
                done += k;
                m_pos += k;
                continue;
            }
            m_ahead.resize(kIoBuffer);
            const sf_count_t k = pread(m_ahead.data(), static_cast<sf_count_t>(kIoBuffer), m_pos);
            // At end of file or on error the window shrinks to the bytes actually read, and k <= 0
            // ends the loop with a short count.
            m_ahead.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
            m_aheadAt = m_pos;
            if (k <= 0)
                break;
        }
        return done;
    }

    sf_count_t write(const void* from, sf_count_t n) override
    {
        if (n <= 0)
            return 0;
        if (m_discard || error != 0)
            return 0;
        // The window may hold old bytes of the range being overwritten, so it is dropped.
        m_ahead.clear();
        // A new pending run starts when this write does not continue the last one or would
        // overflow the buffer; the old run is written first so bytes land in order.
        if (m_pos != m_pendingAt + static_cast<sf_count_t>(m_pending.size()) ||
            m_pending.size() + static_cast<std::size_t>(n) > kIoBuffer) {
            if (!flush())
                return 0;
            m_pendingAt = m_pos;
        }
        // Large writes go straight to the file; the flush above has already emptied the pending
        // run.
        if (static_cast<std::size_t>(n) >= kIoBuffer) {
            if (!pwriteAll(static_cast<const unsigned char*>(from), n, m_pos))
                return 0;
        } else {
            const auto* p = static_cast<const unsigned char*>(from);
            m_pending.insert(m_pending.end(), p, p + n);
        }
        m_pos += n;
        return n;
    }

    bool flush()
    {
        // With nothing pending, an earlier failure is still reported.
        if (m_pending.empty())
            return error == 0;
        const bool ok = pwriteAll(m_pending.data(), static_cast<sf_count_t>(m_pending.size()), m_pendingAt);
        // Cleared even on failure, so failed bytes are not retried.
        m_pending.clear();
        return ok;
    }

private:
    void note(int err)
    {
        if (error == 0)
            error = err;
    }
    sf_count_t pread(unsigned char* to, sf_count_t n, sf_count_t at)
    {
        for (;;) {
            // Clamped to SSIZE_MAX so the size_t count stays within what pread can report; EINTR
            // retries.
            const ssize_t k = ::pread(m_fd, to, static_cast<std::size_t>(std::min<sf_count_t>(n, SSIZE_MAX)), at);
            if (k >= 0)
                return k;
            if (errno != EINTR) {
                note(errno);
                return -1;
            }
        }
    }
    bool pwriteAll(const unsigned char* from, sf_count_t n, sf_count_t at)
    {
        if (m_discard)
            return false;
        while (n > 0) {
            const ssize_t k = ::pwrite(m_fd, from, static_cast<std::size_t>(std::min<sf_count_t>(n, SSIZE_MAX)), at);
            if (k < 0) {
                if (errno == EINTR)
                    continue;
                note(errno);
                return false;
            }
            // A zero-byte pwrite for a nonzero count is taken as a full device so the loop cannot
            // spin.
            if (k == 0) {
                note(ENOSPC);
                return false;
            }
            from += k;
            at += k;
            n -= k;
        }
        return true;
    }

    int m_fd;
    sf_count_t m_pos = 0;
    std::vector<unsigned char> m_ahead;
    sf_count_t m_aheadAt = 0;
    std::vector<unsigned char> m_pending;
    sf_count_t m_pendingAt = 0;
    bool m_discard = false;
};

} // namespace audio::detail
