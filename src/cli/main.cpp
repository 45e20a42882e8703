// wavelet-denoise: de-noises whole recordings from the command line.
//
// Quiet on success except for progress on a terminal; errors on stderr,
// file name first. Exit status: 0 all inputs de-noised (or skipped), 1 some
// input failed or was truncated (the others are still processed), 2 usage
// error, 130 cancelled by SIGINT, SIGTERM or SIGHUP (the running file is
// dropped, its temporary file removed). Outputs appear only complete.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AudioFile.h"
#include "Batch.h"
#include "Denoiser.h"
#include "Depth.h"
#include "Hum.h"
#include "Inputs.h"
#include "Join.h"
#include "JsonLines.h"
#include "Leftovers.h"
#include "MergeReports.h"
#include "ReadFiles.h"
#include "NoiseProfile.h"
#include "NoiseSetup.h"
#include "Options.h"
#include "OutputTarget.h"
#include "Progress.h"
#include "RecordingIo.h"
#include "Report.h"
#include "Truncation.h"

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

enum class Outcome { Done, Failed, Cancelled };

struct Run {
    const cli::Options& options;
    cli::Progress& progress;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();  // for a .json report
    cli::JsonLinesLog* log = nullptr;                                  // for a JSON Lines report
    nlohmann::ordered_json context;
    int failed = 0;
    bool logFailed = false;
    std::map<std::string, std::vector<double>> noise;  // --noise-from-report, by input
};

// A sink for a run that only estimates.
class NullSink final : public denoise::Sink {
public:
    bool write(const double* const*, std::int64_t, std::string&) override { return true; }
};

// One end of --range in frames: seconds at the recording's rate, rounded to
// the nearest frame; -1 (no end) stays -1. Out of range: false.
bool boundFrames(const cli::Options::Bound& b, int rate, std::int64_t& frames)
{
    if (b.value < 0) {
        frames = -1;
        return true;
    }
    const double x = b.seconds ? b.value * rate : b.value;
    if (!std::isfinite(x) || x < 0 || x > 9.0e18)
        return false;
    frames = std::llround(x);
    return true;
}

// The global noise levels per input from reports: per_channel[c].noise_sigma.
bool loadNoise(const std::string& path, std::map<std::string, std::vector<double>>& noise, std::string& error)
{
    std::vector<nlohmann::ordered_json> records;
    if (!cli::readReport(path, records, error)) {
        error = "--noise-from-report: " + error;
        return false;
    }
    for (const auto& r : records) {
        if (!r.contains("per_channel") || !r["per_channel"].is_array())
            continue;
        std::vector<double> levels;
        for (const auto& c : r["per_channel"])
            if (c.contains("noise_sigma") && c["noise_sigma"].is_number())
                levels.push_back(c["noise_sigma"].get<double>());
        if (!levels.empty() && levels.size() == r["per_channel"].size())
            noise[r["input"].get<std::string>()] = levels;
    }
    return true;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One record: where and when first, then what the report says of the input.
void record(Run& run, const cli::Job& job, const std::string& started, nlohmann::ordered_json entry)
{
    if (!run.log) {
        run.entries.push_back(std::move(entry));
        return;
    }
    nlohmann::ordered_json r = run.context;
    r["position"] = job.position;
    r["start"] = started;
    r["end"] = cli::utcNow();
    for (auto& [key, value] : entry.items())
        r[key] = value;
    std::string error;
    if (!run.log->append(r, error) && !run.logFailed) {
        run.logFailed = true;
        printError(run.progress, error);
    }
}

bool writeAll(int fd, const char* data, std::size_t size, int& code)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A private folder for an output that goes to standard output: the writer
// needs a file it can seek in; its bytes are copied out once complete.
struct StdoutStage {
    std::string folder, file;
    ~StdoutStage()
    {
        if (!file.empty())
            ::unlink(file.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
    bool make(const std::string& extension, std::string& error)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/wavelet-denoise.XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            error = "standard output: cannot create a temporary folder in " + name + " (" +
                    std::strerror(errno) + ")";
            return false;
        }
        folder = name;
        file = folder + "/output" + extension;
        return true;
    }
    bool copyOut(std::string& error)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int code = fd < 0 ? errno : 0;
        char buffer[65536];
        while (code == 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                code = errno;
            if (n <= 0 || !writeAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n), code))
                break;
        }
        if (fd >= 0)
            ::close(fd);
        if (code != 0)
            error = "standard output: cannot write (" + std::string(std::strerror(code)) + ")";
        return code == 0;
    }
};

