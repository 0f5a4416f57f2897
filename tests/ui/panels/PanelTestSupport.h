#pragma once

#include "processor/MasteringChainProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the panel tests share: parameters read and written in their real units, as the host sees
// them, and a counter of the host gestures a control opens and closes.
namespace sorbel::test
{
// The parameter's value in its own units; -999 for an unknown ID.
inline float real (MasteringChainProcessor& p, const char* id)
{
    auto* raw = p.getValueTreeState().getRawParameterValue (id);
    return raw != nullptr ? raw->load() : -999.0f;
}

// Moves the parameter as a host does (notifying its listeners).
inline void setReal (MasteringChainProcessor& p, const char* id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Counts gesture begins and ends: attached to one parameter by its ID, or added by the test as a
// listener of several.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    GestureCounter() = default;
    GestureCounter (MasteringChainProcessor& p, const char* id) : attached (p.getValueTreeState().getParameter (id))
    {
        attached->addListener (this);
    }
    ~GestureCounter() override
    {
        if (attached != nullptr)
            attached->removeListener (this);
    }
    GestureCounter (const GestureCounter&) = delete;
    GestureCounter& operator= (const GestureCounter&) = delete;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter* attached = nullptr;
    int begins = 0, ends = 0;
};
} // namespace sorbel::test
