/*
 * Merges the reports of a batch's tasks and checks them against the input list. mergeReportsMain
 * parses the options and reads the optional list with ListReader. tallyReports then reads each
 * report with readReport, counting ok, skipped and other results per input name and keeping every
 * record in order. With -o those records go into one JSON Lines file. checkBatch prints the
 * problems and the summary line and chooses the exit status.
 */
#include "MergeReports.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Inputs.h"
#include "Report.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Per input name. failed counts every result other than "ok" and "skipped"; lastError is the error
// string of the last failing record that has one, in report and line order.
struct State {
    int ok = 0, skipped = 0, failed = 0;
    std::string lastError;
    std::vector<Json> records;
};

void say(std::FILE* f, const std::string& text) { std::fputs(text.c_str(), f); }

} // namespace

bool readReport(const std::string& path, std::vector<Json>& records, std::string& error)
{
    std::string text;
    // The empty prefix makes an error name only the file.
    if (!readListFile(path, text, error, ""))
        return false;
    // Parsed with exceptions off: a file that is not one JSON document comes back discarded and is
    // read as JSON Lines below.
    const Json whole = Json::parse(text, nullptr, false);
    if (!whole.is_discarded() && whole.is_object() && whole.contains("inputs") && whole["inputs"].is_array()) {
        for (const auto& r : whole["inputs"])
            records.push_back(r);
        return true;
    }
    // line counts blank lines too, so the number in the message matches the file.
    std::size_t at = 0, line = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        ++line;
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        // Lines of spaces, tabs or '\r' only are skipped without a word.
        if (item.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Json r = Json::parse(item, nullptr, false);
        // Both input and result must be strings, since tallyReports reads them as strings.
        if (r.is_discarded() || !r.is_object() || !r.contains("input") || !r["input"].is_string() ||
            !r.contains("result") || !r["result"].is_string()) {
            // A task killed while writing can leave a cut last line: said,
            // and the coverage check shows what it would have held.
            std::fprintf(stderr, "wavelet-denoise merge-reports: %s: line %zu is not a report record; ignored\n",
                         path.c_str(), line);
            continue;
        }
        records.push_back(std::move(r));
    }
    return true;
}

