#pragma once

#include <array>
#include <cmath>

/*  The EQ's filter sections as plain values.

    Every EQ filter is a chain of normalised second-order sections (a0 = 1; a first-order section
    has b2 = a2 = 0) run in transposed direct form II. Keeping coefficients as plain numbers lets
    the audio thread redesign a band, a cut, a steep cascade or the linear-phase kernel's
    response without touching the heap, which JUCE's reference-counted coefficient objects would.
*/

/** One normalised section in double precision: b0, b1, b2, a1, a2. */
namespace sorbel
{
struct EqSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    /** From JUCE's ArrayCoefficients layout {b0, b1, b2, a0, a1, a2}. */
    static EqSection fromArray (const std::array<double, 6>& c) noexcept
    {
        const auto inverse = 1.0 / c[3];
        return { c[0] * inverse, c[1] * inverse, c[2] * inverse, c[4] * inverse, c[5] * inverse };
    }

    /** cos and sin of w and 2w for one frequency at one rate, shared by every section there. */
    struct Rotation
    {
        double c1, s1, c2, s2;

        static Rotation at (double frequencyHz, double rate) noexcept
        {
            const auto w = 2.0 * 3.14159265358979323846 * frequencyHz / rate;
            const auto c = std::cos (w), s = std::sin (w);
            return { c, s, 2.0 * c * c - 1.0, 2.0 * s * c };
        }
    };

    /** Linear magnitude at the rotation's frequency. Any thread. */
    double magnitudeAt (const Rotation& r) const noexcept
    {
        const auto nr = b0 + b1 * r.c1 + b2 * r.c2, ni = b1 * r.s1 + b2 * r.s2;
        const auto dr = 1.0 + a1 * r.c1 + a2 * r.c2, di = a1 * r.s1 + a2 * r.s2;
        return std::sqrt ((nr * nr + ni * ni) / (dr * dr + di * di));
    }

    /** Linear magnitude at frequencyHz for a section running at rate Hz. Any thread. */
    double magnitudeAt (double frequencyHz, double rate) const noexcept
    {
        return magnitudeAt (Rotation::at (frequencyHz, rate));
    }
};

/** The memory of one double section on one channel. */
struct EqSectionState
{
    double s1 = 0.0, s2 = 0.0;

    double process (const EqSection& c, double x) noexcept
    {
        const auto y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    /** Sets state values whose magnitude is below threshold to 0, so quiet passages stay out of
        denormal arithmetic. */
    void flushBelow (double threshold) noexcept
    {
        if (std::abs (s1) < threshold) s1 = 0.0;
        if (std::abs (s2) < threshold) s2 = 0.0;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
};

/** A section of the steep cascades, which run at four times the rate. Their corners sit as low
    as 20 Hz at up to 384 kHz, where single-precision coefficients would move the poles by
    tenths of a dB of response (measured: 0.6 dB at 16 Hz for a PK12 at 25 Hz), so the
    coefficients and states are double; the signal between sections stays float. */
struct EqSteepSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static EqSteepSection from (const EqSection& s) noexcept { return { s.b0, s.b1, s.b2, s.a1, s.a2 }; }
};

/** The memory of one steep section on one channel. */
struct EqSteepState
{
    double s1 = 0.0, s2 = 0.0;

    float process (const EqSteepSection& c, float input) noexcept
    {
        const double x = input;
        const auto y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return (float) y;
    }

    void flushAtOrBelow (double threshold) noexcept
    {
        if (std::abs (s1) <= threshold) s1 = 0.0;
        if (std::abs (s2) <= threshold) s2 = 0.0;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
};

/** A fixed-capacity list of double sections: the steep design of one band (at most 8 + 8 for
    a PK96, 12 for the tilt). Appends beyond the capacity are dropped. */
struct EqSectionList
{
    static constexpr int capacity = 24;

    std::array<EqSection, capacity> sections {};
    int count = 0;

    void clear() noexcept { count = 0; }

    void append (const EqSection& s) noexcept
    {
        if (count < capacity)
            sections[(size_t) count++] = s;
    }

    /** Product of every section's magnitude at one frequency. */
    double magnitudeAt (const EqSection::Rotation& r) const noexcept
    {
        double m = 1.0;
        for (int i = 0; i < count; ++i)
            m *= sections[(size_t) i].magnitudeAt (r);
        return m;
    }

    double magnitudeAt (double frequencyHz, double rate) const noexcept
    {
        return magnitudeAt (EqSection::Rotation::at (frequencyHz, rate));
    }
};
} // namespace sorbel
