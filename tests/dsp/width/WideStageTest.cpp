#include "dsp/width/WideStage.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// Transparent settings: nothing added, nothing faded, both bands open.
void setTransparent (WideStage& stage)
{
    stage.amount = 0.0f;
    stage.monoAmount = 0.0f;
    stage.partialWidener.amount = 0.0f;
    stage.bandLowHz = stage.monoBandLowHz = 5.0f;
    stage.bandHighHz = stage.monoBandHighHz = 48000.0f;
}

juce::AudioBuffer<float> runStage (WideStage& stage, const juce::AudioBuffer<float>& input, int size = blockSize)
{
    auto output = input;
    for (int position = 0; position < output.getNumSamples(); position += size)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), position,
                                        juce::jmin (size, output.getNumSamples() - position));
        stage.process (block);
    }
    return output;
}

// Pure side: left x, right -x.
juce::AudioBuffer<float> sideOnly (const juce::AudioBuffer<float>& mono)
{
    juce::AudioBuffer<float> buffer (2, mono.getNumSamples());
    buffer.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    buffer.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    buffer.applyGain (1, 0, mono.getNumSamples(), -1.0f);
    return buffer;
}

// Complex amplitude of one frequency over [from, from + length), by a plain DFT sum.
std::complex<double> toneAt (const juce::AudioBuffer<float>& buffer, int channel, double frequencyHz, int from, int length)
{
    std::complex<double> sum;
    if (from < 0 || from + length > buffer.getNumSamples())
    {
        ADD_FAILURE() << "window " << from << " + " << length << " beyond " << buffer.getNumSamples() << " samples";
        return sum;
    }
    for (int n = from; n < from + length; ++n)
        sum += static_cast<double> (buffer.getSample (channel, n)) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencyHz * n / fs);
    return sum;
}

// Butterworth magnitudes as the band design is specified, written out independently.
double highPass (double f, double fc, int n) { return std::pow (f / fc, n) / std::sqrt (1.0 + std::pow (f / fc, 2 * n)); }
double lowPass (double f, double fc, int n) { return 1.0 / std::sqrt (1.0 + std::pow (f / fc, 2 * n)); }

//==================================================================================================
class WideStageEngines : public ::testing::TestWithParam<bool>
{
protected:
    void prepare (WideStage& stage, double rate = fs)
    {
        stage.syncConvolution = GetParam();
        stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
    }
};

TEST_P (WideStageEngines, TransparentSettingsAreAnExactDelay)
{
    WideStage stage;
    setTransparent (stage);
    prepare (stage);
    EXPECT_EQ (stage.getLatencySamples(), GetParam() ? 1152 : 1024);

    const auto input = makeNoise (2, 16 * blockSize, 4u);
    const auto output = runStage (stage, input);
    EXPECT_LE (maxDifference (output, delayedCopy (input, stage.getLatencySamples())), 1.0e-6f);
}

TEST_P (WideStageEngines, OpenBandsGiveTheMidAndSideDelayedByTheLatency)
{
    // With the listen to the added width and amount 1, the output is the widening band's side.
    WideStage stage;
    setTransparent (stage);
    stage.amount = 1.0f;
    stage.listenOn = stage.listenWidth = true;
    prepare (stage);

    const auto side = makeNoise (1, 12 * blockSize, 6u);
    const auto output = runStage (stage, sideOnly (side));
    const auto expected = delayedCopy (side, stage.getLatencySamples());

    float largest = 0.0f;
    for (int n = 0; n < output.getNumSamples(); ++n)
        largest = juce::jmax (largest, std::abs (output.getSample (0, n) - expected.getSample (0, n)));
    EXPECT_LT (largest, 1.0e-5f);

    // The mono band's listen plays its mid plus and minus its side: with the band open and no
    // fade, left and right of any stereo signal, delayed.
    WideStage mono;
    setTransparent (mono);
    mono.listenOn = mono.listenMonoBand = true;
    prepare (mono);
    const auto stereo = makeNoise (2, 12 * blockSize, 7u);
    EXPECT_LT (maxDifference (runStage (mono, stereo), delayedCopy (stereo, mono.getLatencySamples())), 1.0e-5f);

    // Amount 2 takes the widening band's mid out entirely: with the band open, nothing of the
    // mid is left (left = -right), whatever the loudness compensation does to the side.
    WideStage full;
    setTransparent (full);
    full.amount = 2.0f;
    prepare (full);
    const auto widened = runStage (full, stereo);
    float mid = 0.0f;
    for (int n = 0; n < widened.getNumSamples(); ++n)
        mid = juce::jmax (mid, std::abs (widened.getSample (0, n) + widened.getSample (1, n)));
    EXPECT_LT (mid, 1.0e-5f);
    EXPECT_GT (widened.getMagnitude (0, 0, widened.getNumSamples()), 0.1f);
}

