#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The editor's stored window zoom, skin, meter scale and centre view, which SORBEL keeps in its state rather than in
// parameters (a host saves them with the project; the editor reads them when it opens). A host
// changes them the only way it can: it takes the plug-in's state, changes those values and
// hands the state back. Message thread.
namespace sorbel::host
{
struct ViewSettings
{
    std::optional<double> zoom; // the editor's scale, 1.0 = design size ("uiZoomScale")
    std::optional<int> skin;    // the skin's index ("uiThemeId")
    std::optional<int> meterScale; // the level meters' scale, 0 PEAK .. 5 LUFS ("outputKMode")
    std::optional<bool> imageView; // the image view shown in place of the spectrum analyser ("uiViewState" word 6)
};

// Fails when the plug-in's state is not a SORBEL state as the VST3 client writes it; leaves
// everything else of the state as it was.
juce::Result storeViewSettings (juce::AudioPluginInstance& instance, const ViewSettings& settings);

// The values a state holds, for checks; empty when absent or unreadable.
ViewSettings readViewSettings (juce::AudioPluginInstance& instance);
} // namespace sorbel::host