// One input from start to finish, in the order of the steps below; each
// step returns nothing on success and the input's outcome when it ends there.
class OneInput {
public:
    OneInput(Run& run, const cli::Job& job)
        : run(run), job(job), o(run.options), started(std::chrono::steady_clock::now()),
          startedAt(cli::utcNow()), settings(run.options.settings), fromStdin(job.input == "-"),
          toStdout(job.output == "-")
    {
    }

    Outcome process()
    {
        if (!job.refusal.empty())
            return failure(job.refusal);
        control.cancel = &g_cancel;
        control.noiseOnly = o.estimateNoise;
        if (auto end = takeNoiseFromReport()) return *end;
        if (auto end = checkOutputName()) return *end;
        if (auto end = openInput()) return *end;
        if (auto end = fitToInput()) return *end;
        if (o.estimateNoise)
            return estimateOnly();
        if (auto end = openOutput()) return *end;
        if (auto end = loadHum()) return *end;
        return denoiseAndCommit();
    }

private:
    using Step = std::optional<Outcome>;

    Run& run;
    const cli::Job& job;
    const cli::Options& o;
    const std::chrono::steady_clock::time_point started;
    const std::string startedAt;
    denoise::Settings settings;  // fitted to the input below
    const bool fromStdin;
    const bool toStdout;
    denoise::Control control;
    std::string stdinBytes;  // outlives the reader
    std::unique_ptr<audio::Reader> reader;
    std::int64_t promised = -1;
    denoise::Report report;
    bool haveReport = false;
    StdoutStage stage;
    std::unique_ptr<audio::Writer> writer;
    std::unique_ptr<denoise::ReaderSource> readerSource;
    std::unique_ptr<denoise::HumSource> humSource;
    std::string error;
    audio::Error audioError;

    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    // A cause that does not name the input yet.
    Outcome failure(const std::string& cause) { return failed(job.input + ": " + cause); }
    // A failure of the output's writer, whose message names the file written.
    Outcome outputFailure() { return failure(named(job.output, writtenName(), audioError.message)); }
    // After a failed run: the reader's messages name the input already.
    Outcome runFailure(const std::string& message, const denoise::ReaderSource& source)
    {
        return source.lastError().code != audio::Code::Ok ? failed(message) : failure(message);
    }

    // A message that names `shown` first, from one that names `file`.
    static std::string named(const std::string& shown, const std::string& file, const std::string& message)
    {
        return file == shown ? message : shown + ": " + message;
    }
    std::string writtenName() const { return toStdout ? stage.file : job.output; }

    Outcome failed(const std::string& message)
    {
        printError(run.progress, message);
        record(run, job, startedAt,
               cli::inputJson(job, settings, reader ? &reader->info() : nullptr, haveReport ? &report : nullptr,
                              seconds(), message));
        ++run.failed;
        return Outcome::Failed;
    }

    Step takeNoiseFromReport()
    {
        if (o.noiseFromReport.empty())
            return {};
        const auto it = run.noise.find(job.input);
        if (it == run.noise.end())
            return failure("--noise-from-report: " + o.noiseFromReport + " holds no noise levels of this input");
        control.noise = it->second;
        return {};
    }

    // An existing output is a refusal, a skip or (with --force) replaced.
    Step checkOutputName()
    {
        namespace fs = std::filesystem;
        if (toStdout || o.estimateNoise)
            return {};
        std::error_code ec;
        const auto outStatus = fs::symlink_status(job.output, ec);
        if (!fs::exists(outStatus))
            return {};
        if (fs::is_directory(fs::status(job.output, ec)))
            return failure("the output " + job.output + " is a folder");
        if (o.skipExisting) {
            nlohmann::ordered_json entry;
            entry["input"] = job.input;
            entry["output"] = job.output;
            entry["result"] = "skipped";
            record(run, job, startedAt, entry);
            return Outcome::Done;
        }
        if (!o.force)
            return failure("the output " + job.output + " exists (use --force to replace it)");
        return {};
    }

    Step openInput()
    {
        if (fromStdin) {
            int code = 0;
            if (!cli::readWhole(STDIN_FILENO, stdinBytes, code))
                return failure(std::string("cannot read (") + std::strerror(code) + ")");
            reader = audio::Reader::openMemory(stdinBytes.data(), stdinBytes.size(), "-", audioError);
            if (reader)
                promised = cli::promisedFramesOfBytes(stdinBytes);
        } else {
            reader = audio::Reader::open(job.input, audioError);
            if (reader)
                promised = cli::promisedFramesOfFile(job.input);
        }
        if (!reader)
            return failed(audioError.message);  // names the input ("-" for standard input)
        return {};
    }

