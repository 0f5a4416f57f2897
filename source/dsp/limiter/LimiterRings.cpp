#include "dsp/limiter/LimiterRings.h"

#include <cmath>
#include <complex>

void LimiterBiquad::design (bool highPass, double frequencyHz, double sampleRate) noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * frequencyHz / sampleRate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;

    if (highPass)
    {
        b0 = b2 = static_cast<float> ((1.0 + cosW) / 2.0 / a0);
        b1 = static_cast<float> (-(1.0 + cosW) / a0);
    }
    else
    {
        b0 = b2 = static_cast<float> ((1.0 - cosW) / 2.0 / a0);
        b1 = static_cast<float> ((1.0 - cosW) / a0);
    }
    a1 = static_cast<float> (-2.0 * cosW / a0);
    a2 = static_cast<float> ((1.0 - alpha) / a0);
    clear();
}

void SlidingMinimum::allocate (int capacity)
{
    indices.assign (static_cast<size_t> (capacity), 0);
    mask = capacity - 1;
    clear();
}

void GovernorBandLimit::design() noexcept
{
    // Analog prototype with its stopband edge at the pre-warped 0.45 x fs (fs = 1), mapped by the
    // bilinear transform z = (2 + s) / (2 - s). Pole k pairs with zero k, the nearest one.
    constexpr double pi = 3.14159265358979323846;
    constexpr int order = 2 * sections;
    constexpr double stopbandDb = 40.0;
    const double epsilon = 1.0 / std::sqrt (std::pow (10.0, stopbandDb / 10.0) - 1.0);
    const double mu = std::asinh (1.0 / epsilon) / order;
    const double edge = 2.0 * std::tan (pi * 0.45);

    for (int k = 0; k < sections; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2 * order);
        const std::complex<double> chebyshev (-std::sinh (mu) * std::sin (theta), std::cosh (mu) * std::cos (theta));
        const auto pole = edge / chebyshev;
        const auto zPole = (2.0 + pole) / (2.0 - pole);
        const std::complex<double> zero (0.0, edge / std::cos (theta));
        const auto zZero = (2.0 + zero) / (2.0 - zero);

        const double den1 = -2.0 * zPole.real(), den2 = std::norm (zPole);
        const double num1 = -2.0 * zZero.real();
        const double gain = (1.0 + den1 + den2) / (2.0 + num1);
        b0[k] = static_cast<float> (gain);
        b1[k] = static_cast<float> (gain * num1);
        b2[k] = static_cast<float> (gain);
        a1[k] = static_cast<float> (den1);
        a2[k] = static_cast<float> (den2);
    }
    clear();
}

void GovernorBandLimit::clear() noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < sections; ++k)
            s1[c][k] = s2[c][k] = 0.0f;
}
