// Recordings held in their own precision: which precision a file gets, how
// values are stored, and 24-bit and float files whose output is held on
// exactly the values saved.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "Recording.h"
#include "TestFiles.h"

using namespace recording;

// Checks that precisionFor maps each libsndfile format code to a precision that holds its samples
// exactly. 16-bit, unsigned 8-bit and u-law go to Int16. 24-bit, float and Vorbis go to Float,
// since a float's 24-bit significand holds a 24-bit sample. 32-bit PCM and double go to Double.
// bytesPer gives the storage size of one value in each precision.
TEST(Samples, EachFileGetsThePrecisionThatHoldsItExactly)
{
    struct Case {
        int format;
        Precision precision;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, Precision::Int16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Precision::Int16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, Precision::Int16},
        {SF_FORMAT_WAV | SF_FORMAT_ULAW, Precision::Int16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, Precision::Float},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, Precision::Float},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, Precision::Float},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_32, Precision::Double},
        {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, Precision::Double},
    };
    // std::hex prints the failing format code in hex, so its major-format and subtype bits can be
    // read apart.
    for (const Case& c : cases) EXPECT_EQ(precisionFor(c.format), c.precision) << std::hex << c.format;
    EXPECT_EQ(bytesPer(Precision::Int16), 2);
    EXPECT_EQ(bytesPer(Precision::Float), 4);
    EXPECT_EQ(bytesPer(Precision::Double), 8);
}

// Writes the same doubles into Int16 and Float storage and reads each value back, covering halves,
// out-of-range values, NaN and the infinities.
TEST(Samples, StoredValuesRoundAndSaturateWithoutUndefinedCasts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<double> in = {0.5, 1.5, 2.5, -0.5, -1.5, 32767.4, 40000.0, -40000.0, nan, inf, -inf, 1e300, 0.1};
    // Int16 rounds ties to the even integer (0.5 to 0, 2.5 to 2, -1.5 to -2), clamps out-of-range
    // values and infinities to -32768..32767, and stores NaN as 0.
    const std::vector<double> int16 = {0, 2, 2, 0, -2, 32767, 32767, -32768, 0, 32767, -32768, 32767, 0};
    // Float keeps NaN and the infinities but clamps a finite value beyond the float range, such as
    // 1e300, to FLT_MAX. 32767.4 and 0.1 become their nearest floats.
    const std::vector<double> f32 = {0.5, 1.5, 2.5, -0.5, -1.5, static_cast<double>(32767.4f), 40000, -40000,
                                     nan, inf, -inf, FLT_MAX, static_cast<double>(0.1f)};
    SampleChannels a, b;
    a.allocate(1, static_cast<std::int64_t>(in.size()), Precision::Int16);
    b.allocate(1, static_cast<std::int64_t>(in.size()), Precision::Float);
    a.write(0, 0, static_cast<std::int64_t>(in.size()), in.data());
    b.write(0, 0, static_cast<std::int64_t>(in.size()), in.data());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(a.at(0, static_cast<std::int64_t>(i)), int16[i]) << i;
        // NaN never compares equal to itself, so that case is checked with isnan instead of
        // EXPECT_EQ.
        if (std::isnan(f32[i]))
            EXPECT_TRUE(std::isnan(b.at(0, static_cast<std::int64_t>(i))));
        else
            EXPECT_EQ(b.at(0, static_cast<std::int64_t>(i)), f32[i]) << i;
    }
}

