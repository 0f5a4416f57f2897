/*
 * Scans each channel once for its largest absolute sample and its sum of squares, turns both into
 * decibels, and prints such figures as text.
 */
#include "Levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
// Zero has no logarithm and becomes minus infinity; a gain of 0.5 gives about -6.02.
float toDb (double gain)
{
    return gain > 0.0 ? static_cast<float> (20.0 * std::log10 (gain))
                      : -std::numeric_limits<float>::infinity();
}
} // namespace

std::vector<ChannelLevels> measureLevels (const juce::AudioBuffer<float>& buffer)
{
    std::vector<ChannelLevels> levels;
    const auto length = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        double peak = 0.0;
        double sumOfSquares = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto x = static_cast<double> (samples[i]);
            peak = std::max (peak, std::abs (x));
            sumOfSquares += x * x;
        }

        // An empty buffer would divide zero by zero here; with the guard its channels read as
        // silence.
        const auto rms = length > 0 ? std::sqrt (sumOfSquares / length) : 0.0;
        levels.push_back ({ toDb (peak), toDb (rms) });
    }

    return levels;
}

juce::String formatDb (float decibels)
{
    if (std::isnan (decibels))
        return "nan";

    // Infinity is spelled out here, so only finite figures reach the two-decimal formatting.
    if (std::isinf (decibels))
        return decibels < 0.0f ? "-inf" : "+inf";

    return juce::String (decibels, 2);
}
} // namespace sorbel::host
