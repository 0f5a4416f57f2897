#include "processor/ParameterText.h"

#include <cmath>

namespace sorbel::text
{
namespace
{
// Nearest integer, halves away from zero, of the single-precision value.
int roundHalfAway (float value) noexcept
{
    return static_cast<int> (std::round (value));
}

// The number at the start of the text, as JUCE reads it; no number gives 0.
float leadingNumber (const juce::String& text)
{
    return static_cast<float> (text.getDoubleValue());
}

// Only digits and decimal points survive: signs, blanks and units are dropped.
float digitsOnlyNumber (const juce::String& text)
{
    return static_cast<float> (text.retainCharacters ("0123456789.").getDoubleValue());
}
} // namespace

juce::String frequencyToText (float hz, int)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";

    return juce::String (roundHalfAway (hz)) + " Hz";
}

float frequencyFromText (const juce::String& text)
{
    const auto cleaned = text.trim().toLowerCase();
    auto value = leadingNumber (cleaned);

    if (cleaned.containsChar ('k'))
        value *= 1000.0f;

    return value;
}

juce::String mixToPercentText (float mix, int)
{
    return juce::String (roundHalfAway (mix * 100.0f)) + " %";
}

float mixFromPercentText (const juce::String& text)
{
    return juce::jlimit (0.0f, 1.0f, digitsOnlyNumber (text) / 100.0f);
}

juce::String outGainToPercentText (float gainDb, int)
{
    return juce::String (roundHalfAway ((gainDb + 18.0f) / 36.0f * 100.0f)) + " %";
}

float outGainFromPercentText (const juce::String& text)
{
    const auto percent = juce::jlimit (0.0f, 100.0f, digitsOnlyNumber (text));
    return percent / 100.0f * 36.0f - 18.0f;
}

juce::String impactToText (float impact, int)
{
    const auto hundredths = roundHalfAway (impact * 100.0f);
    return (hundredths > 0 ? "+" : "") + juce::String (hundredths);
}

float impactFromText (const juce::String& text)
{
    return juce::jlimit (-1.0f, 1.0f, leadingNumber (text.trim()) / 100.0f);
}
} // namespace sorbel::text
