#include "ui/editor/MeterPassRules.h"

#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel::editor
{
juce::String meterZoomCaption (float zoom)
{
    // In float, as the zoom is stored: 1 / 0.8f is 1.25 exactly and rounds up to 1.3.
    const float v = 1.0f / std::max (zoom, 0.01f);
    if (v < 9.95f)
        return "x" + juce::String (std::floor (v * 10.0f + 0.5f) / 10.0f, 1);
    return "x" + juce::String (static_cast<int> (std::floor (v + 0.5f)));
}

ZoomButtonColours meterZoomButtonColours (float zoom)
{
    const auto dim = ui::themePaletteColour (14).withAlpha (0.16f);
    return { zoom < 0.98f ? ui::mapThemeColour (juce::Colour (0xff00ee88)).withAlpha (0.55f) : dim,
             zoom > 1.02f ? ui::mapThemeColour (juce::Colour (0xffee7722)).withAlpha (0.55f) : dim };
}

juce::String limiterStatusText (float limiterGainReductionDb, bool limiterBypassed, int monitorModeNumber)
{
    return " (limGR " + juce::String (limiterGainReductionDb, 2) + " dB, lim " + (limiterBypassed ? "BYPASS" : "on")
           + ", monMode " + juce::String (monitorModeNumber) + ")";
}

float stepPowerFade (float fade, bool chainOff) noexcept
{
    // Snapped at the ends, so that 25 and 5 steps arrive exactly despite float sums.
    const float f = juce::jlimit (0.0f, 1.0f, fade + (chainOff ? 0.04f : -0.2f));
    return f < 1.0e-4f ? 0.0f : (f > 1.0f - 1.0e-4f ? 1.0f : f);
}

bool SaturatorFrameWatch::step (int counter, bool chainOff) noexcept
{
    if (counter == lastCounter)
        ++unchangedCount;
    else
    {
        lastCounter = counter;
        unchangedCount = 0;
    }
    return unchangedCount <= 9 && ! chainOff;
}

bool copyLoudnessHistory (const LoudnessMeterState& loudness, LoudnessHistoryView& out) noexcept
{
    // readHistory makes 4 tries of its own: two calls are the pass's 8.
    for (int call = 0; call < 2; ++call)
        if (loudness.readHistory (out.copy))
        {
            out.stepSeconds = 0.1f * static_cast<float> (out.copy.stepBlocks);
            return true;
        }
    out.copy.count = 0;
    out.stepSeconds = 0.3f;
    return false;
}
GaugePixelSize measureGaugePixels (int w, int h, float screenWidth, double displayScale) noexcept
{
    const double perUnit = w > 0 ? static_cast<double> (screenWidth) / w : 1.0;
    const double scale = juce::jlimit (0.5, 4.0, perUnit * displayScale);
    return { std::max (1, juce::roundToInt (w * scale)), std::max (1, juce::roundToInt (h * scale)), static_cast<float> (scale) };
}
} // namespace sorbel::editor
