// The saturator's own half-band FIR oversampler against juce::dsp::Oversampling with the FIR
// equiripple filters it replaces: the same latency and, block for block, the same samples up and
// down, bit for bit, whatever the block sizes and after a reset, in every encoding of its loops.

#include "dsp/saturator/HalfBandFirOversampler.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
constexpr int maximumBlock = 256;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (HalfBandFirOversampler, MatchesJucesFirOversamplingBitForBitAtEveryFactorInEveryEncoding)
{
    for (const auto encoding : { Encoding::sse2, Encoding::avx })
    for (int exponent = 1; exponent <= 3; ++exponent)
    {
        SCOPED_TRACE (testing::Message() << "encoding " << static_cast<int> (encoding) << ", exponent " << exponent);
        juce::dsp::Oversampling<float> reference (2, static_cast<size_t> (exponent),
                                                  juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
        reference.initProcessing (maximumBlock);
        HalfBandFirOversampler own;
        own.prepare (2, exponent, maximumBlock, encoding);
        ASSERT_EQ (own.getLatencyInSamples(), reference.getLatencyInSamples());
        ASSERT_EQ (own.getFactor(), 1 << exponent);

        const auto input = sorbel::test::makeNoise (2, 3000, 77, 0.9f);
        const int sizes[] = { 256, 1, 17, 255, 64, 3, 100 };
        int mismatchesUp = 0, mismatchesDown = 0;
        int offset = 0;
        for (int step = 0; offset < input.getNumSamples(); ++step)
        {
            const int n = std::min (sizes[step % 7], input.getNumSamples() - offset);
            if (step == 12)
            {
                // A reset in the middle of the signal starts both from silence.
                reference.reset();
                own.reset();
            }

            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input, c, offset, n);
                b.copyFrom (c, 0, input, c, offset, n);
            }

            juce::dsp::AudioBlock<float> block (a);
            auto up = reference.processSamplesUp (block);
            own.processSamplesUp (b.getArrayOfReadPointers(), 2, n);
            for (int c = 0; c < 2; ++c)
            {
                float* ownUp = own.getUpsampledChannel (c);
                float* referenceUp = up.getChannelPointer (static_cast<size_t> (c));
                for (int i = 0; i < n << exponent; ++i)
                {
                    mismatchesUp += sameBits (ownUp[i], referenceUp[i]) ? 0 : 1;
                    // Something nonlinear between up and down, as the saturator puts there.
                    referenceUp[i] = std::tanh (3.0f * referenceUp[i]);
                    ownUp[i] = std::tanh (3.0f * ownUp[i]);
                }
            }
            reference.processSamplesDown (block);
            own.processSamplesDown (b.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    mismatchesDown += sameBits (a.getSample (c, i), b.getSample (c, i)) ? 0 : 1;
            offset += n;
        }
        EXPECT_EQ (mismatchesUp, 0);
        EXPECT_EQ (mismatchesDown, 0);
    }
}
