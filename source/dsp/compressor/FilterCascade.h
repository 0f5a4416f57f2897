#pragma once

#include <array>

// Biquad cascades for the compressor's band split and key filters. Coefficients come from JUCE's
// IIR::ArrayCoefficients, which design into plain arrays: a redesign on the audio thread
// allocates nothing (juce::dsp::IIR::Coefficients would allocate a new object per section).
namespace compressor
{
struct SectionCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    void setSecondOrder (const std::array<float, 6>& c) noexcept
    {
        const auto inv = 1.0f / c[3];
        b0 = c[0] * inv; b1 = c[1] * inv; b2 = c[2] * inv; a1 = c[4] * inv; a2 = c[5] * inv;
    }

    void setFirstOrder (const std::array<float, 4>& c) noexcept
    {
        const auto inv = 1.0f / c[2];
        b0 = c[0] * inv; b1 = c[1] * inv; b2 = 0.0f; a1 = c[3] * inv; a2 = 0.0f;
    }
};

// Transposed direct form II memory of one section.
struct SectionState
{
    float z1 = 0.0f, z2 = 0.0f;

    float process (const SectionCoefficients& c, float x) noexcept
    {
        const auto y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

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