    // Settings, noise and --range fitted to the recording; refusals before any work.
    Step fitToInput()
    {
        const audio::Info& info = reader->info();
        if (!denoise::fitToRate(settings, info.sampleRate, o.levelsGiven, o.blockPowGiven, error))
            return failure(!o.levelsGiven && o.blockPowGiven ? cli::explainRateDepth(settings, info.sampleRate, error)
                                                             : error);
        if (!cli::setUpNoise(o, *reader, settings, error))
            return failure(error);
        if (!control.noise.empty() && control.noise.size() != static_cast<std::size_t>(info.channels))
            return failure("--noise-from-report: " + o.noiseFromReport + " holds " +
                           std::to_string(control.noise.size()) + " noise levels, the input has " +
                           std::to_string(info.channels) + " channels");
        if (o.rangeGiven && (!boundFrames(o.rangeStart, info.sampleRate, control.first) ||
                             !boundFrames(o.rangeEnd, info.sampleRate, control.end)))
            return failure("--range: out of range");
        if (o.rangeGiven && control.end >= 0 && control.end < control.first)
            return failure("--range: ends at frame " + std::to_string(control.end) + ", before its start at frame " +
                           std::to_string(control.first));
        if (o.rangeGiven && control.first > info.frames)
            return failure("--range: starts at frame " + std::to_string(control.first) + ", after the end (" +
                           std::to_string(info.frames) + " frames)");
        // The blocks overlap, so the core reads back; refused before any work.
        if (!info.seekable)
            return failure("the coding " + info.subtype + " can only be read in order, not in overlapping blocks; "
                           "convert the file (for example to 16-bit PCM) first");
        return {};
    }

    Outcome estimateOnly()
    {
        NullSink nothing;
        denoise::ReaderSource source(*reader);
        if (!denoise::run(source, nothing, settings, control, report, error)) {
            if (g_cancel.load())
                return Outcome::Cancelled;
            return runFailure(error, source);
        }
        haveReport = true;
        nlohmann::ordered_json entry = cli::inputJson(job, settings, &reader->info(), &report, seconds(), "");
        entry.erase("output");
        record(run, job, startedAt, entry);
        return Outcome::Done;
    }

    // The writer of the output (through a staged file for standard output).
    Step openOutput()
    {
        namespace fs = std::filesystem;
        std::string target = job.output;
        if (toStdout) {
            // The input's own container, named by the input's extension where it has one.
            const std::string ext = fromStdin ? std::string() : fs::path(job.input).extension().string();
            if (!stage.make(cli::knownExtension(job.input) ? ext : std::string(), error))
                return failure(error);
            target = stage.file;
        }
        audio::WriteOptions writeOptions;
        writeOptions.overwrite = o.force;
        writeOptions.inputPath = fromStdin ? std::string() : job.input;
        if (!audio::formatForPath(target, reader->info(), writeOptions.format, audioError))
            return outputFailure();
        writer = audio::Writer::create(target, reader->info(), writeOptions, audioError);
        if (!writer)
            return outputFailure();
        return {};
    }

    // --hum: the hum is found before the run starts, and said per channel.
    Step loadHum()
    {
        const audio::Info& info = reader->info();
        const double audioSeconds = info.sampleRate > 0 ? static_cast<double>(info.frames) / info.sampleRate : 0.0;
        run.progress.start(job.input, job.output, audioSeconds);
        readerSource = std::make_unique<denoise::ReaderSource>(*reader);
        // Without --hum, a noise profile's hum is followed in the input.
        const bool profileHum = o.humHz < 0 && settings.profile &&
                                std::any_of(settings.profile->hum.begin(), settings.profile->hum.end(),
                                            [](const denoise::Hum& h) { return h.fundamental > 0; });
        if (o.humHz < 0 && !profileHum)
            return {};
        humSource = profileHum
                        ? std::make_unique<denoise::HumSource>(*readerSource, info.sampleRate, settings.profile->hum)
                        : std::make_unique<denoise::HumSource>(*readerSource, info.sampleRate, o.humHz);
        if (!humSource->load(error, &g_cancel)) {
            if (g_cancel.load()) {
                writer.reset();  // drops the temporary file
                return Outcome::Cancelled;
            }
            return runFailure(error, *readerSource);
        }
        for (std::size_t c = 0; c < humSource->found().size() && !o.quiet; ++c) {
            const denoise::Hum& h = humSource->found()[c];
            std::string line = job.input + ": channel " + std::to_string(c + 1) + ": ";
            if (h.fundamental <= 0) {
                line += "no hum found";
            } else {
                char hz[32];
                const auto end = std::to_chars(hz, hz + sizeof hz, h.fundamental, std::chars_format::fixed, 2).ptr;
                line += "hum at " + std::string(hz, end) + " Hz removed" + (profileHum ? " (noise profile)" : "") +
                        ", harmonics";
                for (int k : h.harmonics) line += " " + std::to_string(k);
            }
            printError(run.progress, line);
        }
        return {};
    }

