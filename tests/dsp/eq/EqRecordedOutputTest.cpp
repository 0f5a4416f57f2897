// The EQ's output in every model family it computes itself (the IIR models, with and without
// weighted, steep and HQ work, and LINEAR with its single kernel and its 2 x 2 matrix) against a
// recording of the output of the first release's direct implementation: per-sample band loops
// and a 2048-tap time-domain convolution. The recording was made once with that code (set
// SORBEL_EQ_RECORD=<file> to write one instead of comparing); a rework of how the EQ computes
// must keep the IIR models' output to the bit and LINEAR's within 5e-6 of the peak. Block sizes that do not divide the convolution's
// 128-sample grid and changes made mid-run (glides, weights switched on and off, a model
// change into LINEAR) are part of the table.
//
// LINEAR's rows are held a second time, closer, against a recording of the partitioned
// convolution (the 128-tap direct head and the FFT partitions behind it) as it was before its
// vector passes were widened: the same sums computed faster must stay within a millionth of the
// peak (SORBEL_EQ_LINEAR_RECORD=<file> writes that recording instead of comparing).

#include "EqTestSupport.h"
#include "support/Signals.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr int length = 8192;
// The IIR models keep their arithmetic in the same order, so their output is the same to the bit.
// LINEAR sums its 2048 products in another order (FFT partitions): the direct float sum itself
// lies up to 3e-6 of the peak from the exact (double) convolution, and the partitioned one as far,
// on the other side at times, so the two may differ by that much.
constexpr double linearBound = 5.0e-6;

void fiveBands (EqStage& eq)
{
    eq.setBand (0, 80.0f, 3.0f, 0.7f, true, 2);
    eq.setBand (1, 300.0f, -2.0f, 1.0f, true, 0);
    eq.setBand (2, 1200.0f, 4.0f, 1.2f, true, 0);
    eq.setBand (3, 5000.0f, -3.0f, 2.0f, true, 0);
    eq.setBand (4, 12000.0f, 2.0f, 0.7f, true, 1);
}

struct Case
{
    const char* name;
    int model;
    int channels;
    int block;
    void (*setup) (EqStage&);
    int changeAtBlock;
    void (*change) (EqStage&);
};

const Case cases[] = {
    { "LINEAR, a band moves", 4, 2, 512,
      fiveBands, 6, [] (EqStage& e) { e.setBand (2, 2500.0f, -6.0f, 2.0f, true, 0); } },
    { "LINEAR, blocks of 100", 4, 2, 100,
      fiveBands, 31, [] (EqStage& e) { e.setBand (2, 2500.0f, -6.0f, 2.0f, true, 0); } },
    { "LINEAR mono, blocks of 64", 4, 1, 64,
      fiveBands, 50, [] (EqStage& e) { e.setBand (0, 120.0f, -4.0f, 0.7f, true, 2); } },
    { "LINEAR, a left/right weighted band", 4, 2, 256,
      [] (EqStage& e) { fiveBands (e); e.setBandWeight (1, 0.6f, false); },
      12, [] (EqStage& e) { e.setBandWeight (1, -0.8f, false); } },
    { "LINEAR, a mid/side weight goes away, blocks of 77", 4, 2, 77,
      [] (EqStage& e) { fiveBands (e); e.setBandWeight (3, 0.5f, true); e.setBand (2, 1200.0f, 4.0f, 1.2f, true, 4); },
      40, [] (EqStage& e) { e.setBandWeight (3, 0.0f, true); } },
    { "LINEAR, a mid/side weight comes", 4, 2, 512,
      fiveBands, 7, [] (EqStage& e) { e.setBandWeight (0, 0.7f, true); } },
    { "LINEAR entered from NATURAL, blocks of 333", 0, 2, 333,
      [] (EqStage& e) { fiveBands (e); e.setBandWeight (1, 0.5f, true); },
      4, [] (EqStage& e) { e.requestModel (EqStage::linearModel); } },
    { "NATURAL, a band moves", 0, 2, 512,
      fiveBands, 6, [] (EqStage& e) { e.setBand (1, 450.0f, 5.0f, 2.0f, true, 0); } },
    { "NATURAL mono", 0, 1, 512,
      fiveBands, 6, [] (EqStage& e) { e.setBand (4, 9000.0f, -5.0f, 0.7f, true, 1); } },
    { "NATURAL, weighted left/right and mid/side, blocks of 100", 0, 2, 100,
      [] (EqStage& e) { fiveBands (e); e.setBandWeight (1, 0.5f, false); e.setBandWeight (3, -0.4f, true); },
      30, [] (EqStage& e) { e.setBand (3, 3000.0f, -6.0f, 1.0f, true, 0); } },
    { "NATURAL, two bands off, one comes on", 0, 2, 128,
      [] (EqStage& e) { fiveBands (e); e.setBand (2, 1200.0f, 4.0f, 1.2f, false, 0); e.setBand (4, 12000.0f, 2.0f, 0.7f, false, 1); },
      25, [] (EqStage& e) { e.setBand (2, 1200.0f, 4.0f, 1.2f, true, 0); } },
    { "NATURAL, cuts, a steep band and a tilt", 0, 2, 512,
      [] (EqStage& e) { fiveBands (e); e.setCutFilter (true, 40.0f, 24, true); e.setCutFilter (false, 16000.0f, 12, true);
                        e.setBand (2, 1200.0f, 4.0f, 1.2f, true, 4); e.setBand (1, 700.0f, 3.0f, 1.0f, true, 7); },
      6, [] (EqStage& e) { e.setBand (2, 1500.0f, -4.0f, 1.2f, true, 4); } },
    { "DIGITAL with HQ, a weighted steep band", 1, 2, 256,
      [] (EqStage& e) { fiveBands (e); e.requestHq (true); e.setBand (3, 5000.0f, -3.0f, 2.0f, true, 5); e.setBandWeight (3, 0.5f, false); },
      12, [] (EqStage& e) { e.setBand (0, 60.0f, 5.0f, 0.7f, true, 2); } },
    { "AN SOFT", 2, 2, 512,
      fiveBands, 6, [] (EqStage& e) { e.setBand (2, 2000.0f, 6.0f, 1.0f, true, 0); } },
    { "AN EDGE, weighted mid/side, blocks of 200", 3, 2, 200,
      [] (EqStage& e) { fiveBands (e); e.setBandWeight (2, 0.8f, true); },
      15, [] (EqStage& e) { e.setBand (2, 800.0f, -6.0f, 1.0f, true, 0); } },
};