// Writes 24-bit, float and 32-bit WAV files with libsndfile, then checks the precision the input
// is held in and its values in 16-bit units. It then runs the "fixed" rule, saves, reopens the
// saved file and requires every frame to equal the held output.
TEST(Samples, TwentyFourBitAndFloatFilesKeepTheirValuesAndTheOutputIsHeldAsSaved)
{
    TempDir dir;
    constexpr int kFrames = 40000;
    struct Case {
        int subtype;
        Precision precision;
    } cases[] = {{SF_FORMAT_PCM_24, Precision::Float}, {SF_FORMAT_FLOAT, Precision::Float},
                 {SF_FORMAT_PCM_32, Precision::Double}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.subtype);
        const std::string path = dir.File("in" + std::to_string(k.subtype) + ".wav");
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | k.subtype;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // 24-bit steps as ints: frame i holds (i * 7919 mod 2^22) - 2^21 steps
        // of 2^-8 in 16-bit units, plus a tone, all exact in the file.
        std::vector<int> ints(kFrames);
        // Frame 0 gives (0 - 2^21 + 0) * 256 = -536870912, which reads back as -8192. The sum
        // stays within about ±5.1e6, below 2^23, so times 256 it fits an int, and the low 8 bits
        // that a 24-bit file drops are always zero.
        for (int i = 0; i < kFrames; ++i)
            ints[i] = static_cast<int>((static_cast<long long>(i) * 7919 % (1 << 22)) - (1 << 21) +
                                       std::lround(3.0e6 * std::sin(i * 0.01))) * 256;
        if (k.subtype == SF_FORMAT_FLOAT) {
            // Floats in the file's own scale (full scale 1), exact in float.
            std::vector<float> fl(kFrames);
            // Dividing by 2^31 scales to full scale 1. A value with at most 24 significant bits
            // and a power-of-two divisor stays exact in float.
            for (int i = 0; i < kFrames; ++i) fl[i] = static_cast<float>(ints[i] / 2147483648.0);
            ASSERT_EQ(sf_writef_float(f, fl.data(), kFrames), kFrames);
        } else {
            ASSERT_EQ(sf_writef_int(f, ints.data(), kFrames), kFrames);
        }
        sf_close(f);

        Recording r;
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        EXPECT_EQ(r.input().precision(), k.precision);
        // int n (a multiple of 256) read back is n / 2^16 in 16-bit units.
        for (int i = 0; i < kFrames; i += 97)
            ASSERT_EQ(r.input().at(0, i), static_cast<double>(ints[i]) / 65536.0) << i;

        // After the run, the loop waits with no deadline until poll reports that the run has
        // ended.
        r.settings.rule = "fixed";
        ASSERT_TRUE(r.start(error)) << error;
        while (!r.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
        // The output is held in the input's precision, so the save that follows writes exactly the
        // values held.
        EXPECT_EQ(r.output().precision(), k.precision);
        const std::string out = dir.File("out" + std::to_string(k.subtype) + ".wav");
        ASSERT_TRUE(r.save(out, false, error)) << error;
        Recording back;
        ASSERT_TRUE(back.open(out, error)) << error;
        ASSERT_EQ(back.frames(), kFrames);
        // Equality for every frame, not only a sampled few, shows that the save and the reopen
        // lost nothing.
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(back.input().at(0, i), r.output().at(0, i)) << i;
    }
}

// Storage comes as zeros in every precision, also where memory just freed
// held other values (small and large allocations alike).
TEST(Samples, AllocatedStorageIsZeroEvenAfterOtherValues)
{
    // Tests each precision with a 1000-frame and a 3 * 2^20-frame allocation over three rounds.
    for (const Precision p : {Precision::Int16, Precision::Float, Precision::Double}) {
        for (const std::int64_t frames : {std::int64_t{1000}, std::int64_t{3} << 20}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(p)) + ", " + std::to_string(frames) + " frames");
            SampleChannels s;
            const std::vector<double> ones(static_cast<std::size_t>(frames), 1234.0);
            for (int round = 0; round < 3; ++round) {
                s.allocate(2, frames, p);
                ASSERT_EQ(s.frames(), frames);
                std::vector<double> back(static_cast<std::size_t>(frames), -1.0);
                for (int c = 0; c < 2; ++c) {
                    s.read(c, 0, frames, back.data());
                    // Every value must read back as zero, including in the rounds that allocate
                    // again after 1234.0 was written.
                    EXPECT_EQ(std::count(back.begin(), back.end(), 0.0), frames);
                    // Filling the storage before the next allocate means memory reused from this
                    // round would show 1234.0 instead of zeros.
                    s.write(c, 0, frames, ones.data());
                }
            }
        }
    }
}
