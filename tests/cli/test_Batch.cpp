// Batches: fixed input lists and shards, resume, JSON Lines reports and
// their merge, partial files left by dead writers.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Seven small recordings n0.wav ... n6.wav in dir/in; their names in list
// order (not sorted: n3 first) in dir/list.
std::vector<std::string> makeBatch(const TempDir& dir, const std::string& separator = "\n")
{
    // Makes in and out inside the given folder. The list holds absolute paths, each followed by
    // the separator, including the last.
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("out"));
    // The unsorted order makes list positions differ from the names' numbers, so the tests can
    // tell list order from sorted order: position 0 is n3 and position 1 is n0.
    const int order[] = {3, 0, 6, 1, 5, 2, 4};
    std::vector<std::string> names;
    std::string list;
    for (int i : order) {
        const std::string path = dir.File("in/n" + std::to_string(i) + ".wav");
        // Each recording is 8000 Hz mono and 600 + 100*i frames long, with noise seeded by i, so
        // the files differ in both length and content.
        writeRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                       toneNoise(600 + 100 * static_cast<std::size_t>(i), 1, 3000, 300, static_cast<std::uint32_t>(i),
                                 32767, true));
        names.push_back(path);
        list += path + separator;
    }
    writeText(dir.File("list"), list);
    return names;
}

// Parses one JSON value per line; nlohmann::json::parse throws on a malformed line, which fails
// the test.
std::vector<nlohmann::json> readJsonLines(const std::string& path)
{
    std::vector<nlohmann::json> records;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line))
        records.push_back(nlohmann::json::parse(line));
    return records;
}

// These options are shared by the batch runs below.
const std::vector<std::string> kQuick{"-q", "-t", "none", "-w", "db3", "-J", "2", "-N", "8"};

TEST(Batch, ShardsArePositionsInTheListInTheOrderGiven)
{
    struct Case {
        std::string shard, arrayTask, separator;
        std::vector<int> positions;  // of the list that the task de-noises, in order
    };
    // A shard "k/n" takes the positions p where p mod n equals k; for example, "2/3" of 7
    // positions gives 2 and 5. "1,2/3" and "0-1/4" join several remainders, and "/n" takes k from
    // SLURM_ARRAY_TASK_ID. The same rule holds for a NUL-separated list.
    const Case cases[] = {
        {"", "", "\n", {0, 1, 2, 3, 4, 5, 6}},
        {"0/3", "", "\n", {0, 3, 6}},
        {"2/3", "", "\n", {2, 5}},
        {"1,2/3", "", "\n", {1, 2, 4, 5}},
        {"0-1/4", "", "\n", {0, 1, 4, 5}},
        {"/3", "1", "\n", {1, 4}},
        {"/7", "6", "\n", {6}},
        {"4/5", "", std::string(1, '\0'), {4}},
        {"1/2", "", std::string(1, '\0'), {1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shard + " task " + c.arrayTask);
        TempDir dir;
        const auto names = makeBatch(dir, c.separator);
        std::vector<std::string> args = kQuick;
        args.insert(args.end(), {"--inputs-from", dir.File("list"), "-d", dir.File("out"), "--report",
                                 dir.File("r.jsonl")});
        // -0 says the list is separated by NUL bytes rather than newlines.
        if (c.separator[0] == '\0')
            args.push_back("-0");
        if (!c.shard.empty())
            args.insert(args.end(), {"--shard", c.shard});
        Env env;
        if (!c.arrayTask.empty())
            env.push_back({"SLURM_ARRAY_TASK_ID", c.arrayTask});
        const Result r = runTool(args, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> expected;
        for (int p : c.positions)
            expected.push_back(std::filesystem::path(names[static_cast<std::size_t>(p)]).filename().string());
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        // The out folder must hold exactly the shard's outputs; the expected names are sorted
        // because listFolder sorts.
        EXPECT_EQ(listFolder(dir.File("out")), sorted);
        const auto records = readJsonLines(dir.File("r.jsonl"));
        ASSERT_EQ(records.size(), expected.size());
        // Records follow the shard's list order, each carrying its list position. array_task is
        // null exactly when the environment variable was unset.
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]["input"], names[static_cast<std::size_t>(c.positions[i])]);
            EXPECT_EQ(records[i]["position"], c.positions[i]);
            EXPECT_EQ(records[i]["result"], "ok");
            EXPECT_EQ(records[i]["array_task"].is_null(), c.arrayTask.empty());
            for (const char* key : {"shard", "job", "host", "start", "end"})
                EXPECT_TRUE(records[i].contains(key)) << key;
        }
    }
}

