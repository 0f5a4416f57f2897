// The post stage's own 2x oversampler gives what juce::dsp::Oversampling (one half-band
// equiripple FIR stage at maximum quality) gives, sample for sample, block sizes varying.

#include "dsp/limiter/HalfBandOversampler.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
TEST (HalfBandOversampler, MatchesJuceOversamplingUpAndDown)
{
    constexpr int maxBlock = 512;
    HalfBandOversampler own (maxBlock);
    // Two channels and a factor exponent of 1, which is a single 2x stage. The last flag leaves
    // the latency as the filters give it, fractional or not, and the check below compares it as
    // such.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    reference.initProcessing (maxBlock);
    reference.reset();
    EXPECT_FLOAT_EQ (own.getLatencyInSamples(), reference.getLatencyInSamples());

    const auto input = sorbel::test::makeNoise (2, 20000, 99u, 1.0f);
    float worstUp = 0.0f, worstDown = 0.0f;
    // Both oversamplers carry filter history from block to block, so blocks of 1, 2 and 7 samples
    // test that carry-over. One cycle is 1430 samples; after 13 of them and five more blocks, 493
    // samples remain and the block of 511 is cut to that.
    const int sizes[] { 512, 1, 7, 333, 64, 511, 2 };
    int offset = 0;
    for (int b = 0; offset < input.getNumSamples(); ++b)
    {
        const int n = std::min (sizes[b % 7], input.getNumSamples() - offset);
        juce::AudioBuffer<float> a (2, n), r (2, n);
        for (int c = 0; c < 2; ++c)
        {
            a.copyFrom (c, 0, input, c, offset, n);
            r.copyFrom (c, 0, input, c, offset, n);
        }
        // These blocks only refer to a and r, so the down-sampled result lands in those buffers,
        // where it is compared.
        juce::dsp::AudioBlock<float> blockA (a), blockR (r);
        auto upA = own.processSamplesUp (blockA);
        auto upR = reference.processSamplesUp (blockR);
        ASSERT_EQ (upA.getNumSamples(), upR.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
            {
                // Something for the down-sampler to filter: a nonlinearity, the same on both.
                const float x = upR.getSample (c, static_cast<int> (i));
                // Measured before the sample is overwritten. Both sides then get the value
                // computed from the reference's x, so an up-sampling difference cannot leak into
                // worstDown.
                worstUp = std::max (worstUp, std::abs (upA.getSample (c, static_cast<int> (i)) - x));
                upA.setSample (c, static_cast<int> (i), std::tanh (2.0f * x));
                upR.setSample (c, static_cast<int> (i), std::tanh (2.0f * x));
            }
        own.processSamplesDown (blockA);
        reference.processSamplesDown (blockR);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                worstDown = std::max (worstDown, std::abs (a.getSample (c, i) - r.getSample (c, i)));
        offset += n;
    }
    EXPECT_LE (worstUp, 1.0e-6f);
    EXPECT_LE (worstDown, 1.0e-6f);
}
} // namespace
