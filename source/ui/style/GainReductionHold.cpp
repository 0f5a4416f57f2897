/*
 * Turns successive gain-reduction values into a held, then gradually released reading, timed
 * between calls.
 */
#include "ui/style/GainReductionHold.h"

#include <juce_core/juce_core.h>

namespace sorbel
{
GainReductionHold::GainReductionHold (std::function<double()> clockIn) : clock (std::move (clockIn)) {}

float GainReductionHold::update (float valueDb)
{
    const double now = clock ? clock() : juce::Time::getMillisecondCounterHiRes();
    // The first call counts as no time; the cap limits one release step to 4.8 dB.
    const auto dt = static_cast<float> (juce::jlimit (0.0, maxStepSeconds, lastMs > 0.0 ? (now - lastMs) / 1000.0 : 0.0));
    lastMs = now;

    if (valueDb <= held)
    {
        held = valueDb;
        holdLeft = holdSeconds;
        return valueDb;
    }

    float result;
    if (holdLeft > 0.0f)
    {
        holdLeft -= dt;
        result = held;
    }
    else
    {
        held = juce::jmin (held + releaseDbPerSecond * dt, 0.0f);
        result = held;
    }

    // Releasing from -6 dB for 0.05 s gives -4.8 dB; a live -5 dB is deeper and wins.
    if (valueDb < result)
    {
        held = valueDb;
        result = valueDb;
    }
    return result;
}
} // namespace sorbel
