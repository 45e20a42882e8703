/*
 * Chooses the inputs this task handles. It parses the --shard text into a sorted, duplicate-free
 * set of K values out of N, turns that set into one flag per shard, and keeps each input whose
 * position modulo N is flagged. Positions count the command-line names first and then the names of
 * the list, in one sequence. It also reads a list file whole, from a path or from standard input,
 * and splits it on newlines or NULs, skipping empty entries.
 */
#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// from_chars must consume the whole text, so "3x", " 3" and "" all fail. A leading '-' is accepted
// and gives a negative value.
bool wholeNumber(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

bool parseShards(const std::string& text, const std::string& arrayTask, ShardSet& shards, std::string& error)
{
    const std::string form = " is not K/N (0 <= K < N), a list K1,K2,A-B/N, or /N with K from "
                             "SLURM_ARRAY_TASK_ID (for example 0/4 ... 3/4)";
    // The last slash separates N, so everything before it is the K part.
    const std::size_t slash = text.rfind('/');
    int n = 0;
    if (slash == std::string::npos || !wholeNumber(std::string_view(text).substr(slash + 1), n) || n < 1) {
        error = "--shard: '" + text + "'" + form;
        return false;
    }
    // Every task keeps one flag per shard.
    constexpr int kMaxShards = 10000000;
    if (n > kMaxShards) {
        error = "--shard: '" + text + "': N is out of range; valid: 1 to " + std::to_string(kMaxShards);
        return false;
    }
    std::string ks = text.substr(0, slash);
    if (ks.empty()) {
        if (arrayTask.empty()) {
            error = "--shard: '" + text + "' takes K from SLURM_ARRAY_TASK_ID, which is not set";
            return false;
        }
        ks = arrayTask;
    }
    std::vector<int> picked;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = ks.find(',', start);
        const std::string_view item =
            std::string_view(ks).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int a = 0, b = 0;
        // The search starts at 1, so a leading minus is read as a sign, not as a range. "-1/4"
        // parses as -1 and is then reported out of range.
        const std::size_t dash = item.find('-', 1);
        // A single number becomes the range a..a through the comma operator.
        bool ok = dash == std::string_view::npos ? wholeNumber(item, a) && (b = a, true)
                                                 : wholeNumber(item.substr(0, dash), a) &&
                                                       wholeNumber(item.substr(dash + 1), b);
        if (!ok || a < 0 || b < a || b >= n) {
            error = "--shard: '" + text + "'" + form;
            // When the numbers parsed but fall outside 0..N-1, the message names the offending
            // one. "2-7/4" reports 7, and "3-1/4" reports 3.
            if (ok)
                error = "--shard: '" + text + "': shard " + std::to_string(a < 0 || b < a ? a : b) +
                        " is out of range; valid: 0 <= K < N, here 0 to " + std::to_string(n - 1);
            return false;
        }
        for (int k = a; k <= b; ++k)
            picked.push_back(k);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Ranges may overlap, so sort and drop duplicates. "0-2,1/4" keeps 0,1,2.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    shards.ks = std::move(picked);
    shards.n = n;
    return true;
}

std::string shardText(const ShardSet& shards)
{
    std::string s;
    for (int k : shards.ks)
        s += (s.empty() ? "" : ",") + std::to_string(k);
    return s + "/" + std::to_string(shards.n);
}

// The vector has at least one flag, so the modulo in takes never divides by zero. A set with no K
// and N of at most 1 takes every position.
ShardFilter::ShardFilter(const ShardSet& shards) : m_take(static_cast<std::size_t>(std::max(shards.n, 1)), false)
{
    for (int k : shards.ks)
        if (k >= 0 && k < static_cast<int>(m_take.size()))
            m_take[static_cast<std::size_t>(k)] = true;
    if (shards.ks.empty() && shards.n <= 1)
        m_take[0] = true;
}

bool ShardFilter::takes(std::int64_t position) const
{
    if (position < 0)
        return false;
    // With N 4 and K {1,3}, positions 1, 3, 5, 7 and so on are taken.
    return m_take[static_cast<std::size_t>(position % static_cast<std::int64_t>(m_take.size()))];
}

ListReader::ListReader(std::string text, bool nulSeparated)
    : m_text(std::move(text)), m_separator(nulSeparated ? '\0' : '\n')
{
}

// Empty entries are skipped, so "a\n\nb\n" yields "a" and then "b". A trailing separator yields
// nothing more.
bool ListReader::next(std::string& name)
{
    while (m_at < m_text.size()) {
        std::size_t end = m_text.find(m_separator, m_at);
        if (end == std::string::npos)
            end = m_text.size();
        name.assign(m_text, m_at, end - m_at);
        // After the last entry m_at is one past the text's end, which ends the loop.
        m_at = end + 1;
        if (!name.empty())
            return true;
    }
    return false;
}

// Reads until end of file, retrying a read interrupted by a signal. On any other error the errno
// value goes to code, and the bytes read so far stay appended.
bool readWhole(int fd, std::string& bytes, int& code)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = errno;
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool readListFile(const std::string& path, std::string& text, std::string& error, const std::string& option)
{
    const bool standardInput = path == "-";
    // O_CLOEXEC keeps the descriptor out of child processes. Standard input is used as it is and
    // is never closed below.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const std::string name = standardInput ? "standard input" : path;
    if (fd < 0) {
        error = option + name + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    // Only a folder is refused. If fstat itself fails, reading goes ahead and any error comes from
    // read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = option + name + " is a folder";
        return false;
    }
    text.clear();
    int code = 0;
    if (!readWhole(fd, text, code)) {
        if (!standardInput)
            ::close(fd);
        error = option + name + ": cannot read (" + std::strerror(code) + ")";
        return false;
    }
    if (!standardInput)
        ::close(fd);
    return true;
}

// Positions run on from the command-line names into the list names, so a name's shard depends on
// its place in the whole sequence.
std::vector<ListedInput> selectInputs(const std::vector<std::string>& positional, const std::string& listText,
                                      bool nulSeparated, const ShardSet& shards)
{
    const ShardFilter filter(shards);
    std::vector<ListedInput> picked;
    std::int64_t position = 0;
    for (const auto& name : positional) {
        if (filter.takes(position))
            picked.push_back({name, position});
        ++position;
    }
    ListReader list(listText, nulSeparated);
    std::string name;
    while (list.next(name)) {
        if (filter.takes(position))
            picked.push_back({name, position});
        ++position;
    }
    return picked;
}

} // namespace cli
