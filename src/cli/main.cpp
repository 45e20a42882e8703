// wavelet-denoise: de-noises whole recordings from the command line.
//
// Quiet on success except for progress on a terminal; errors on stderr,
// file name first. Exit status: 0 all inputs de-noised, 1 some input failed
// (the others are still processed), 2 usage error, 130 cancelled by SIGINT,
// SIGTERM or SIGHUP (the running file is dropped, its temporary file
// removed, no report written). Outputs and the report appear only complete.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "AudioFile.h"
#include "Batch.h"
#include "Denoiser.h"
#include "Depth.h"
#include "NoiseSetup.h"
#include "Options.h"
#include "Progress.h"
#include "RecordingIo.h"
#include "Report.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitCancelled = 130;

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onSignal(int) { g_cancel.store(true); }

void installSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A closed stderr pipe must not kill the program halfway through a file
    // (its temporary file would stay); the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
}

void printError(cli::Progress& progress, const std::string& message)
{
    progress.clear();
    std::fprintf(stderr, "wavelet-denoise: %s\n", message.c_str());
    std::fflush(stderr);
}

// The cause, with the file name first unless the cause starts with it.
std::string withName(const std::string& name, const std::string& cause)
{
    if (cause.rfind(name + ":", 0) == 0)
        return cause;
    return name + ": " + cause;
}

enum class Outcome { Done, Failed, Cancelled };

struct Run {
    const cli::Options& options;
    cli::Progress& progress;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    int failed = 0;
};

Outcome processOne(Run& run, const cli::Job& job)
{
    namespace fs = std::filesystem;
    const auto started = std::chrono::steady_clock::now();
    denoise::Settings settings = run.options.settings;
    std::unique_ptr<audio::Reader> reader;
    denoise::Report report;
    bool haveReport = false;
    std::string error;

    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    auto failure = [&](const std::string& cause) {
        const std::string message = withName(job.input, cause);
        printError(run.progress, message);
        run.entries.push_back(cli::inputJson(job, settings, reader ? &reader->info() : nullptr,
                                             haveReport ? &report : nullptr, seconds(), message));
        ++run.failed;
        return Outcome::Failed;
    };

    if (!job.refusal.empty())
        return failure(job.refusal);
    std::error_code ec;
    const auto outStatus = fs::symlink_status(job.output, ec);
    if (fs::exists(outStatus)) {
        if (fs::is_directory(fs::status(job.output, ec)))
            return failure("the output " + job.output + " is a folder");
        if (!run.options.force)
            return failure("the output " + job.output + " exists (use --force to replace it)");
    }

    reader = audio::Reader::open(job.input, error);
    if (!reader)
        return failure(error);
    const audio::Info& info = reader->info();
    if (!denoise::fitToRate(settings, info.sampleRate, run.options.levelsGiven, run.options.blockPowGiven, error))
        return failure(error);
    if (!cli::setUpNoise(run.options, *reader, settings, error))
        return failure(error);

    audio::WriteOptions writeOptions;
    writeOptions.overwrite = run.options.force;
    writeOptions.inputPath = job.input;
    if (!audio::formatForPath(job.output, info, writeOptions.format, error))
        return failure(withName(job.output, error));
    std::unique_ptr<audio::Writer> writer = audio::Writer::create(job.output, info, writeOptions, error);
    if (!writer)
        return failure(withName(job.output, error));

    const double audioSeconds = info.sampleRate > 0 ? static_cast<double>(info.frames) / info.sampleRate : 0.0;
    run.progress.start(job.input, job.output, audioSeconds);
    denoise::ReaderSource source(*reader);
    denoise::WriterSink sink(*writer);
    denoise::Control control;
    control.cancel = &g_cancel;
    control.progress = [&run](std::int64_t done, std::int64_t total) { run.progress.update(done, total); };
    const bool ok = denoise::run(source, sink, settings, control, report, error);
    if (g_cancel.load()) {
        writer.reset();  // drops the temporary file
        return Outcome::Cancelled;
    }
    haveReport = ok;
    if (!ok)
        return failure(error);
    for (std::size_t c = 0; c < report.perChannel.size(); ++c)
        if (report.perChannel[c].nonFinite > 0)
            printError(run.progress, job.input + ": channel " + std::to_string(c + 1) + ": " +
                                         std::to_string(report.perChannel[c].nonFinite) +
                                         " non-finite samples (NaN or infinite) were taken as 0");
    if (!writer->commit(error))
        return failure(withName(job.output, error));
    const double wall = seconds();
    run.progress.finish(wall);
    run.entries.push_back(cli::inputJson(job, settings, &info, &report, wall, ""));
    return Outcome::Done;
}

int runMain(int argc, char** argv)
{
    cli::Options options;
    std::string out, err;
    if (auto code = cli::parseCommandLine(argc, argv, options, out, err)) {
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return *code;
    }
    installSignalHandlers();

    auto usage = [](const std::string& message) {
        std::fprintf(stderr, "wavelet-denoise: %s\n", message.c_str());
        return kExitUsage;
    };
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!options.outDir.empty() && !fs::is_directory(options.outDir, ec))
        return usage("-d/--out-dir: " + options.outDir + " is not a folder");

    const std::vector<std::string> inputs = cli::shardInputs(options.inputs, options.shardK, options.shardN);
    const std::vector<cli::Job> jobs = cli::planJobs(inputs, options);

    if (!options.report.empty()) {
        // Refused before any work, so that hours of de-noising do not end
        // in a report that cannot be written.
        if (fs::is_directory(options.report, ec))
            return usage("--report: " + options.report + " is a folder");
        if (fs::exists(fs::symlink_status(options.report, ec)) && !options.force)
            return usage("--report: " + options.report + " exists (use --force to replace it)");
        for (const auto& in : options.inputs)
            if (cli::samePlace(in, options.report))
                return usage("--report: " + options.report + " is an input");
        for (const auto& job : jobs)
            if (cli::samePlace(job.output, options.report))
                return usage("--report: " + options.report + " is also the output of " + job.input);
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    cli::Progress progress(options.quiet ? cli::Progress::Mode::Off
                           : terminal    ? cli::Progress::Mode::Terminal
                                         : cli::Progress::Mode::Lines,
                           stderr);
    Run run{options, progress};
    for (const auto& job : jobs) {
        if (g_cancel.load() || processOne(run, job) == Outcome::Cancelled) {
            printError(progress, "cancelled; no unfinished output is left");
            return kExitCancelled;
        }
    }

    if (!options.report.empty()) {
        nlohmann::ordered_json document;
        document["program"] = cli::versionText();
        document["failed"] = run.failed;
        document["inputs"] = run.entries;
        std::string error;
        if (!cli::writeFileSafely(options.report, cli::reportText(document), options.force, error)) {
            printError(progress, error);
            return kExitFailed;
        }
    }
    return run.failed > 0 ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return runMain(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wavelet-denoise: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "wavelet-denoise: unexpected failure\n");
    }
    return kExitFailed;
}