    Outcome denoiseAndCommit()
    {
        denoise::Source& source = humSource ? static_cast<denoise::Source&>(*humSource) : *readerSource;
        denoise::WriterSink sink(*writer);
        control.progress = [this](std::int64_t done, std::int64_t total) { run.progress.update(done, total); };
        const denoise::Status status = denoise::run(source, sink, settings, control, report);
        // A signal after the last block still cancels: the output is not committed.
        if (status.code == denoise::Code::Cancelled || g_cancel.load()) {
            writer.reset();  // drops the temporary file
            return Outcome::Cancelled;
        }
        haveReport = status.ok();
        if (humSource)
            for (std::size_t c = 0; c < report.perChannel.size() && c < humSource->nonFinite().size(); ++c)
                report.perChannel[c].nonFinite += humSource->nonFinite()[c];
        if (!status)
            return runFailure(status.message, *readerSource);
        for (std::size_t c = 0; c < report.perChannel.size(); ++c)
            if (report.perChannel[c].nonFinite > 0)
                printError(run.progress, job.input + ": channel " + std::to_string(c + 1) + ": " +
                                             std::to_string(report.perChannel[c].nonFinite) +
                                             " non-finite samples (NaN or infinite) were taken as 0");
        if (!writer->commit(audioError))
            return outputFailure();
        if (toStdout && !stage.copyOut(error))
            return failure(error);
        return finished();
    }

    // Done, or written but truncated: the header promised more frames.
    Outcome finished()
    {
        const audio::Info& info = reader->info();
        const double wall = seconds();
        run.progress.finish(wall);
        if (promised > info.frames) {
            // Written all the same: what the file holds is de-noised.
            const std::string message = (fromStdin ? "standard input" : job.input) + ": truncated: header promises " +
                                        std::to_string(promised) + " frames, file holds " +
                                        std::to_string(info.frames);
            printError(run.progress, message);
            nlohmann::ordered_json entry = cli::inputJson(job, settings, &info, &report, wall, message);
            entry["output_written"] = true;
            record(run, job, startedAt, entry);
            ++run.failed;
            return Outcome::Failed;
        }
        record(run, job, startedAt, cli::inputJson(job, settings, &info, &report, wall, ""));
        return Outcome::Done;
    }
};

Outcome processOne(Run& run, const cli::Job& job)
{
    return OneInput(run, job).process();
}

// Help, a listing or a usage error ends the program here with its code.
std::optional<int> parse(int argc, char** argv, cli::Options& options)
{
    std::string out, err;
    auto code = cli::parseCommandLine(argc, argv, options, out, err);
    if (!code)
        return std::nullopt;
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    // Help or a listing that did not arrive is a failure (a full disk,
    // a closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "wavelet-denoise: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    return *code;
}

// The inputs of this task (the list file, the shard) and their outputs;
// false with a usage error.
bool planRun(const cli::Options& options, cli::ShardSet& shards, std::vector<cli::Job>& jobs, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!options.outDir.empty() && !fs::is_directory(options.outDir, ec)) {
        error = "-d/--out-dir: " + options.outDir + " is not a folder";
        return false;
    }
    std::string listText;
    if (!options.inputsFrom.empty() && !cli::readListFile(options.inputsFrom, listText, error))
        return false;
    if (!options.shard.empty()) {
        const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
        if (!cli::parseShards(options.shard, task ? task : "", shards, error))
            return false;
    }
    const std::vector<cli::ListedInput> inputs =
        cli::selectInputs(options.inputs, listText, options.nulSeparated, shards);
    listText = std::string();
    jobs = cli::planJobs(inputs, options);
    // The files read besides the inputs are inputs too.
    for (auto& job : jobs)
        if (job.refusal.empty() && job.output != "-")
            if (const char* option = cli::readFileOption(options, job.output))
                job.refusal = "the output " + job.output + " is the " + option + " file";
    for (const auto& job : jobs)
        if (job.refusal.empty() && job.output != "-" && !cli::knownExtension(job.output)) {
            error = job.output + " (the output of " + job.input + "): unknown extension; known: " +
                    cli::knownExtensionsText();
            return false;
        }
    return true;
}

