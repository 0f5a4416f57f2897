#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel
{
// Sets a parameter's real value and tells the host (setValue alone would not reach the processor's
// raw value). Nothing for an ID the tree does not hold. Message thread.
inline void setParameterNotifyingHost (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    if (auto* parameter = state.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A click's write: the real value inside its own change gesture, so that hosts record it as one
// touch of the control. Message thread.
inline void writeAsGesture (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

// A choice menu's result (item ids 1..n for choices 0..n-1) written as one gesture; nothing for a
// cancelled menu, an id out of range or a parameter that is no choice. Message thread.
inline void writeChoiceMenuResult (juce::RangedAudioParameter* parameter, int result)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
    if (choice != nullptr && result >= 1 && result <= choice->choices.size())
        writeAsGesture (*choice, static_cast<float> (result - 1));
}

// A parameter's current real value, or the fallback for an ID the tree does not hold. Any thread.
inline float readParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback = 0.0f)
{
    if (auto* raw = state.getRawParameterValue (id))
        return raw->load();
    return fallback;
}

// A parameter's raw value found once by its ID, for code that reads it on every frame: a read is
// one atomic load, where readParameter builds a string and searches the tree each time. Reads
// exactly what readParameter reads, the fallback for an ID the tree does not hold. Any thread.
class RawParameter
{
public:
    RawParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallbackValue = 0.0f)
        : value (state.getRawParameterValue (id)), fallback (fallbackValue)
    {
    }

    float get() const noexcept { return value != nullptr ? value->load() : fallback; }
    bool exists() const noexcept { return value != nullptr; }

private:
    const std::atomic<float>* value;
    float fallback;
};
} // namespace sorbel
