#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  The monitoring matrix of "mono_monitor" (mono, single sides, side, swaps): the wet matrix output
    fades in and out with a one-pole, and a change between two modes dips the mode gain and swaps
    the mode near the bottom of the dip, so no switch clicks.
*/
namespace sorbel
{
class MonitorState
{
public:
    // Renders the requested mode (0 = off) into channels 0 and 1; nothing for a mono block.
    // Audio thread.
    void process (juce::AudioBuffer<float>& buffer, int requestedMode) noexcept;

    int currentMode = 0;
    float modeGain = 1.0f;
    float wetMix = 0.0f;
};

/*  Monitor dim (-18 dB) and per-side polarity, each ramped with a one-pole toward its target. */
class DimPolarityState
{
public:
    static constexpr float dimGainTarget = 0.12589253f;

    // Applies dim and the polarity choice (0 off, 1 left, 2 right, 3 both). Audio thread.
    void process (juce::AudioBuffer<float>& buffer, bool dim, int polarityChoice) noexcept;

    float dimGain = 1.0f, polarityLeft = 1.0f, polarityRight = 1.0f;
};
} // namespace sorbel