// The report's name, refused before any work, so that hours of de-noising
// do not end in a report that cannot be written; a JSON Lines report is
// opened here. False with a usage error.
bool prepareReport(const cli::Options& options, const std::vector<cli::Job>& jobs, bool documentReport,
                   cli::JsonLinesLog& log, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    auto refuse = [&](const std::string& why) {
        error = "--report: " + why;
        return false;
    };
    if (fs::is_directory(options.report, ec))
        return refuse(options.report + " is a folder");
    if (documentReport && fs::exists(fs::symlink_status(options.report, ec)) && !options.force)
        return refuse(options.report +
                      " exists (use --force to replace it, or a JSON Lines report, which is appended to)");
    {
        // The same rules as for the audio outputs: a new name or a
        // regular file (a document replaces it only with --force; JSON
        // Lines are appended), never a device, FIFO or missing folder.
        audio::OutputTarget target;
        audio::Error why;
        if (!audio::checkOutputTarget(options.report, options.force || !documentReport, target, why))
            return refuse(why.message);
    }
    for (const auto& in : options.inputs)
        if (in != "-" && cli::samePlace(in, options.report))
            return refuse(options.report + " is an input");
    if (const char* option = cli::readFileOption(options, options.report))
        return refuse(options.report + " is the " + option + " file");
    for (const auto& job : jobs) {
        if (job.input != "-" && cli::samePlace(job.input, options.report))
            return refuse(options.report + " is an input");
        if (job.output != "-" && cli::samePlace(job.output, options.report))
            return refuse(options.report + " is also the output of " + job.input);
    }
    return documentReport || log.open(options.report, error);
}

// Partial outputs of this task's inputs whose writer died.
void removeLeftovers(const cli::Options& options, const std::vector<cli::Job>& jobs, cli::Progress& progress)
{
    std::vector<std::string> outputs, removed;
    for (const auto& job : jobs)
        if (job.refusal.empty())
            outputs.push_back(job.output);
    cli::removeStaleParts(outputs, removed);
    for (const auto& name : removed)
        if (!options.quiet)
            printError(progress, "removed " + name + ", left by an earlier run that did not finish");
}

int runMain(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "merge-reports")
        return cli::mergeReportsMain(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "join")
        return cli::joinMain(argc - 1, argv + 1);
    cli::Options options;
    if (auto code = parse(argc, argv, options))
        return *code;
    installSignalHandlers();

    auto usage = [](const std::string& message) {
        std::fprintf(stderr, "wavelet-denoise: %s\n", message.c_str());
        return kExitUsage;
    };
    std::string error;
    cli::ShardSet shards;
    std::vector<cli::Job> jobs;
    if (!planRun(options, shards, jobs, error))
        return usage(error);
    const bool documentReport = endsWith(options.report, ".json");
    cli::JsonLinesLog log;
    if (!cli::checkProfileTarget(options, jobs, error))
        return usage(error);
    if (!options.report.empty() && !prepareReport(options, jobs, documentReport, log, error))
        return usage(error);

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    cli::Progress progress(options.quiet ? cli::Progress::Mode::Off
                           : terminal    ? cli::Progress::Mode::Terminal
                                         : cli::Progress::Mode::Lines,
                           stderr);
    Run run{options, progress, {}, nullptr, {}, 0, false, {}};
    if (!options.noiseFromReport.empty() && !loadNoise(options.noiseFromReport, run.noise, error))
        return usage(error);
    run.context = cli::runContext(options.shard.empty() ? std::string() : cli::shardText(shards));
    if (!options.report.empty() && !documentReport)
        run.log = &log;
    removeLeftovers(options, jobs, progress);

    for (const auto& job : jobs) {
        if (g_cancel.load() || processOne(run, job) == Outcome::Cancelled) {
            printError(progress, "cancelled; no unfinished output is left");
            return kExitCancelled;
        }
    }

    if (documentReport) {
        nlohmann::ordered_json document;
        document["program"] = cli::versionText();
        document["failed"] = run.failed;
        document["inputs"] = run.entries;
        if (!cli::writeFileSafely(options.report, cli::reportText(document), options.force, error)) {
            printError(progress, error);
            return kExitFailed;
        }
    }
    return run.failed > 0 || run.logFailed ? kExitFailed : kExitOk;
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
