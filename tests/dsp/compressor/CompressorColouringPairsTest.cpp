// The AVX encoding forms the harmonic stage's terms of two samples at once, after the gain path
// has left the stretch's first parts; the baseline encoding forms them one sample at a time in
// the order the stage defines. Both must give the same bits wherever a pair differs inside:
// one sample driven and the other idle, one past the clipper's knee and the other not, a step
// too small for the divided difference beside a large one, a stretch or block of odd length
// (its last sample alone), a mono block (the second lane idle).

#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace sorbel;

namespace
{
constexpr double fs = 48000.0;
constexpr int length = 2400;
constexpr double pi = 3.14159265358979323846;

enum class Programme
{
    loudToneWithGaps,  // hard past the knee, then silence long enough for the drive to fall idle
    slowRamp,          // steps far below the divided difference's limit, past the knee
    clicks,            // single loud samples: one sample of a pair past the knee, the other not
    channelsApart      // a loud channel beside a silent one: one lane driven, the other idle
};

float programmeSample (Programme p, int channel, int i)
{
    const auto t = static_cast<double> (i) / fs;
    switch (p)
    {
        case Programme::loudToneWithGaps:
            return (i / 300) % 2 == 0 ? static_cast<float> (0.9 * std::sin (2.0 * pi * (220.0 + 110.0 * channel) * t)) : 0.0f;
        case Programme::slowRamp:
            return static_cast<float> ((channel == 0 ? 0.8 : -0.7) * std::sin (2.0 * pi * 3.0 * t));
        case Programme::clicks:
            return i % (37 + 4 * channel) == 0 ? 0.95f : static_cast<float> (0.02 * std::sin (2.0 * pi * 1000.0 * t));
        case Programme::channelsApart:
            return channel == 0 ? static_cast<float> (0.8 * std::sin (2.0 * pi * 440.0 * t)) : 0.0f;
    }
    return 0.0f;
}

struct Case
{
    int character;
    float amount;
    int channels;
    int blockSize;
    Programme programme;
};

juce::AudioBuffer<float> render (const Case& c, CompressorStage::CoreEncoding encoding)
{
    CompressorStage stage;
    stage.keyHighPassHz = 5.0f;
    stage.keyLowPassHz = 48000.0f;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.setWidestEncoding (encoding);
    stage.character = c.character;
    stage.characterAmount = c.amount;
    stage.thresholdDb = -30.0f;
    stage.ratio = 4.0f;
    stage.prepare ({ fs, static_cast<juce::uint32> (c.blockSize), static_cast<juce::uint32> (c.channels) });

    juce::AudioBuffer<float> output (c.channels, length);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            output.setSample (ch, i, programmeSample (c.programme, ch, i));
    for (int offset = 0; offset < length; offset += c.blockSize)
    {
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), c.channels, offset, juce::jmin (c.blockSize, length - offset));
        stage.process (piece);
    }
    return output;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (length)) != 0)
            return false;
    return true;
}
} // namespace

TEST (CompressorColouringPairs, TwoSamplesAtOnceGiveTheBitsOfOneAtATime)
{
    constexpr std::array<Programme, 4> programmes { Programme::loudToneWithGaps, Programme::slowRamp, Programme::clicks,
                                                    Programme::channelsApart };
    constexpr std::array<int, 4> blockSizes { 512, 97, 64, 1 };
    int cases = 0;
    for (int character = 0; character < 8; ++character)
        for (const auto amount : { 0.0f, 1.0f })
            for (const auto channels : { 2, 1 })
                for (size_t p = 0; p < programmes.size(); ++p)
                {
                    // Each programme with one block size in turn, so every size meets every character.
                    const Case c { character, amount, channels, blockSizes[(p + static_cast<size_t> (character)) % blockSizes.size()], programmes[p] };
                    SCOPED_TRACE (testing::Message() << "character " << c.character << ", amount " << c.amount << ", " << c.channels
                                                     << " channels, blocks of " << c.blockSize << ", programme " << p);
                    const auto oneAtATime = render (c, CompressorStage::CoreEncoding::sse2);
                    const auto twoAtOnce = render (c, CompressorStage::CoreEncoding::avx);
                    ASSERT_TRUE (test::allFinite (oneAtATime));
                    EXPECT_TRUE (sameBits (oneAtATime, twoAtOnce));
                    ++cases;
                }
    EXPECT_EQ (cases, 8 * 2 * 2 * 4);
}
