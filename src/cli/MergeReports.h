#pragma once
// wavelet-denoise merge-reports: the reports of a batch's tasks together,
// checked against the input list.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

// The records of one report, JSON Lines or a .json document; lines that are
// no record are skipped with a word on stderr. False when it cannot be read.
bool readReport(const std::string& path, std::vector<nlohmann::ordered_json>& records, std::string& error);

// Exit status: 0 every listed input done (or skipped) exactly once, 1 some
// input missing, failed or duplicated, 2 usage error or an unreadable report.
int mergeReportsMain(int argc, char** argv);

} // namespace cli
