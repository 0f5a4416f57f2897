// The one-pass reading of a module's input against plain models written here: the energy against
// a sum in long double, the peaks against the largest magnitude taken sample by sample, and the
// clip hint against the flat-top search the block driver runs where the hint says to look (it
// must never hide a block that search would flag).

#include "processor/ModuleInputScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace sorbel;

long double modelEnergy (const juce::AudioBuffer<float>& buffer, int n)
{
    long double sum = 0.0L;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            sum += static_cast<long double> (buffer.getSample (c, i)) * buffer.getSample (c, i);
    return sum;
}

float modelPeak (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (buffer.getSample (channel, i)));
    return peak;
}

// The block driver's flat-top search: a non-finite sample, or more than three samples in a row
// at full scale that hardly move.
bool modelClip (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        int run = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto x = buffer.getSample (c, i);
            if (! std::isfinite (x))
                return true;
            const bool flat = i > 0 && std::abs (x) >= 0.9995f && std::abs (x - buffer.getSample (c, i - 1)) < 1.0e-6f;
            run = flat ? run + 1 : 0;
            if (run > 3)
                return true;
        }
    }
    return false;
}

juce::AudioBuffer<float> noise (int channels, int n, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (channels, juce::jmax (n, 1));
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

TEST (ModuleInputScan, EnergyAndPeaksMatchThePlainModelsOnEveryPath)
{
    // Lengths around the runs of sixteen and the AVX steps, one to three channels.
    for (const int n : { 0, 1, 7, 15, 16, 17, 31, 33, 64, 100, 511, 512, 1000 })
        for (const int channels : { 1, 2, 3 })
        {
            const auto buffer = noise (channels, n, 0.7f, n * 10 + channels);
            SCOPED_TRACE ("n " + std::to_string (n) + ", channels " + std::to_string (channels));

            const auto wide = scanModuleInput (buffer, n);
            const auto plain = scanModuleInput (buffer, n, true);
            const auto expected = modelEnergy (buffer, n);
            EXPECT_LE (std::fabs (static_cast<long double> (wide.energy) - expected), 1.0e-13L * expected);
            EXPECT_EQ (wide.energy, plain.energy) << "the same sums in the same order on both paths";
            EXPECT_EQ (blockEnergy (buffer, n), wide.energy);
            EXPECT_EQ (blockEnergy (buffer, n, true), wide.energy);

            for (const auto& scan : { wide, plain })
            {
                EXPECT_EQ (scan.peakLeft, modelPeak (buffer, 0, n));
                EXPECT_EQ (scan.peakRight, modelPeak (buffer, channels > 1 ? 1 : 0, n));
                EXPECT_EQ (scan.peakLeft, n > 0 ? buffer.getMagnitude (0, 0, n) : 0.0f);
                EXPECT_FALSE (scan.clipPossible);
            }
        }
}

TEST (ModuleInputScan, TheClipHintLooksWhereverTheSearchWouldFlag)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int channel, at, length;
        float value;
        bool hint;
    };
    // A value written into [at, at + length) of a quiet stereo block.
    const Case cases[] = {
        { "flat top at full scale, left, in a run of sixteen", 0, 40, 6, 1.0f, true },
        { "flat top at full scale, right, in the tail", 1, 505, 6, -1.0f, true },
        { "flat top just at the level", 1, 100, 5, 0.9995f, true },
        { "single sample just at the level, first half of a run", 0, 3, 1, -0.9995f, true },
        { "single sample just at the level, second half of a run", 1, 59, 1, 0.9995f, true },
        { "just below the level", 0, 200, 8, std::nextafter (0.9995f, 0.0f), false },
        { "NaN in a run's first half", 1, 17, 1, nan, true },
        { "NaN in a run's second half", 0, 27, 1, nan, true },
        { "NaN in the tail", 0, 510, 1, nan, true },
        { "infinity", 0, 64, 1, -infinity, true },
        { "nothing loud", 0, 0, 0, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int n = 511;
        auto buffer = noise (2, n, 0.5f, 3);
        for (int i = c.at; i < juce::jmin (n, c.at + c.length); ++i)
            buffer.setSample (c.channel, i, c.value);

        for (const bool baseline : { false, true })
        {
            const auto scan = scanModuleInput (buffer, n, baseline);
            EXPECT_EQ (scan.clipPossible, c.hint);
            EXPECT_TRUE (scan.clipPossible || ! modelClip (buffer, n)) << "a flagged block is never skipped";
            if (std::isfinite (c.value))
            {
                EXPECT_EQ (scan.peakLeft, modelPeak (buffer, 0, n));
                EXPECT_EQ (scan.peakRight, modelPeak (buffer, 1, n));
            }
        }
    }
}

TEST (ModuleInputScan, AClearedBlockReadsAsSilence)
{
    auto buffer = noise (2, 64, 0.5f, 9);
    buffer.clear();
    const auto scan = scanModuleInput (buffer, 64);
    EXPECT_EQ (scan.peakLeft, 0.0f);
    EXPECT_EQ (scan.peakRight, 0.0f);
    EXPECT_EQ (scan.energy, 0.0);
    EXPECT_FALSE (scan.clipPossible);
}
} // namespace