TEST(Batch, ResumeAfterAFailureRedoesNothingAndMergeShowsCoverage)
{
    TempDir dir;
    const auto names = makeBatch(dir);
    // The good bytes are kept so that this input can be mended later. The garbage replacement
    // makes only this one input fail while the other six still decode.
    const std::string good = readText(names[2]);
    writeText(names[2], "RIFF, but not a recording");
    std::vector<std::string> args = kQuick;
    args.insert(args.end(), {"--inputs-from", dir.File("list"), "-d", dir.File("out"), "--skip-existing"});

    std::vector<std::string> first = args;
    first.insert(first.end(), {"--report", dir.File("r1.jsonl")});
    Result r = runTool(first);
    // One failed input gives exit code 1, and the other six outputs are still written.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(names[2]), std::string::npos) << r.err;
    ASSERT_EQ(listFolder(dir.File("out")).size(), 6u);

    // merge-reports checks the report against the list and exits with 1 while any listed input has
    // no success.
    r = runTool({"merge-reports", "--inputs-from", dir.File("list"), dir.File("r1.jsonl")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("failed: " + names[2]), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("inputs 7, done 6, failed 1, missing 0, duplicated 0"), std::string::npos) << r.out;

    // The input mended; the finished outputs stay as they are.
    writeText(names[2], good);
    // The time and bytes of a finished output are saved, to prove that --skip-existing leaves it
    // untouched.
    const auto before = std::filesystem::last_write_time(dir.File("out/n0.wav"));
    const std::string bytes = readText(dir.File("out/n0.wav"));
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--report", dir.File("r2.jsonl")});
    r = runTool(again);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listFolder(dir.File("out")).size(), 7u);
    EXPECT_EQ(std::filesystem::last_write_time(dir.File("out/n0.wav")), before);
    EXPECT_EQ(readText(dir.File("out/n0.wav")), bytes);
    // Any record not marked "skipped" counts as ok here, so the rerun must skip the six finished
    // inputs and process only n2.
    int skipped = 0, ok = 0;
    for (const auto& record : readJsonLines(dir.File("r2.jsonl")))
        (record["result"] == "skipped" ? skipped : ok) += 1;
    EXPECT_EQ(skipped, 6);
    EXPECT_EQ(ok, 1);

    // With both reports merged, n2 counts as done because r2 holds its success, which outweighs
    // the failure in r1.
    r = runTool({"merge-reports", "--inputs-from", dir.File("list"), dir.File("r1.jsonl"), dir.File("r2.jsonl")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("inputs 7, done 7, failed 0, missing 0, duplicated 0"), std::string::npos) << r.out;
}

TEST(Batch, MergeNamesMissingFailedAndDuplicatedInputs)
{
    TempDir dir;
    writeText(dir.File("list"), "a.wav\nb.wav\nc.wav\nd.wav\ne.wav\ne.wav\nf.wav\n");
    // Record by record: a done, b failed then done on the re-run, c failed
    // twice, d done twice, e (listed twice) done once, f never reported.
    writeText(dir.File("r1.jsonl"),
              "{\"input\":\"a.wav\",\"result\":\"ok\"}\n"
              "{\"input\":\"b.wav\",\"result\":\"failed\",\"error\":\"b.wav: cannot read\"}\n"
              "{\"input\":\"c.wav\",\"result\":\"failed\",\"error\":\"c.wav: not a supported audio file\"}\n"
              "{\"input\":\"d.wav\",\"result\":\"ok\"}\n");
    writeText(dir.File("r2.jsonl"),
              "{\"input\":\"b.wav\",\"result\":\"ok\"}\n"
              "{\"input\":\"c.wav\",\"result\":\"failed\",\"error\":\"c.wav: not a supported audio file\"}\n"
              "{\"input\":\"d.wav\",\"result\":\"ok\"}\n"
              "{\"input\":\"e.wav\",\"result\":\"ok\"}\n"
              "{\"input\":\"a.wav\",\"result\":\"skipped\"}\n");
    // b counts as done because a success follows its failure, while c failed both times. d,
    // reported ok twice, and e, listed twice, are both duplicated, and f is missing. a's skipped
    // record adds no second done. "inputs 6" counts the distinct names among the 7 lines, and -o
    // writes all 9 records combined.
    const Result r = runTool({"merge-reports", "--inputs-from", dir.File("list"), "-o", dir.File("all.jsonl"),
                              dir.File("r1.jsonl"), dir.File("r2.jsonl")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "failed: c.wav (c.wav: not a supported audio file)\n"
                     "duplicated: d.wav (de-noised 2 times)\n"
                     "duplicated: e.wav (listed 2 times)\n"
                     "missing: f.wav\n"
                     "inputs 6, done 4, failed 1, missing 1, duplicated 2\n");
    EXPECT_EQ(readJsonLines(dir.File("all.jsonl")).size(), 9u);

    writeText(dir.File("list2"), "a.wav\nb.wav\n");
    // Records for inputs that are not in the list are named as unlisted and make the merge fail.
    const Result whole = runTool({"merge-reports", "--inputs-from", dir.File("list2"), dir.File("r2.jsonl")});
    EXPECT_EQ(whole.exitCode, 1);
    EXPECT_NE(whole.out.find("unlisted: c.wav"), std::string::npos) << whole.out;
}

TEST(Batch, StalePartialFilesGoButALiveWritersStays)
{
    TempDir dir;
    const auto names = makeBatch(dir);
    // Partial files follow the pattern .<output>.<hex>.part. The foreign one names no output of
    // this run, so it must be left alone.
    const std::string stale = dir.File("out/.n0.wav.1f2e3d4c5b6a7980.part");
    const std::string live = dir.File("out/.n1.wav.abcdef0123456789.part");
    const std::string foreign = dir.File("out/.other.wav.1234.part");  // no output of this run
    for (const auto& name : {stale, live, foreign})
        writeText(name, "half a recording");

    // A live writer: a process that holds the lock on its partial file.
    int ready[2], release[2];
    // The ready pipe reports whether the child took the lock. The release pipe keeps the child
    // holding it until the run has been checked.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(live.c_str(), O_RDWR);
        // The child sends 'y' only if it opened the file and holds an exclusive flock on it, and
        // it keeps that lock until it exits.
        char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Waiting for the child's answer ensures the lock is held before the program starts, so the
    // outcome does not depend on timing.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    std::vector<std::string> args = kQuick;
    args.insert(args.end(), {"--inputs-from", dir.File("list"), "-d", dir.File("out")});
    const Result r = runTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(foreign));
    EXPECT_EQ(readText(live), "half a recording");

    (void)!::write(release[1], &c, 1);
    // The child exits after the release byte and so drops its lock, and waitpid reaps it before
    // the next run.
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);

    // Its writer gone, the next run takes it away.
    const Result again = runTool({"-q", "-t", "none", "-w", "db3", "--skip-existing", "-d", dir.File("out"), names[3]});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // names[3] is n1, the output whose partial file the dead writer left, so this run clears that
    // file.
    EXPECT_FALSE(exists(live));
}

} // namespace

