#pragma once

#include <juce_core/juce_core.h>

// The sixteen presets compiled into the module: State documents in XML text, applied exactly
// like user preset files. Any thread (the data is constant).
namespace sorbel
{
// Display names (source file names without ".sorbelpreset"), sorted without regard to case.
juce::StringArray listFactoryPresetNames();

// The bytes of the preset with exactly this display name (case-sensitive); empty when no
// preset has it.
juce::MemoryBlock getFactoryPresetData (const juce::String& displayName);
} // namespace sorbel
