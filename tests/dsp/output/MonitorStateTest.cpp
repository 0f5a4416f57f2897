/*
 * Drives MonitorState and DimPolarityState with constant signals, so that once their ramps have
 * settled the last sample shows the gain matrix alone. The settle helper does this for the
 * monitor; other tests stop partway and read wetMix, modeGain and currentMode to check how a
 * transition is made. Both objects carry their ramps from one block to the next, so the order of
 * process calls matters within a test.
 */
#include "dsp/output/MonitorState.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
// Runs enough blocks of a constant stereo pair for the ramps to settle; returns the last sample.
std::pair<float, float> settle (MonitorState& monitor, int mode, float l, float r, int blocks = 40)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < blocks; ++b)
    {
        // process() writes over the buffer, so the input is refilled for each block; otherwise the
        // matrix would be applied to its own output.
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
        }
        monitor.process (buffer, mode);
    }
    return { buffer.getSample (0, 511), buffer.getSample (1, 511) };
}

TEST (Monitoring, EachModeRendersItsMatrix)
{
    const float l = 0.6f, r = 0.2f;
    struct Case { int mode; float g, h; };
    // With l = 0.6 and r = 0.2, half the sum is 0.4 (mode 1) and half the difference is 0.2 (modes
    // 4 and 8, the latter with the right side negated).
    const Case cases[] = {
        { 1, 0.4f, 0.4f }, { 2, l, l }, { 3, r, r }, { 4, 0.2f, 0.2f },
        { 5, l, 0.0f }, { 6, 0.0f, r }, { 7, r, l }, { 8, 0.2f, -0.2f },
    };

    for (const auto& c : cases)
    {
        // A new monitor per case keeps one mode's ramps from reaching the next.
        MonitorState monitor;
        const auto [left, right] = settle (monitor, c.mode, l, r);
        EXPECT_NEAR (left, c.g, 1.0e-3f) << "mode " << c.mode;
        EXPECT_NEAR (right, c.h, 1.0e-3f) << "mode " << c.mode;
    }
}

TEST (Monitoring, OffFadesBackToThePlainSignal)
{
    MonitorState monitor;
    // Mode 4 puts 0.2 on both sides, so the left sample is the one that shows the return to 0.6.
    settle (monitor, 4, 0.6f, 0.2f);
    const auto [left, right] = settle (monitor, 0, 0.6f, 0.2f);
    EXPECT_NEAR (left, 0.6f, 1.0e-4f);
    EXPECT_NEAR (right, 0.2f, 1.0e-4f);
    EXPECT_EQ (monitor.currentMode, 0);

    // The fade is a one-pole of 0.0015 per sample: after one sample of the next block the wet mix
    // has fallen by that fraction, not jumped.
    MonitorState fading;
    settle (fading, 1, 0.6f, 0.2f);
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.6f);
    one.setSample (1, 0, 0.2f);
    fading.process (one, 0);
    // The tolerance is narrower than the 0.0015 step, so a mix still at 1 fails just as a jump to
    // 0 does.
    EXPECT_NEAR (fading.wetMix, 1.0f - 0.0015f, 1.0e-3f);
}

TEST (Monitoring, ChangingModesDipsTheGainAndKeepsTheWetMix)
{
    MonitorState monitor;
    settle (monitor, 1, 0.6f, 0.2f);

    juce::AudioBuffer<float> buffer (2, 64);
    float lowest = 1.0f;
    bool swapped = false;
    for (int block = 0; block < 40; ++block)
    {
        // Silence will do, since only the monitor's own state is checked here.
        buffer.clear();
        monitor.process (buffer, 4);
        // The gain is sampled at block ends, 64 samples apart, so this is the lowest value seen
        // there, not the true minimum.
        lowest = juce::jmin (lowest, monitor.modeGain);
        EXPECT_GT (monitor.wetMix, 0.99f);
        if (monitor.currentMode == 4 && ! swapped)
        {
            swapped = true;
            // At the end of the block that swapped the matrix, the gain must still be near zero,
            // so the swap itself is hardly heard.
            EXPECT_LT (monitor.modeGain, 0.05f);
        }
    }

    EXPECT_TRUE (swapped);
    EXPECT_LT (lowest, 0.02f);
}

TEST (Monitoring, MonoBlocksAreLeftAlone)
{
    MonitorState monitor;
    juce::AudioBuffer<float> buffer (1, 16);
    for (int i = 0; i < 16; ++i)
        buffer.setSample (0, i, 0.5f);
    monitor.process (buffer, 3);
    EXPECT_EQ (buffer.getSample (0, 15), 0.5f);
}

TEST (DimAndPolarity, DimLowersBy18DbAndPolarityInverts)
{
    struct Case { bool dim; int polarity; float left, right; };
    // Polarity acts as two bits, 1 for left and 2 for right, so 3 inverts both. Dim is 10^(-18 /
    // 20) = 0.12589.
    const Case cases[] = {
        { true, 0, 0.12589253f, 0.12589253f }, { false, 1, -1.0f, 1.0f }, { false, 2, 1.0f, -1.0f },
        { false, 3, -1.0f, -1.0f }, { true, 3, -0.12589253f, -0.12589253f }, { false, 0, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        DimPolarityState state;
        juce::AudioBuffer<float> buffer (2, 8192);
        // Four blocks give the gains 32768 samples to settle before the last one is read.
        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < 8192; ++i)
            {
                buffer.setSample (0, i, 1.0f);
                buffer.setSample (1, i, 1.0f);
            }
            state.process (buffer, c.dim, c.polarity);
        }

        EXPECT_NEAR (buffer.getSample (0, 8191), c.left, 1.0e-4f) << c.dim << " " << c.polarity;
        EXPECT_NEAR (buffer.getSample (1, 8191), c.right, 1.0e-4f) << c.dim << " " << c.polarity;
    }
}
} // namespace
