#pragma once
// wavelet-denoise merge-reports: the reports of a batch's tasks together,
// checked against the input list.
namespace cli {

// Exit status: 0 every listed input done (or skipped) exactly once, 1 some
// input missing, failed or duplicated, 2 usage error or an unreadable report.
int mergeReportsMain(int argc, char** argv);

} // namespace cli