TEST_P (WideStageEngines, HigherRatesStillDeliverTheReportedDelay)
{
    // The delay lines hold more than the stage ever reports.
    for (const double rate : { 96000.0, 192000.0 })
    {
        WideStage stage;
        setTransparent (stage);
        prepare (stage, rate);
        const int latency = stage.getLatencySamples();
        EXPECT_LE (latency + 1, WideStage::maxDelaySamples);

        const auto output = runStage (stage, makeImpulse (2, latency + 3000, 700, 0.5f));
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (indexOfPeak (output, channel), 700 + latency) << rate;
            EXPECT_NEAR (output.getSample (channel, 700 + latency), 0.5f, 1.0e-6f) << rate;
        }
    }
}

// Band edges: the band's response at a frequency, relative to the input delayed by the stage's
// latency, is real (linear phase, lined up with the delayed input) and follows the Butterworth
// magnitude; the part outside the band, input minus band, then carries 1 - magnitude, so band
// and remainder sum back to the input.
struct EdgeCase
{
    bool monoBand;    // listen to the mono band instead of the widening band
    double lowHz, highHz;
    int slope;
};

TEST_P (WideStageEngines, BandEdgesFollowTheButterworthMagnitudes)
{
    const EdgeCase cases[] = {
        { false, 1000.0, 48000.0, 12 }, { false, 1000.0, 48000.0, 24 },
        { true, 5.0, 4000.0, 12 },      { true, 5.0, 4000.0, 24 },
        { false, 500.0, 6000.0, 18 },
    };

    constexpr int window = 16384; // whole cycles of every test frequency below
    for (const auto& c : cases)
    {
        const int order = c.slope / 6;
        const double edges[] = { c.lowHz, c.highHz };
        for (const double edge : edges)
        {
            if (edge < 20.5 || edge > 47990.0)
                continue;

            for (const double factor : { 0.5, 1.0, 2.0 })
            {
                // The nearest frequency with a whole number of cycles in the window.
                const double f = std::round (edge * factor * window / fs) * fs / window;

                WideStage stage;
                setTransparent (stage);
                stage.listenOn = true;
                if (c.monoBand)
                {
                    stage.listenMonoBand = true;
                    stage.monoBandLowHz = static_cast<float> (c.lowHz);
                    stage.monoBandHighHz = static_cast<float> (c.highHz);
                    stage.monoBandSlope = c.slope;
                }
                else
                {
                    stage.listenWidth = true;
                    stage.amount = 1.0f;
                    stage.bandLowHz = static_cast<float> (c.lowHz);
                    stage.bandHighHz = static_cast<float> (c.highHz);
                    stage.bandSlope = c.slope;
                }
                prepare (stage);

                const int latency = stage.getLatencySamples();
                const auto tone = makeSine (1, latency + 4096 + window, f, fs);
                const auto output = runStage (stage, sideOnly (tone));
                const auto delayed = delayedCopy (tone, latency);

                const auto band = toneAt (output, 0, f, latency + 4096, window)
                                  / toneAt (delayed, 0, f, latency + 4096, window);
                const double expected = (c.lowHz > 20.5 ? highPass (f, c.lowHz, order) : 1.0)
                                        * (c.highHz < 47990.0 ? lowPass (f, c.highHz, order) : 1.0);

                SCOPED_TRACE (testing::Message() << (c.monoBand ? "mono" : "wide") << " band " << c.lowHz << ".." << c.highHz
                                                 << " slope " << c.slope << " at " << f << " Hz");
                EXPECT_NEAR (std::abs (band), expected, 0.003);
                EXPECT_NEAR (std::abs (1.0 - band), 1.0 - expected, 0.003); // the remainder outside the band
                EXPECT_LT (std::abs (band.imag()), 2.0e-4);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SyncAndFramework, WideStageEngines, ::testing::Bool(),
                          [] (const auto& param) { return param.param ? "SyncConvolver" : "JuceConvolution"; });

//==================================================================================================
TEST (WideStage, MonoFadeAtOneMakesLeftEqualRightBelowTheMonoBandEdge)
{
    WideStage stage;
    setTransparent (stage);
    stage.monoAmount = 1.0f;
    stage.monoMode = 0;
    stage.monoBandHighHz = 200.0f;
    stage.monoBandSlope = 48;
    stage.prepare ({ fs, blockSize, 2 });

    // 50 Hz with its own level and phase on each side, plus 3 kHz side well above the edge.
    const int length = 32 * blockSize;
    juce::AudioBuffer<float> input (2, length);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / fs;
        const double high = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t);
        input.setSample (0, n, static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t) + high));
        input.setSample (1, n, static_cast<float> (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t + 1.0) - high));
    }

    const auto output = runStage (stage, input);
    const int from = stage.getLatencySamples() + 4096;
    juce::AudioBuffer<float> difference (1, length);
    for (int n = 0; n < length; ++n)
        difference.setSample (0, n, output.getSample (0, n) - output.getSample (1, n));

    // Below the edge the side is gone; the 3 kHz side stays whole, 48 dB/oct four octaves above
    // the edge. The loudness compensation scales mid and side alike (a gain per block, which also
    // spreads a little of each tone off its bin), so the 50 Hz mid, untouched by the fade, shows
    // what the side must have been scaled by.
    juce::AudioBuffer<float> sum (1, length);
    for (int n = 0; n < length; ++n)
        sum.setSample (0, n, output.getSample (0, n) + output.getSample (1, n));
    const auto low = std::abs (toneAt (difference, 0, 50.0, from, 9600));
    const auto high = std::abs (toneAt (difference, 0, 3000.0, from, 9600));
    const auto lowInput = std::abs (toneAt (input, 0, 50.0, 0, 9600) - toneAt (input, 1, 50.0, 0, 9600));
    const auto highInput = std::abs (toneAt (input, 0, 3000.0, 0, 9600) - toneAt (input, 1, 3000.0, 0, 9600));
    const auto compensation = std::abs (toneAt (sum, 0, 50.0, from, 9600))
                              / std::abs (toneAt (input, 0, 50.0, 0, 9600) + toneAt (input, 1, 50.0, 0, 9600));
    EXPECT_LT (low, 1.0e-4 * lowInput);
    EXPECT_GT (compensation, 1.01) << "the compensation raises the mono output";
    EXPECT_NEAR (high / highInput, compensation, 0.01 * compensation);
}

