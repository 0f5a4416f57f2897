#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/*  Small IIR building blocks of the de-esser.

    The coefficients come from JUCE's `dsp::IIR::ArrayCoefficients` makers (the same formulas as
    `dsp::IIR::Coefficients`), normalised by a0, and run in JUCE's transposed direct form II. The
    array makers return plain values, so the shelf and SP ADAPT gains can be rebuilt every block
    on the audio thread without touching the heap, which the reference-counted `Coefficients`
    objects would.
*/
namespace sorbel::deesser
{
/** One second-order (or first-order: b2 = a2 = 0) section's normalised coefficients. */
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    void set (const std::array<float, 6>& c) noexcept
    {
        const auto inverse = 1.0f / c[3];
        b0 = c[0] * inverse;
        b1 = c[1] * inverse;
        b2 = c[2] * inverse;
        a1 = c[4] * inverse;
        a2 = c[5] * inverse;
    }

    void set (const std::array<float, 4>& c) noexcept
    {
        const auto inverse = 1.0f / c[2];
        b0 = c[0] * inverse;
        b1 = c[1] * inverse;
        b2 = 0.0f;
        a1 = c[3] * inverse;
        a2 = 0.0f;
    }
};

/** The memory of one section on one channel. */
struct BiquadState
{
    float s1 = 0.0f, s2 = 0.0f;

    float process (const BiquadCoefficients& c, float x) noexcept
    {
        const auto y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

/** One set of coefficients shared by a filter on each of two channels. */
struct StereoBiquad
{
    BiquadCoefficients coefficients;
    std::array<BiquadState, 2> state {};

    float process (int channel, float x) noexcept
    {
        return state[static_cast<size_t> (channel)].process (coefficients, x);
    }

    void reset() noexcept
    {
        for (auto& s : state)
            s.reset();
    }
};

/** One channel's filter with its own coefficients. */
struct MonoBiquad
{
    BiquadCoefficients coefficients;
    BiquadState state;

    float process (float x) noexcept { return state.process (coefficients, x); }
    void reset() noexcept { state.reset(); }
};

using Makers = juce::dsp::IIR::ArrayCoefficients<float>;
} // namespace sorbel::deesser
