#pragma once
// The report as JSON Lines: one record per input, appended and flushed to
// disk as each input ends, so that a task killed halfway leaves the record
// of every file it finished. Appending never replaces anything, so a re-run
// may name the same report; records of concurrent writers never interleave.
#include <string>

#include <nlohmann/json.hpp>

namespace cli {

class JsonLinesLog {
public:
    JsonLinesLog() = default;
    ~JsonLinesLog();
    JsonLinesLog(const JsonLinesLog&) = delete;
    JsonLinesLog& operator=(const JsonLinesLog&) = delete;

    bool open(const std::string& path, std::string& error);
    bool append(const nlohmann::ordered_json& record, std::string& error);

private:
    int m_fd = -1;
    std::string m_path;
};

// Where and when: the shard, Slurm's job, array task and attempt (null
// where unset), the host and process.
nlohmann::ordered_json runContext(const std::string& shard);

// Now as UTC, "2026-01-31T12:34:56.789Z".
std::string utcNow();

} // namespace cli