namespace {

TEST(Batch, ListFromStandardInputAndShardErrors)
{
    TempDir dir;
    const auto names = makeBatch(dir);
    // The command runs through the shell so that the list can reach stdin by redirection, and "-"
    // reads the list from there.
    std::string command = WAVELET_DENOISE;
    for (const auto& s : kQuick)
        command += " " + s;
    command += " --inputs-from - --shard 1/2 -d " + dir.File("out") + " < " + dir.File("list");
    const Result r = runCommand({"sh", "-c", command});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Positions 1, 3 and 5 of the list: n0, n1 and n2.
    EXPECT_EQ(listFolder(dir.File("out")), (std::vector<std::string>{"n0.wav", "n1.wav", "n2.wav"}));

    // Each shard must be a usage error, exit 2 with a message naming --shard. They cover an index
    // equal to the count, a range past it, a count too large, a non-number, zero shards and a
    // reversed range.
    for (const char* shard : {"3/3", "0-3/3", "1/99999999999", "1,x/3", "/0", "2-1/3"}) {
        const Result bad = runTool({"-q", "--shard", shard, names[0]});
        EXPECT_EQ(bad.exitCode, 2) << shard;
        EXPECT_NE(bad.err.find("--shard"), std::string::npos) << bad.err;
    }
}

} // namespace

// A report that cannot be read is a usage error naming it once.
TEST(Batch, MergeNamesAnUnreadableReportOnce)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.jsonl"));
    // A missing report is a usage error: the message starts with the name and "cannot open (", and
    // the name appears only once.
    Result r = runTool({"merge-reports", dir.File("missing.jsonl")});
    EXPECT_EQ(r.exitCode, 2);
    const std::string head = "wavelet-denoise merge-reports: " + dir.File("missing.jsonl") + ": cannot open (";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(dir.File("missing.jsonl"), head.size()), std::string::npos) << r.err;
    // A folder given as a report gets its own one-line message, with no system error text.
    r = runTool({"merge-reports", dir.File("folder.jsonl")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "wavelet-denoise merge-reports: " + dir.File("folder.jsonl") + " is a folder\n");
}
