#pragma once

#include "dsp/common/Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/*  Small IIR building blocks of the de-esser.

    Sections are the shared plain-value biquads, so the shelf and SP ADAPT gains can be rebuilt
    every block on the audio thread without touching the heap.
*/
namespace sorbel::deesser
{
using BiquadCoefficients = BiquadCoefficients<float>;
using BiquadState = BiquadState<float>;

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