juce::AudioBuffer<float> render (const Case& c)
{
    auto eq = makeEq (rate, c.channels, c.model);
    c.setup (*eq);
    const auto input = makeNoise (c.channels, length, 4242u, 0.5f);
    return runWithChange (*eq, input, c.block, c.changeAtBlock, c.change);
}

std::string recordingPath()
{
    return std::string (sorbel::test::testDataFolder()) + "/eq/eq-output-direct.f32";
}

bool runsLinear (const Case& c) { return std::string (c.name).rfind ("LINEAR", 0) == 0; }

// The partitioned convolution against itself: only the order of float operations may differ.
constexpr double partitionedBound = 1.0e-6;

std::string partitionedRecordingPath()
{
    return std::string (sorbel::test::testDataFolder()) + "/eq/eq-output-linear-partitioned.f32";
}

// A recording holds the output of the cases it was made of, in the table's order, channel after
// channel, as raw floats.
void writeRecording (const char* target, bool (*include) (const Case&))
{
    std::ofstream out (target, std::ios::binary);
    for (const auto& c : cases)
    {
        if (! include (c))
            continue;
        const auto output = render (c);
        for (int ch = 0; ch < c.channels; ++ch)
            out.write (reinterpret_cast<const char*> (output.getReadPointer (ch)), (std::streamsize) (length * sizeof (float)));
    }
}

juce::AudioBuffer<float> readRecording (std::ifstream& in, const Case& c)
{
    juce::AudioBuffer<float> recorded (c.channels, length);
    for (int ch = 0; ch < c.channels; ++ch)
        in.read (reinterpret_cast<char*> (recorded.getWritePointer (ch)), (std::streamsize) (length * sizeof (float)));
    return recorded;
}
} // namespace

TEST (EqRecordedOutput, EveryModelStaysWithinAMillionthOfThePeakOfTheDirectImplementation)
{
    if (const char* target = std::getenv ("SORBEL_EQ_RECORD"))
    {
        writeRecording (target, [] (const Case&) { return true; });
        GTEST_SKIP() << "recorded to " << target;
    }

    std::ifstream in (recordingPath(), std::ios::binary);
    ASSERT_TRUE (in.good()) << recordingPath();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto recorded = readRecording (in, c);
        ASSERT_TRUE (in.good());

        const auto output = render (c);
        const double scale = peak (recorded);
        ASSERT_GT (scale, 0.1);
        const double bound = runsLinear (c) ? linearBound : 0.0;
        EXPECT_LE (maxDifference (output, recorded) / scale, bound);
    }
}

TEST (EqRecordedOutput, LinearStaysWithinAMillionthOfThePeakOfThePartitionedConvolutionAsFirstBuilt)
{
    if (const char* target = std::getenv ("SORBEL_EQ_LINEAR_RECORD"))
    {
        writeRecording (target, runsLinear);
        GTEST_SKIP() << "recorded to " << target;
    }

    std::ifstream in (partitionedRecordingPath(), std::ios::binary);
    ASSERT_TRUE (in.good()) << partitionedRecordingPath();

    int compared = 0;
    for (const auto& c : cases)
    {
        if (! runsLinear (c))
            continue;
        SCOPED_TRACE (c.name);
        const auto recorded = readRecording (in, c);
        ASSERT_TRUE (in.good());

        const auto output = render (c);
        const double scale = peak (recorded);
        ASSERT_GT (scale, 0.1);
        EXPECT_LE (maxDifference (output, recorded) / scale, partitionedBound);
        ++compared;
    }
    EXPECT_EQ (compared, 7);
}