namespace {

struct MergeOptions {
    std::vector<std::string> reports;
    std::string list, merged;
    bool nul = false, quiet = false;
};

// Help or a parse error ends the command here with its exit status.
std::optional<int> parseMerge(int argc, char** argv, MergeOptions& m)
{
    CLI::App app{"Merges the reports of a batch and checks them against its input list: prints every input "
                 "that is missing (no record), failed (no successful record) or duplicated (listed twice, or "
                 "de-noised more than once), then a summary line.",
                 "wavelet-denoise merge-reports"};
    app.add_option("REPORT", m.reports, "reports of the tasks (JSON Lines or .json)")->type_name("")->required();
    app.add_option("--inputs-from", m.list, "the batch's input list, one name per line ('-': standard input)")
        ->type_name("LIST");
    app.add_flag("-0,--null", m.nul, "the list is NUL-separated");
    app.add_option("-o,--output", m.merged, "also write every record into one JSON Lines file (not replaced)")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", m.quiet, "only the problems, no summary line");
    app.footer("Exit status: 0 every input done once, 1 some input missing, failed or duplicated, 2 usage error "
               "or an unreadable report.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        say(stdout, app.help());
        return 0;
    } catch (const CLI::ParseError& e) {
        say(stderr, std::string("wavelet-denoise merge-reports: ") + e.what() +
                        "\nRun 'wavelet-denoise merge-reports --help' for the options.\n");
        return 2;
    }
    // No value: parsing succeeded and the command goes on.
    return std::nullopt;
}

// Every report's records, tallied by input; false with the unreadable report.
bool tallyReports(const std::vector<std::string>& reports, std::map<std::string, State>& states,
                  std::vector<Json>& all, std::string& error)
{
    for (const auto& path : reports) {
        std::vector<Json> records;
        if (!readReport(path, records, error))
            return false;
        for (auto& r : records) {
            // Keyed by name, so records of the same input in several reports add up.
            State& s = states[r["input"].get<std::string>()];
            const std::string result = r["result"].get<std::string>();
            if (result == "ok")
                ++s.ok;
            else if (result == "skipped")
                ++s.skipped;
            else {
                ++s.failed;
                if (r.contains("error") && r["error"].is_string())
                    s.lastError = r["error"].get<std::string>();
            }
            // all keeps the reports in the order given and each report's records in file order.
            all.push_back(r);
        }
    }
    return true;
}

// Prints each input that is duplicated, missing, failed or unlisted, and
// the summary line; the exit status.
int checkBatch(const std::vector<std::string>& listed, const std::map<std::string, State>& states, bool quiet)
{
    // Without a list, the inputs the reports name are the batch.
    std::map<std::string, int> timesListed;
    // Without a list, every reported name counts as listed once, so none can be unlisted or listed
    // twice.
    if (listed.empty())
        for (const auto& [name, s] : states)
            timesListed[name] = 1;
    for (const auto& name : listed)
        ++timesListed[name];
    // The list's order, repeats included; without a list, the map's sorted name order.
    std::vector<std::string> order = listed;
    if (listed.empty())
        for (const auto& [name, count] : timesListed)
            order.push_back(name);

    int missing = 0, failed = 0, duplicated = 0, done = 0, unlisted = 0;
    std::set<std::string> seen;
    for (const auto& name : order) {
        // A name listed twice is checked once; its repeat is already in timesListed.
        if (!seen.insert(name).second)
            continue;
        const auto it = states.find(name);
        // A repeated listing still goes through the checks below, so one name can count as
        // duplicated twice (listed twice and de-noised twice) and also as missing or failed.
        if (timesListed[name] > 1) {
            ++duplicated;
            say(stdout, "duplicated: " + name + " (listed " + std::to_string(timesListed[name]) + " times)\n");
        }
        if (it == states.end()) {
            ++missing;
            say(stdout, "missing: " + name + "\n");
            continue;
        }
        const State& s = it->second;
        if (s.ok > 1) {
            ++duplicated;
            say(stdout, "duplicated: " + name + " (de-noised " + std::to_string(s.ok) + " times)\n");
        }
        // One ok or skipped record makes an input done even after failures: a failed record and
        // then an ok one give done.
        if (s.ok + s.skipped == 0) {
            ++failed;
            say(stdout, "failed: " + name + (s.lastError.empty() ? "" : " (" + s.lastError + ")") + "\n");
        } else {
            ++done;
        }
    }
    // Names the reports hold but the list lacks; never true without a list.
    for (const auto& [name, s] : states)
        if (timesListed.count(name) == 0) {
            ++unlisted;
            say(stdout, "unlisted: " + name + "\n");
        }
    if (!quiet)
        say(stdout, "inputs " + std::to_string(seen.size()) + ", done " + std::to_string(done) + ", failed " +
                        std::to_string(failed) + ", missing " + std::to_string(missing) + ", duplicated " +
                        std::to_string(duplicated) + (unlisted ? ", unlisted " + std::to_string(unlisted) : "") +
                        "\n");
    // List a, b, a with records a ok and c ok gives duplicated a, missing b and unlisted c, so
    // status 1.
    return missing + failed + duplicated + unlisted > 0 ? 1 : 0;
}

} // namespace

int mergeReportsMain(int argc, char** argv)
{
    MergeOptions m;
    if (auto code = parseMerge(argc, argv, m))
        return *code;
    auto usage = [](const std::string& message) {
        say(stderr, "wavelet-denoise merge-reports: " + message + "\n");
        return 2;
    };
    if (m.nul && m.list.empty())
        return usage("-0/--null applies to --inputs-from only");

    std::vector<std::string> listed;
    if (!m.list.empty()) {
        std::string text, error;
        if (!readListFile(m.list, text, error))
            return usage(error);
        // Read the same way as a run's list, so empty names are no inputs here either.
        ListReader reader(std::move(text), m.nul);
        std::string name;
        while (reader.next(name))
            listed.push_back(name);
    }

    std::map<std::string, State> states;
    std::vector<Json> all;
    std::string error;
    // An unreadable report gives status 2, not 1.
    if (!tallyReports(m.reports, states, all, error))
        return usage(error);
    if (!m.merged.empty()) {
        std::string text;
        for (const auto& r : all)
            text += r.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        // Written before the check, so the merged file exists even when the check finds problems.
        if (!writeFileSafely(m.merged, text, false, error))
            return usage("-o/--output: " + error);
    }
    return checkBatch(listed, states, m.quiet);
}

} // namespace cli
