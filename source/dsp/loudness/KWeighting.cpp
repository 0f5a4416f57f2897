#include "dsp/loudness/KWeighting.h"

#include <algorithm>
#include <cmath>

void KWeightingBiquad::clearState() noexcept
{
    s1[0] = s1[1] = 0.0;
    s2[0] = s2[1] = 0.0;
}

void designKWeightingFilters (KWeightingBiquad& shelf, KWeightingBiquad& highPass, double sampleRate) noexcept
{
    // The constants are BS.1770's prototype parameters: π × f0 for the corner frequencies,
    // the shelf gain in dB / 20, and the two Q values, as fitted to the printed 48 kHz tables.
    {
        const double k = std::tan (5284.078578647624 / sampleRate);
        const double vh = std::pow (10.0, 0.19999219269866736);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double q = 0.7071752369554193;
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan (119.80611514566837 / sampleRate);
        const double q = 0.5003270373253953;
        const double a0 = 1.0 + k / q + k * k;
        // The standard prints the numerator unnormalised (1, -2, 1), so the pass band has a gain
        // of a0 (+0.043 dB at 48 kHz, included in the -0.691 offset); kept to match its table.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    shelf.clearState();
    highPass.clearState();
}

double loudnessFromPower (double power) noexcept
{
    return 10.0 * std::log10 (std::max (power, 1.0e-12)) - 0.691;
}