TEST (WideStage, MonoSafeBringsExcessSideDownToTheMidAndLeavesTheMid)
{
    WideStage stage;
    setTransparent (stage);
    stage.monoSafeOn = true;
    stage.prepare ({ fs, blockSize, 2 });

    const int length = 40 * blockSize;
    const auto mid = makeNoise (1, length, 31u, 0.1f);
    const auto side = makeNoise (1, length, 32u, 0.3f);
    juce::AudioBuffer<float> input (2, length);
    for (int n = 0; n < length; ++n)
    {
        input.setSample (0, n, mid.getSample (0, n) + side.getSample (0, n));
        input.setSample (1, n, mid.getSample (0, n) - side.getSample (0, n));
    }

    const auto output = runStage (stage, input);
    const int latency = stage.getLatencySamples();
    const int from = length - 8 * blockSize;

    double midError = 0.0, midEnergy = 0.0, sideEnergy = 0.0;
    for (int n = from; n < length; ++n)
    {
        const double m = 0.5 * (output.getSample (0, n) + output.getSample (1, n));
        const double s = 0.5 * (output.getSample (0, n) - output.getSample (1, n));
        midError = std::max (midError, std::abs (m - mid.getSample (0, n - latency)));
        midEnergy += m * m;
        sideEnergy += s * s;
    }

    EXPECT_LT (midError, 1.0e-6);
    // The guard's target brings the side's energy to the mid's.
    EXPECT_NEAR (std::sqrt (sideEnergy / midEnergy), 1.0, 0.05);
}

