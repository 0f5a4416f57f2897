/*
 * Turns a path typed by a user into a plug-in instance through a chain of checks, each relying on
 * the ones before it. The first to fail writes its reason to `error` and returns nullptr; success
 * hands the instance to the caller, who owns it.
 */
#include "PluginLoader.h"

using namespace sorbel;

namespace sorbel::host
{
juce::File resolvePath (const juce::String& path)
{
    // getChildFile takes an absolute path as it stands, so only a relative one is joined to the
    // working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path.trim());
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& bundlePath,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error)
{
    error.clear();

    if (bundlePath.trim().isEmpty())
    {
        error = "no bundle given";
        return nullptr;
    }

    const auto bundle = resolvePath (bundlePath);

    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    if (! bundle.hasFileExtension (".vst3"))
    {
        error = "not a VST3 bundle (a .vst3 folder is expected): " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no loadable VST3 plug-in in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        // The right-hand side is built before the assignment, so the reason
        // createInstanceFromDescription left in `error` survives inside the longer message.
        error = "could not create " + types.getFirst()->name + ": "
              + (error.isNotEmpty() ? error : juce::String ("the plug-in refused to start"));
        return nullptr;
    }

    return instance;
}
} // namespace sorbel::host
