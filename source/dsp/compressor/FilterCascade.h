#pragma once

#include "dsp/common/Biquad.h"

#include <array>

// Biquad cascades for the compressor's band split and key filters, built from the shared
// plain-value sections: a redesign on the audio thread allocates nothing.
namespace sorbel
{
namespace compressor
{
using SectionCoefficients = sorbel::BiquadCoefficients<float>;
using SectionState = sorbel::BiquadState<float>;

template <int MaxSections>
struct CascadeState
{
    std::array<SectionState, MaxSections> sections {};

    float process (const std::array<SectionCoefficients, MaxSections>& coefficients, int count, float x) noexcept
    {
        for (int i = 0; i < count; ++i)
            x = sections[static_cast<size_t> (i)].process (coefficients[static_cast<size_t> (i)], x);
        return x;
    }

    void clear() noexcept { sections = {}; }
};
} // namespace compressor
} // namespace sorbel
