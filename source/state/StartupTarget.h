#pragma once

#include "state/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// What the start-up defaults need of the plug-in instance they are read into and saved from: the
// stored view settings and the parameters the file carries. The state layer owns this interface
// so that it stays below the processor, which implements it.
namespace sorbel
{
// The settings a start-up file holds, each already limited to its range; absent ones stay empty.
struct StartupSettings
{
    std::optional<int> uiThemeId, sorbelTint, outputKMode;
    std::optional<double> uiZoomScale;
    std::optional<bool> monPrintExport, monSectionOff;
    std::vector<int> viewState; // the leading words of the view state, at most viewStateSize of them
};

class StartupTarget
{
public:
    virtual ~StartupTarget() = default;

    // The view settings and monitor options in effect. Any thread.
    virtual StoredSettings getStoredSettings() const = 0;

    // Stores each setting the file holds; the others keep their values. The constructing thread
    // or the message thread.
    virtual void applyStartupSettings (const StartupSettings& settings) = 0;

    // IDs of the parameters the file carries along with the settings (the image view's).
    virtual juce::StringArray getStartupParameterIds() const = 0;

    // The instance's parameters, looked up by those IDs.
    virtual juce::AudioProcessorValueTreeState& getValueTreeState() noexcept = 0;
};
} // namespace sorbel
