// One long recording across tasks: stretches de-noised with --range and
// joined give the bytes of one run over the whole recording.
#include <gtest/gtest.h>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Cut points are the --range bounds as text, either frame numbers or seconds with an 's'.
struct RangeCase {
    std::vector<std::string> settings;
    int format;
    std::vector<std::string> cuts;  // the parts are [0, c1), [c1, c2), ..., [cn, end)
};

// Each case runs once over the whole input, then once per part with --range; the parts, joined
// with the join subcommand, must equal the whole run byte for byte, header included.
TEST(Range, PartsJoinedEqualOneRun)
{
    const int pcm = SF_FORMAT_WAV | SF_FORMAT_PCM_16, flt = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const RangeCase cases[] = {
        // Every engine kind, cut at the first and last frame, around powers of
        // two and block seams, and at odd places.
        {{"-w", "ri-spline", "-J", "3", "-N", "11"}, pcm, {"1", "511", "512", "513", "2048", "7777", "19999"}},
        {{"-w", "db3", "-J", "4", "-N", "9", "-t", "bayes"}, pcm, {"100", "1000", "1001", "9000", "15000"}},
        {{"-w", "sym4", "-J", "2", "-N", "8", "-t", "universal"}, flt, {"3", "256", "4095", "4097", "19990"}},
        {{"-w", "coif1", "-J", "3", "-N", "9", "-t", "fixed", "--fixed", "2,2,1,0,0,300"}, pcm, {"10000"}},
        {{"-w", "bspline3", "-J", "3", "-N", "10", "-t", "sure"}, pcm, {"1024", "3000", "3001"}},
        {{"-w", "battle-lemarie-cubic", "-J", "2", "-N", "10", "-t", "bayes"}, pcm, {"2", "6000", "19998"}},
        // Seconds at 8000 Hz: 0.5 s = frame 4000.
        {{"-w", "db2", "-J", "2", "-N", "8"}, pcm, {"0.5s", "1.25s"}},
    };
    for (const RangeCase& c : cases) {
        // settings[1] is the wavelet name, since every case starts with -w.
        SCOPED_TRACE(c.settings[1]);
        TempDir dir;
        // Float files use full scale 1.0 and PCM 32767; the tone amplitude and noise sigma are
        // scaled to match, and the last argument is true only for PCM.
        const double limit = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? 1.0 : 32767;
        const double amp = limit > 1 ? 6000 : 0.2, sigma = limit > 1 ? 500 : 0.015;
        // 20000 stereo frames at 8000 Hz, 2.5 s, so every cut lies inside the recording.
        writeRecording(dir.File("in.wav"), c.format, 8000, toneNoise(20000, 2, amp, sigma, 5, limit, limit > 1));
        std::vector<std::string> base{"-q"};
        base.insert(base.end(), c.settings.begin(), c.settings.end());

        std::vector<std::string> args = base;
        args.insert(args.end(), {"-o", dir.File("whole.wav"), dir.File("in.wav")});
        Result r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        std::vector<std::string> join{"join", "-o", dir.File("joined.wav")};
        std::string from = "0";
        // Runs cuts.size() + 1 times; the last pass leaves to empty, giving an open end. With cuts
        // {"10000"} the ranges are "0:10000" and "10000:".
        for (std::size_t i = 0; i <= c.cuts.size(); ++i) {
            const std::string to = i < c.cuts.size() ? c.cuts[i] : "";
            const std::string part = dir.File("part" + std::to_string(i) + ".wav");
            args = base;
            args.insert(args.end(), {"--range", from + ":" + to, "-o", part, dir.File("in.wav")});
            r = runTool(args);
            ASSERT_EQ(r.exitCode, 0) << from << ":" << to << " " << r.err;
            join.push_back(part);
            // Each part starts where the last one ended, so the parts cover the recording with no
            // gap or overlap.
            from = to;
        }
        r = runTool(join);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readText(dir.File("joined.wav")), readText(dir.File("whole.wav")));
    }
}

// With --noise global a part cannot see the whole recording, so a first pass with --estimate-noise
// writes the noise to a report that each part then reads.
TEST(Range, GlobalNoiseFromAFirstPass)
{
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                   toneNoise(30000, 2, 6000, 700, 11, 32767, true));
    const std::vector<std::string> base{"-q", "-w", "db3", "-J", "4", "-N", "10", "-t", "universal", "--noise",
                                        "global"};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-o", dir.File("whole.wav"), dir.File("in.wav")});
    Result r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    args = base;
    args.insert(args.end(), {"--estimate-noise", "--report", dir.File("noise.jsonl"), dir.File("in.wav")});
    r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // --estimate-noise writes only the report; no audio file may appear.
    EXPECT_EQ(listFolder(dir.Path()), (std::vector<std::string>{"in.wav", "noise.jsonl", "whole.wav"}));

    std::vector<std::string> join{"join", "-o", dir.File("joined.wav")};
    // The middle range is one frame long.
    for (const char* range : {"0:12345", "12345:12346", "12346:"}) {
        // join already holds three entries, so the parts are named part3 to part5.
        const std::string part = dir.File("part" + std::to_string(join.size()) + ".wav");
        args = base;
        args.insert(args.end(), {"--noise-from-report", dir.File("noise.jsonl"), "--range", range, "-o", part,
                                 dir.File("in.wav")});
        r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << range << " " << r.err;
        join.push_back(part);
    }
    r = runTool(join);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readText(dir.File("joined.wav")), readText(dir.File("whole.wav")));

    // Parts that do not belong together are refused.
    writeRecording(dir.File("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                   toneNoise(100, 1, 6000, 700, 1, 32767, true));
    // A stereo and a mono part cannot be joined: a usage error that names the mono file, and no
    // output is written.
    r = runTool({"join", "-o", dir.File("bad.wav"), dir.File("whole.wav"), dir.File("mono.wav")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("mono.wav"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.File("bad.wav")));
}

} // namespace
