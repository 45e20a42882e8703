/*
 * Appends report records as single lines to a file that several tasks may share, and builds the
 * run context and timestamp that go into them. open checks that the path names a regular file both
 * before and after opening, then leaves the descriptor blocking and in append mode. append
 * serialises one record, takes an exclusive flock, writes the whole line, syncs its data and
 * unlocks. runContext reads Slurm's environment and the host and process ID; utcNow formats the
 * current time to milliseconds.
 */
#include "JsonLines.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

nlohmann::ordered_json env(const char* name)
{
    const char* v = std::getenv(name);
    // Unset and empty variables both give null, so a record never carries an empty string for
    // them.
    return v && *v ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

} // namespace

JsonLinesLog::~JsonLinesLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool JsonLinesLog::open(const std::string& path, std::string& error)
{
    m_path = path;
    // Named before opening: opening a FIFO without a reader fails with a
    // cause that would not say what is wrong with the name.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = "--report: " + path + " is not a regular file";
        return false;
    }
    // O_NONBLOCK keeps the open itself from waiting on a FIFO created after the stat check; it is
    // cleared below once the file is known to be regular.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (m_fd < 0) {
        error = "--report: " + path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    // Checked again on the open descriptor, since the name can change between stat and open.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        error = "--report: " + path + " is not a regular file";
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool JsonLinesLog::append(const nlohmann::ordered_json& record, std::string& error)
{
    // One compact line with no newline inside; invalid UTF-8, as in an odd file name, is replaced
    // rather than thrown on.
    const std::string line =
        record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // The lock keeps the lines of tasks that share a report whole, also
    // where O_APPEND alone does not (network file systems).
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::size_t written = 0;
    int code = 0;
    // Short writes are continued; a write that returns 0 is reported as ENOSPC so the loop cannot
    // spin.
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Synced only when every byte went out, and before the lock is released, so the whole line is
    // on disk before another writer appends.
    if (code == 0 && ::fdatasync(m_fd) != 0)
        code = errno;
    ::flock(m_fd, LOCK_UN);
    if (code != 0) {
        error = "--report: " + m_path + ": cannot write (" + std::strerror(code) + ")";
        return false;
    }
    return true;
}

nlohmann::ordered_json runContext(const std::string& shard)
{
    nlohmann::ordered_json j;
    // A run without a shard reports itself as "0/1", the whole list.
    j["shard"] = shard.empty() ? nlohmann::ordered_json("0/1") : nlohmann::ordered_json(shard);
    nlohmann::ordered_json job = env("SLURM_ARRAY_JOB_ID");
    // The array's job ID is preferred, so every task of one array reports the same job; otherwise
    // the plain job ID is used.
    j["job"] = job.is_null() ? env("SLURM_JOB_ID") : job;
    j["array_task"] = env("SLURM_ARRAY_TASK_ID");
    j["attempt"] = env("SLURM_RESTART_COUNT");
    char host[256] = {};
    // One byte is held back so the name stays terminated even if gethostname truncates it.
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    j["host"] = host;
    j["pid"] = static_cast<long long>(::getpid());
    return j;
}

std::string utcNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Clamped to 0 below because % gives a negative remainder for times before the epoch.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms < 0 ? 0 : ms));
    return text;
}

} // namespace cli