TEST (WideStage, SideGainFollowsTheMonoFadeCurves)
{
    WideStage stage;
    stage.monoAmount = 1.0f;

    stage.monoMode = 2; // ELLIPTIC
    EXPECT_NEAR (stage.sideGainAt (0.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (stage.sideGainAt (500.0f), std::sqrt (0.5f), 1.0e-5f);
    EXPECT_GT (stage.sideGainAt (20000.0f), 0.999f);

    stage.monoMode = 0; // MONO FADE, mono band 100 Hz .. 1 kHz at 24 dB per octave
    stage.monoAmount = 0.25f;
    stage.monoBandLowHz = 100.0f;
    stage.monoBandHighHz = 1000.0f;
    stage.monoBandSlope = 24;
    for (const double f : { 50.0, 100.0, 316.0, 1000.0, 2000.0 })
    {
        const double expected = 1.0 - highPass (f, 100.0, 4) * lowPass (f, 1000.0, 4) * 0.5;
        EXPECT_NEAR (stage.sideGainAt (static_cast<float> (f)), expected, 1.0e-5) << f;
    }

    stage.routeReverse = true;
    EXPECT_EQ (stage.sideGainAt (316.0f), 1.0f);
}

//==================================================================================================
TEST (WideStagePower, SwitchedOffTheStageFadesToTheDryInputDelayedByItsLatency)
{
    WideStage stage;
    setTransparent (stage);
    stage.amount = 2.0f; // processed and dry differ
    stage.bandLowHz = 300.0f;
    stage.prepare ({ fs, blockSize, 2 });

    const auto input = makeNoise (2, 20 * blockSize, 12u);
    auto output = input;
    for (int b = 0; b < 20; ++b)
    {
        if (b == 8)
            stage.powerOn = false;
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        stage.process (block);
    }

    // A 10 ms fade (480 samples) after block 8; from block 10 on only the delayed dry is heard.
    const auto expected = delayedCopy (input, stage.getLatencySamples());
    EXPECT_GT (maxDifference (output, expected, 0), 0.01f);
    EXPECT_LE (maxDifference (output, expected, 10 * blockSize), 1.0e-7f);
    EXPECT_TRUE (stage.offResetDone);
}

TEST (WideStagePower, AStageRunAgainAfterAPauseReplaysNothingOld)
{
    for (const bool sync : { true, false })
    {
        WideStage stage;
        setTransparent (stage);
        stage.amount = 1.0f;
        stage.bandLowHz = 200.0f;
        stage.syncConvolution = sync;
        stage.prepare ({ fs, blockSize, 2 });

        auto noise = makeNoise (2, 8 * blockSize, 13u);
        runStage (stage, noise);

        // The block driver stops calling the stage for a while, then calls it again.
        stage.powerOn = false;
        for (int b = 0; b < 4; ++b)
            stage.markNotProcessed();
        stage.powerOn = true;

        juce::AudioBuffer<float> silence (2, 8 * blockSize);
        silence.clear();
        const auto output = runStage (stage, silence);
        EXPECT_EQ (peak (output), 0.0f) << (sync ? "sync" : "framework");

        // And it delays and processes as before once fresh audio arrives.
        const auto impulse = runStage (stage, makeImpulse (2, 4 * blockSize, 10, 0.5f));
        EXPECT_EQ (indexOfPeak (impulse, 0), 10 + stage.getLatencySamples());
    }
}
TEST (WideStagePower, TheSwitchRampsLinearlyFromProcessedToDryOverTenMilliseconds)
{
    // Blocks of 256: the 480-sample ramp spans two of them. The processed signal is what an
    // identical stage left on gives; the dry one the input delayed by the latency.
    constexpr int block = 256, offAt = 8;
    auto setUp = [] (WideStage& stage)
    {
        setTransparent (stage);
        stage.amount = 2.0f;
        stage.bandLowHz = 300.0f;
        stage.prepare ({ fs, static_cast<juce::uint32> (block), 2 });
    };
    WideStage switched, on;
    setUp (switched);
    setUp (on);

    const auto input = makeNoise (2, 16 * block, 14u);
    auto output = input, processed = input;
    for (int b = 0; b < 16; ++b)
    {
        if (b == offAt)
            switched.powerOn = false;
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, b * block, block);
        switched.process (piece);
        juce::AudioBuffer<float> reference (processed.getArrayOfWritePointers(), 2, b * block, block);
        on.process (reference);
    }

    const auto dry = delayedCopy (input, switched.getLatencySamples());
    const double step = block / (fs * 0.01);
    double fade = 1.0, worst = 0.0;
    for (int b = offAt; b < offAt + 3; ++b)
    {
        const auto next = std::max (fade - step, 0.0);
        for (int k = 0; k < block; ++k)
        {
            const auto weight = fade + (next - fade) * k / (block - 1.0);
            const auto i = b * block + k;
            for (int c = 0; c < 2; ++c)
            {
                const auto expected = dry.getSample (c, i) + weight * (processed.getSample (c, i) - dry.getSample (c, i));
                worst = std::max (worst, static_cast<double> (std::abs (output.getSample (c, i) - expected)));
            }
        }
        fade = next;
    }
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_GT (maxDifference (processed, dry, offAt * block), 0.05f) << "processed and dry must differ";
}

//==================================================================================================
TEST (WideStageBandChange, TheSynchronousConvolverSwitchesAtOnceWithoutAllocating)
{
    // Listening to the added width (amount 1): the output is the widening band's side.
    WideStage stage;
    setTransparent (stage);
    stage.amount = 1.0f;
    stage.listenOn = stage.listenWidth = true;
    stage.prepare ({ fs, blockSize, 2 });

    const auto tone = sideOnly (makeSine (1, 40 * blockSize, 100.0, fs, 0.5f));
    auto output = tone;
    std::size_t allocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        if (b == 20)
        {
            stage.bandLowHz = 2000.0f; // 100 Hz falls far outside the band
            stage.bandsDirty = true;
        }
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        const ScopedAllocationCount count;
        stage.process (block);
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0u);
    // The new response acts on all the audio it holds from the first 128-sample boundary on.
    const int switchAt = 20 * blockSize;
    EXPECT_GT (output.getMagnitude (0, switchAt - blockSize, blockSize), 0.45f);
    EXPECT_LT (output.getMagnitude (0, switchAt + SyncConvolver::blockSize, 19 * blockSize - SyncConvolver::blockSize), 0.01f);
}

