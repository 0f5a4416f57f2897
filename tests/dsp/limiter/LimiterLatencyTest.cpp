// The limiter core's reported latency is the true delay of its output (of a pulse well inside
// the audio band), in every mode,
// inter-sample-peak oversampling and sample rate; switched off it is a pure delay.

#include "dsp/limiter/LimiterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

TEST (LimiterLatency, ImpulseArrivesAfterTheReportedLatency)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& mode : engineBModes())
            for (const int exponent : { 0, 2, 3, 4 })
            {
                SCOPED_TRACE (std::to_string (fs) + " Hz, " + mode.name + ", detection 2^" + std::to_string (exponent));
                LimiterCore core;
                prepareCore (core, fs, mode.mode, exponent);
                const int latency = core.getLatencySamples();
                // The latency is the plain sum of three stages in series. Checking the sum first
                // tells a wrong report apart from a wrong delay, which the peak position below
                // would show.
                EXPECT_EQ (latency, core.lookAheadSamples + core.oversamplerLatency + core.governorLatency);

                const int at = 1000;
                // The buffer runs 2048 samples past the expected arrival, so a pulse that comes
                // too late is still found and shows up as a wrong number of samples.
                const auto input = makeSmoothPulse (stereo, at + latency + 2048, at, 0.25f);
                const auto output = runCore (core, input, { 512, 100 });

                for (int c = 0; c < stereo; ++c)
                    EXPECT_EQ (indexOfPeak (output, c) - at, latency) << "channel " << c;
            }
}

TEST (LimiterLatency, LookAheadFollowsTheSampleRate)
{
    const struct
    {
        double fs;
        // 8 ms of samples, truncated: 44100 x 0.008 = 352.8 gives 352, while 48000 and 96000 give
        // 384 and 768 exactly.
        int lookAhead;
    } cases[] { { 44100.0, 352 }, { 48000.0, 384 }, { 96000.0, 768 } };

    for (const auto& c : cases)
    {
        LimiterCore core;
        core.prepare ({ c.fs, 512, 2 });
        EXPECT_EQ (core.lookAheadSamples, c.lookAhead) << c.fs;
        // A fixed count of samples means that the time it stands for shrinks with the rate: about
        // 3.5 ms at 48 kHz, half of that at 96 kHz.
        EXPECT_EQ (core.governorLatency, 170) << c.fs;   // the same at every rate
        EXPECT_GE (core.oversamplerLatency, 0);
        EXPECT_LE (core.oversamplerLatency, 63);
    }
}

TEST (LimiterBypass, SwitchedOffCoreIsTheInputDelayedByTheLatency)
{
    // Hot material that the limiter would change a lot; off, it must pass bit for bit.
    for (const auto& mode : engineBModes())
        for (const double fs : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (std::string (mode.name) + ", " + std::to_string (fs));
            LimiterCore core;
            // Switched off before the first block, so no crossfade from the limited signal gets
            // into the output and the comparison can cover it from sample 0.
            core.enabled = false;
            prepareCore (core, fs, mode.mode, 3);
            core.setBipolarControl (0.6f);
            const auto input = makeNoiseBursts (static_cast<int> (0.5 * fs), fs);

            const auto output = runCore (core, input, { 512, 7, 1 });

            EXPECT_EQ (maxDifference (output, delayedCopy (input, core.getLatencySamples())), 0.0f);
            EXPECT_EQ (core.averageGainDb, 0.0f);
        }
}

TEST (LimiterBypass, SwitchingOffCrossfadesWithin20MsToTheDelayedInput)
{
    constexpr double fs = 48000.0;
    // 12288 is 24 x 512, so blocks 0 to 23 run switched on and block 24 is the first one switched
    // off.
    constexpr int switchAt = 12288;  // a block boundary
    LimiterCore core;
    prepareCore (core, fs, 1, 3);
    const auto input = makeNoiseBursts (static_cast<int> (fs), fs);
    juce::AudioBuffer<float> output (input);

    for (int offset = 0; offset < output.getNumSamples(); offset += 512)
    {
        core.enabled = offset < switchAt;
        // The block refers to the memory of output, so process works in place on it. 48000 samples
        // are 93 full blocks and a last one of 384, which is why the length is capped.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), stereo, offset,
                                        juce::jmin (512, output.getNumSamples() - offset));
        core.process (block);
    }

    const int latency = core.getLatencySamples();
    const auto expected = delayedCopy (input, latency);
    // The crossfade may take 0.02 x 48000 = 960 samples after the switch; the latency and one more
    // sample are added as margin. From there on the output has to match exactly, not just closely.
    const int settled = switchAt + static_cast<int> (0.02 * fs) + latency + 1;
    EXPECT_EQ (maxDifference (output, expected, settled), 0.0f);
    // Without this check the test would also pass on a core that never limits, since its output
    // would equal the delayed input throughout.
    EXPECT_GT (maxDifference (output, expected, 0), 0.1f) << "the limiter acted while it was on";
}
} // namespace
