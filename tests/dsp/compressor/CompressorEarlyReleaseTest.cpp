// The gain path may settle a sample's release from its detector level alone, where that level lies
// clearly below the one at which the gain computer's target would meet the current gain. That must
// never change a choice: over settings chosen to put the target near the current gain often (ratios
// near 1 and steep, knees from none through a sliver to wide, ranges that bind, programme levels
// around the threshold), the stage with the early release gives bit for bit the output, the
// detector level and the gain reduction of the same stage that forms the target for every sample.

#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 16384;

// Noise whose level steps and glides through 40 dB around the threshold, over a low tone, so that
// the detector hovers near the level where attack and release meet.
juce::AudioBuffer<float> programme (float scale)
{
    juce::AudioBuffer<float> x (2, length);
    NoiseSource noise (977u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto glide = std::pow (10.0f, (static_cast<float> ((i + 3000 * c) % 4096) / 4096.0f * 40.0f - 30.0f) / 20.0f);
            const auto tone = 0.3f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 70.0 * i / fs));
            x.setSample (c, i, scale * glide * (noise.next (0.5f) + tone));
        }
    return x;
}

struct Setting
{
    const char* name;
    int character;
    float threshold, ratio, knee, range, scale;
};

// BUS, DIODE, FET and PWM run the gain path sample by sample with a fixed ratio, OPTO and VARI-MU
// with one that grows with the gain reduction (fixed at amount 0). Knee offsets: BUS +5, DIODE -3,
// FET -4, PWM 0, OPTO +10, VARI-MU +12 dB (VARI-MU's knee widens further at low thresholds).
const std::vector<Setting> settings {
    { "BUS defaults", 1, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "BUS ratio 1", 1, -18.0f, 1.0f, 6.0f, 24.0f, 1.0f },
    { "BUS ratio 1.1 loud", 1, -30.0f, 1.1f, 0.0f, 24.0f, 4.0f },
    { "BUS ratio 1.001 knee 12", 1, -36.0f, 1.001f, 7.0f, 24.0f, 2.0f },
    { "BUS ratio 20 knee 48", 1, -24.0f, 20.0f, 48.0f, 24.0f, 1.0f },
    { "BUS range 1", 1, -40.0f, 8.0f, 6.0f, 1.0f, 1.0f },
    { "BUS threshold +12 quiet", 1, 12.0f, 4.0f, 3.0f, 24.0f, 0.05f },
    { "DIODE no knee", 3, -20.0f, 4.0f, 3.0f, 24.0f, 1.0f },
    { "DIODE range 3 ratio 20", 3, -50.0f, 20.0f, 10.0f, 3.0f, 2.0f },
    { "FET sliver of a knee", 4, -18.0f, 3.0f, 4.00005f, 24.0f, 1.0f },
    { "FET threshold -60", 4, -60.0f, 2.0f, 20.0f, 12.0f, 0.3f },
    { "PWM no knee ratio 1.5", 6, -12.0f, 1.5f, 0.0f, 24.0f, 1.0f },
    { "PWM knee 30", 6, -30.0f, 6.0f, 30.0f, 6.0f, 1.0f },
    { "OPTO defaults", 2, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "OPTO ratio 1.1 loud", 2, -30.0f, 1.1f, 0.0f, 24.0f, 4.0f },
    { "OPTO ratio 1 range 3", 2, -40.0f, 1.0f, 0.0f, 3.0f, 2.0f },
    { "VARI-MU defaults", 7, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "VARI-MU ratio 1.001 loud", 7, -36.0f, 1.001f, 0.0f, 24.0f, 4.0f },
    { "VARI-MU ratio 20 range 1", 7, -40.0f, 20.0f, 10.0f, 1.0f, 1.0f },
    { "VARI-MU ratio 1 threshold -60", 7, -60.0f, 1.0f, 3.0f, 12.0f, 0.3f },
};

struct Rendered
{
    juce::AudioBuffer<float> output;
    std::vector<float> detectorLevels, reductions;
};

// Without key filters (the plug-in's default) a character's stock settings run the core's form
// with every switch fixed; with them, the form that reads its switches at run time.
Rendered render (const Setting& s, bool wide, bool early, int channels, float characterAmount, bool keyed)
{
    CompressorStage stage;
    if (! keyed)
    {
        stage.keyHighPassHz = 5.0f;
        stage.keyLowPassHz = 48000.0f;
    }
    stage.setWideInstructionsAllowed (wide);
    stage.setEarlyReleaseAllowed (early);
    stage.character = s.character;
    stage.characterAmount = characterAmount;
    stage.thresholdDb = s.threshold;
    stage.ratio = s.ratio;
    stage.kneeDb = s.knee;
    stage.rangeDb = s.range;
    stage.attackMs = 2.0f;
    stage.releaseMs = 40.0f;
    stage.prepare ({ fs, blockSize, static_cast<juce::uint32> (channels) });

    Rendered r;
    r.output = programme (s.scale);
    r.output.setSize (channels, length, true);
    for (int offset = 0; offset < length; offset += blockSize)
    {
        juce::AudioBuffer<float> block (r.output.getArrayOfWritePointers(), channels, offset, blockSize);
        stage.process (block);
        r.detectorLevels.push_back (stage.detectorLevelDb.load());
        r.reductions.push_back (stage.gainReductionDb);
    }
    return r;
}

bool sameBits (const float* a, const float* b, size_t count)
{
    return std::memcmp (a, b, count * sizeof (float)) == 0;
}

TEST (CompressorEarlyRelease, GivesTheBitsOfTheTargetFormedForEverySample)
{
    for (const auto& s : settings)
        for (const bool wide : { true, false })
            for (const int channels : { 2, 1 })
                for (const float amount : { 0.5f, 0.0f })
                    for (const bool keyed : { true, false })
                    {
                        const auto context = std::string (s.name) + (wide ? ", AVX" : ", SSE2") + (channels == 1 ? ", mono" : "")
                                           + ", amount " + std::to_string (amount) + (keyed ? ", key filters" : "");
                        const auto early = render (s, wide, true, channels, amount, keyed);
                        const auto full = render (s, wide, false, channels, amount, keyed);
                        for (int c = 0; c < channels; ++c)
                        {
                            const auto* a = early.output.getReadPointer (c);
                            const auto* b = full.output.getReadPointer (c);
                            int firstDifference = -1;
                            for (int i = 0; i < length && firstDifference < 0; ++i)
                                if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                                    firstDifference = i;
                            EXPECT_EQ (firstDifference, -1) << context << ", channel " << c << ": " << a[firstDifference] << " against " << b[firstDifference];
                        }
                        EXPECT_TRUE (sameBits (early.detectorLevels.data(), full.detectorLevels.data(), early.detectorLevels.size())) << context;
                        EXPECT_TRUE (sameBits (early.reductions.data(), full.reductions.data(), early.reductions.size())) << context;
                    }
}
} // namespace
