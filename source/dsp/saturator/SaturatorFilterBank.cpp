/*
 * Designs Butterworth high-pass and low-pass cascades and runs them over one channel at a time.
 * design turns the slope into an order and fills both cascades with their section counts; the
 * process calls then run that many sections in place on the channel's own state. Before the first
 * successful design the counts are zero and samples pass unchanged. A redesign leaves the states
 * alone, so clear is the call that empties them.
 */
#include "dsp/saturator/SaturatorFilterBank.h"

#include <algorithm>
#include <cmath>

#include <juce_dsp/juce_dsp.h>

namespace sorbel
{
namespace
{
int orderForSlope (int slopeDbPerOctave) noexcept
{
    // Whole division: 12 gives order 2 and 24 order 4, while anything below 6 is raised to 1.
    const int order = slopeDbPerOctave == 128 ? 21 : slopeDbPerOctave / 6;
    return std::clamp (order, 1, 22);
}

template <size_t Num>
void store (float& b0, float& b1, float& b2, float& a1, float& a2, const std::array<float, Num>& c) noexcept
{
    // JUCE's layout: b0..bN, a0..aN; normalised by a0 as its Coefficients do.
    constexpr size_t half = Num / 2;
    const float a0 = c[half];
    // A zero a0 gives an inverse of zero, which mutes the section instead of dividing by zero.
    // Four coefficients mean first order, so b2 and a2 become 0.
    const float inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    b0 = c[0] * inv;
    b1 = c[1] * inv;
    b2 = half > 2 ? c[2] * inv : 0.0f;
    a1 = c[half + 1] * inv;
    a2 = half > 2 ? c[half + 2] * inv : 0.0f;
}
} // namespace

int SaturatorFilterBank::designCascade (Cascade& cascade, bool high, float frequency, double sampleRate, int order) noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    constexpr double pi = juce::MathConstants<double>::pi;
    int count = 0;

    auto add = [&] (auto coefficients)
    {
        if (count < maxSections)
        {
            auto& s = cascade[(size_t) count++];
            store (s.b0, s.b1, s.b2, s.a1, s.a2, coefficients);
        }
    };

    if (order % 2 == 1)
    {
        add (high ? Design::makeFirstOrderHighPass (sampleRate, frequency) : Design::makeFirstOrderLowPass (sampleRate, frequency));
        for (int i = 0; i < order / 2; ++i)
        {
            // An odd order has one real pole, taken by the first-order section above, and pole
            // pairs for the rest; order 3 gives a single pair with q = 1.
            const auto q = static_cast<float> (1.0 / (2.0 * std::cos ((i + 1.0) * pi / order)));
            add (high ? Design::makeHighPass (sampleRate, frequency, q) : Design::makeLowPass (sampleRate, frequency, q));
        }
    }
    else
    {
        for (int i = 0; i < order / 2; ++i)
        {
            // Order 2 gives q = 0.707; order 4 gives 0.541 and 1.307.
            const auto q = static_cast<float> (1.0 / (2.0 * std::cos ((2.0 * i + 1.0) * pi / (order * 2.0))));
            add (high ? Design::makeHighPass (sampleRate, frequency, q) : Design::makeLowPass (sampleRate, frequency, q));
        }
    }
    return count;
}

void SaturatorFilterBank::design (float lowEdgeHz, float highEdgeHz, int slopeDbPerOctave, double sampleRate) noexcept
{
    // Written as a negation so that a NaN rate is refused too.
    if (! (sampleRate > 0.0))
        return;

    const float top = static_cast<float> (0.49 * sampleRate);
    const float low = std::clamp (lowEdgeHz, 20.0f, top);
    const float high = std::clamp (highEdgeHz, 20.0f, top);
    const int order = orderForSlope (slopeDbPerOctave);

    numHighPass = designCascade (highPass, true, low, sampleRate, order);
    numLowPass = designCascade (lowPass, false, high, sampleRate, order);
}

void SaturatorFilterBank::run (const Cascade& cascade, int count, std::array<std::array<float, 2>, maxSections>& state,
                               float* samples, int numSamples) noexcept
{
    for (int s = 0; s < count; ++s)
    {
        const auto& c = cascade[(size_t) s];
        float s1 = state[(size_t) s][0], s2 = state[(size_t) s][1];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = c.b0 * x + s1;
            // s1 takes the old s2, so it must be updated before s2 is.
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            samples[i] = y;
        }
        // Flushes tiny leftovers so that a decaying tail does not leave denormals in the state.
        juce::dsp::util::snapToZero (s1);
        juce::dsp::util::snapToZero (s2);
        state[(size_t) s][0] = s1;
        state[(size_t) s][1] = s2;
    }
}

void SaturatorFilterBank::processHighPass (int channel, float* samples, int numSamples) noexcept
{
    if (channel >= 0 && channel < maxChannels)
        run (highPass, numHighPass, highPassState[(size_t) channel], samples, numSamples);
}

void SaturatorFilterBank::processLowPass (int channel, float* samples, int numSamples) noexcept
{
    if (channel >= 0 && channel < maxChannels)
        run (lowPass, numLowPass, lowPassState[(size_t) channel], samples, numSamples);
}

void SaturatorFilterBank::clear() noexcept
{
    for (auto* states : { &highPassState, &lowPassState })
        for (auto& channel : *states)
            for (auto& section : channel)
                section = { 0.0f, 0.0f };
}
} // namespace sorbel
