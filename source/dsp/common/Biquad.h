#pragma once

#include <array>

/*  One filter section as plain values, shared by the modules that redesign filters on the audio
    thread. Coefficients come from JUCE's `dsp::IIR::ArrayCoefficients` makers (the formulas of
    `dsp::IIR::Coefficients`), normalised by a0, and run in JUCE's transposed direct form II. The
    makers return plain arrays, so a redesign touches no heap, which the reference-counted
    `Coefficients` objects would.
*/
namespace sorbel
{
/** A second-order (or first-order: b2 = a2 = 0) section's normalised coefficients. */
template <typename Sample>
struct BiquadCoefficients
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    /** From a second-order maker's layout {b0, b1, b2, a0, a1, a2}. Any thread. */
    void set (const std::array<Sample, 6>& c) noexcept
    {
        const auto inverse = Sample (1) / c[3];
        b0 = c[0] * inverse;
        b1 = c[1] * inverse;
        b2 = c[2] * inverse;
        a1 = c[4] * inverse;
        a2 = c[5] * inverse;
    }

    /** From a first-order maker's layout {b0, b1, a0, a1}. Any thread. */
    void set (const std::array<Sample, 4>& c) noexcept
    {
        const auto inverse = Sample (1) / c[2];
        b0 = c[0] * inverse;
        b1 = c[1] * inverse;
        b2 = 0;
        a1 = c[3] * inverse;
        a2 = 0;
    }
};

/** The memory of one section on one channel. */
template <typename Sample>
struct BiquadState
{
    Sample s1 = 0, s2 = 0;

    Sample process (const BiquadCoefficients<Sample>& c, Sample x) noexcept
    {
        const auto y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0; }
};
} // namespace sorbel