TEST (WideStageBandChange, JucesConvolutionCrossfadesToTheResponseItsLoaderBuilds)
{
    WideStage stage;
    setTransparent (stage);
    stage.amount = 1.0f;
    stage.listenOn = stage.listenWidth = true;
    stage.syncConvolution = false;
    stage.prepare ({ fs, blockSize, 2 });

    const auto tone = sideOnly (makeSine (1, blockSize, 93.75, fs, 0.5f)); // whole cycles per block
    auto run = [&] (int blocks)
    {
        juce::AudioBuffer<float> block;
        for (int b = 0; b < blocks; ++b)
        {
            block = tone;
            stage.process (block);
        }
        return block;
    };
    run (10);

    // The audio thread only hands the taps over: the block of the change still carries the old
    // band, and the new one is heard once JUCE's loader has built it and the 50 ms crossfade ran.
    stage.bandLowHz = 2000.0f;
    stage.bandsDirty = true;
    auto block = tone;
    std::size_t allocations = 0;
    {
        const ScopedAllocationCount count;
        stage.process (block);
        allocations = count.count();
    }
    EXPECT_GT (block.getMagnitude (0, 0, blockSize), 0.45f);
    // At most one buffer of taps per response (a sanitizer build counts none of them): building
    // the engines, with their transforms and partitions, is left to the loader thread.
    EXPECT_LE (allocations, 3u);

    // The loader builds the new response on its own thread, later on a loaded machine: blocks go
    // on until the old band has faded out (bounded only to end a hung test).
    bool faded = false;
    for (int i = 0; i < 4000 && ! faded; ++i)
    {
        juce::Thread::sleep (5);
        faded = run (1).getMagnitude (0, 0, blockSize) < 0.01f;
    }
    EXPECT_TRUE (faded);
    run (20);
    EXPECT_LT (run (1).getMagnitude (0, 0, blockSize), 0.01f);
}

} // namespace

// JUCE's convolution engines each bring a loader thread that wakes every 10 ms, busy or not:
// with the synchronous engine in use none of them may exist. The framework engine still gets its
// three (which is also what shows that the count below sees them).
TEST (WideStageEngines, TheSynchronousEngineLeavesNoLoaderThreadsRunning)
{
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    const auto before = threads();
    {
        WideStage stage;
        setTransparent (stage);
        stage.syncConvolution = true;
        stage.prepare ({ fs, blockSize, 2 });
        auto block = makeSine (2, blockSize, 1000.0, fs, 0.5f);
        stage.process (block);
        EXPECT_EQ (threads(), before);
    }
    {
        WideStage stage;
        setTransparent (stage);
        stage.syncConvolution = false;
        stage.prepare ({ fs, blockSize, 2 });
        EXPECT_EQ (threads(), before + 3);
    }
}
