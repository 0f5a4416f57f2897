// The inline logarithm and exponential against double precision over their whole stated ranges,
// at every 97th float (and the ends): the bounds their header states.

#include "dsp/common/LogExp.h"
#include "dsp/common/LogExpVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using namespace sorbel;

// Every step-th float from lo to hi (both positive, or both negative and walked by magnitude).
template <typename Check>
void walkFloats (float lo, float hi, std::uint32_t step, Check&& check)
{
    std::uint32_t a, b;
    std::memcpy (&a, &lo, 4);
    std::memcpy (&b, &hi, 4);
    if (a > b)
        std::swap (a, b);
    for (std::uint32_t bits = a; bits <= b && bits >= a; bits += step)
    {
        float x;
        std::memcpy (&x, &bits, 4);
        check (x);
    }
    check (lo);
    check (hi);
}
} // namespace

TEST (LogExp, ExponentialIsWithinItsRelativeBoundOverItsRange)
{
    double worst = 0.0;
    auto check = [&] (float x)
    {
        const auto exact = std::exp (static_cast<double> (x));
        worst = std::max (worst, std::abs (expApprox (x) - exact) / exact);
    };
    walkFloats (1.0e-30f, 88.0f, 97, check);
    walkFloats (-1.0e-30f, -87.0f, 97, check);
    check (0.0f);
    EXPECT_LE (worst, 2.5e-7);
}

TEST (LogExp, LogarithmIsWithinItsBoundOverNormalFloats)
{
    double worst = 0.0;
    walkFloats (1.17549435e-38f, 3.0e38f, 97, [&] (float x)
    {
        const auto exact = std::log (static_cast<double> (x));
        const auto error = std::abs (logApprox (x) - exact);
        worst = std::max (worst, x >= 0.5f && x <= 2.0f ? error : error / std::abs (exact));
    });
    EXPECT_LE (worst, 1.5e-7);
}

TEST (LogExp, DecibelConversionsAndTanhKeepTheirBounds)
{
    double worstDb = 0.0, worstGain = 0.0, worstTanh = 0.0;
    for (int i = 0; i <= 200000; ++i)
    {
        const auto db = -150.0f + 0.00125f * static_cast<float> (i) * 1.2f;
        const auto gain = std::pow (10.0, db / 20.0);
        // Beyond the exponential's bound: the rounding of db * ln10/20 to float (half an ulp).
        const auto rounding = 6.0e-8 * std::abs (db) * 0.1151292546;
        worstGain = std::max (worstGain, std::abs (dbToGainApprox (db) - gain) / gain - rounding);
        worstDb = std::max (worstDb, std::abs (gainToDbApprox (static_cast<float> (gain)) - 20.0 * std::log10 (static_cast<double> (static_cast<float> (gain)))));
        const auto x = -10.0f + 0.0001f * static_cast<float> (i);
        worstTanh = std::max (worstTanh, std::abs (tanhApprox (x) - std::tanh (static_cast<double> (x))));
        EXPECT_EQ (tanhApprox (-x), -tanhApprox (x));
    }
    EXPECT_LE (worstGain, 2.5e-7);
    EXPECT_LE (worstDb, 2.0e-5);       // 1.5e-7 relative of a natural log up to 345 (150 dB)
    EXPECT_LE (worstTanh, 1.5e-7);
}

TEST (LogExp, FourLaneFormsGiveTheScalarBitsInEveryLane)
{
    // Every 997th float of either sign (zero, denormals, infinities and NaN among them for the
    // exponential's clamps; the logarithm over the normal positive floats it takes).
    std::uint32_t mismatches = 0, checked = 0;
    alignas (16) float in[4], outExp[4], outLog[4], outLogOfNormal[4];
    int lane = 0;
    auto flush = [&]
    {
        _mm_store_ps (outExp, expApprox (_mm_load_ps (in)));
        _mm_store_ps (outLog, logApprox (_mm_load_ps (in)));
        _mm_store_ps (outLogOfNormal, logApproxOfNormal (_mm_load_ps (in)));
        for (int i = 0; i < 4; ++i)
        {
            const auto e = expApprox (in[i]);
            if (std::memcmp (&e, &outExp[i], 4) != 0 && ! std::isnan (in[i]))
                ++mismatches;
            if (in[i] >= 1.17549435e-38f && std::isfinite (in[i]))
            {
                const auto l = logApprox (in[i]);
                if (std::memcmp (&l, &outLog[i], 4) != 0)
                    ++mismatches;
                if (std::memcmp (&l, &outLogOfNormal[i], 4) != 0)
                    ++mismatches;
            }
            ++checked;
        }
        lane = 0;
    };
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 997)
    {
        const auto b = static_cast<std::uint32_t> (bits);
        std::memcpy (&in[lane], &b, 4);
        if (++lane == 4)
            flush();
    }
    EXPECT_GT (checked, 4000000u);
    EXPECT_EQ (mismatches, 0u);
}
