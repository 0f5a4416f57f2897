/*
 * Prepares the limiter's filter coefficients and minimum queue; both steps clear running state, so
 * repeating one mid-stream loses its history.
 */
#include "dsp/limiter/LimiterRings.h"

#include <cmath>

namespace sorbel
{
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
    // Capacity 8 gives mask 7, so counter 9 uses slot 1; capacity must exceed the window because
    // push stores before it expires.
    mask = capacity - 1;
    clear();
}
} // namespace sorbel
