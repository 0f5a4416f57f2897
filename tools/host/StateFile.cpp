#include "StateFile.h"

using namespace sorbel;

namespace sorbel::host
{
namespace
{
// Anything larger is not a state file this host wrote.
constexpr juce::int64 maximumStateBytes = 64 * 1024 * 1024;

constexpr const char* vst3StateTag = "VST3PluginState";
} // namespace

juce::Result saveState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    if (state.isEmpty())
        return juce::Result::fail ("the plug-in returned an empty state");

    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create the folder of " + file.getFullPathName());

    if (! file.replaceWithData (state.getData(), state.getSize()))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result loadState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such state file: " + file.getFullPathName());

    const auto size = file.getSize();

    if (size <= 0)
        return juce::Result::fail ("the state file is empty: " + file.getFullPathName());

    if (size > maximumStateBytes)
        return juce::Result::fail ("the state file is too large to be a state: " + file.getFullPathName());

    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    // JUCE's VST3 hosting stores the component's and the controller's states in one XML
    // document; it would quietly ignore anything else, so anything else is refused here.
    const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

    if (document == nullptr || ! document->hasTagName (vst3StateTag))
        return juce::Result::fail ("not a VST3 plug-in state: " + file.getFullPathName());

    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return juce::Result::ok();
}
} // namespace sorbel::host
