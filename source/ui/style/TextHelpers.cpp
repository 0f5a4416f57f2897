#include "ui/style/TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorbel
{
namespace
{
// A whole number's digits; beyond the 64-bit range (where a cast is undefined) through printf,
// which prints a whole double exactly.
juce::String wholeNumberText (double whole)
{
    if (std::abs (whole) < 9.0e18)
        return juce::String (static_cast<juce::int64> (whole));

    char text[400];
    std::snprintf (text, sizeof (text), "%.0f", whole);
    return text;
}
} // namespace

juce::String formatFrequency (double hz)
{
    // A value box must never show garbage, nor convert an infinity to an integer.
    if (! std::isfinite (hz))
        return "0";

    if (hz >= 10000.0)
        return wholeNumberText (std::round (hz / 1000.0)) + "k";

    if (hz >= 1000.0)
    {
        const auto kilo = hz / 1000.0;
        if (std::abs (kilo - std::round (kilo)) < 0.05)
            return juce::String (static_cast<juce::int64> (std::round (kilo))) + "k";

        return juce::String (kilo, 1) + "k";
    }

    return wholeNumberText (std::trunc (hz + 0.5));
}

double parseFrequencyText (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    const auto number = lower.retainCharacters ("0123456789.");
    auto value = number.getDoubleValue();

    if (lower.containsChar ('k'))
        value *= 1000.0;

    return value;
}

juce::String formatHzEditText (double hz)
{
    if (! std::isfinite (hz))
        return "0Hz";

    const auto whole = static_cast<juce::int64> (std::nearbyint (std::clamp (hz, -1.0e15, 1.0e15)));
    const auto digits = juce::String (whole < 0 ? -whole : whole);

    juce::String grouped;
    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << ',';
        grouped << digits[i];
    }

    return (whole < 0 ? "-" : "") + grouped + "Hz";
}
} // namespace sorbel
