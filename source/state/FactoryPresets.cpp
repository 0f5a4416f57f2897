/*
 * Looks up presets in the binary data compiled into the program. Both the list and the lookup
 * derive the shown name from a resource's original file name through one helper, so a name taken
 * from the list finds its bytes again. Nothing is cached: each call walks the resource table.
 */
#include "state/FactoryPresets.h"

#include "FactoryPresetData.h"

#include "state/PresetFiles.h"

namespace sorbel
{
namespace
{
// The name a resource is listed under, or empty for a resource that is not a preset.
juce::String displayNameOf (const char* resourceName)
{
    const juce::String fileName (FactoryPresetData::getNamedResourceOriginalFilename (resourceName));

    // The match is case-sensitive; "Warm.sorbelpreset" loses 13 characters and becomes "Warm".
    for (const auto* extension : { presetExtension, alternativeExtension })
        if (fileName.endsWith (extension))
            return fileName.dropLastCharacters (static_cast<int> (std::strlen (extension)));

    return {};
}
} // namespace

juce::StringArray listFactoryPresetNames()
{
    juce::StringArray names;

    for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
        if (const auto name = displayNameOf (FactoryPresetData::namedResourceList[i]); name.isNotEmpty())
            names.add (name);

    names.sort (true);
    return names;
}

juce::MemoryBlock getFactoryPresetData (const juce::String& displayName)
{
    for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
    {
        const auto* resourceName = FactoryPresetData::namedResourceList[i];
        if (displayNameOf (resourceName) != displayName)
            continue;

        int size = 0;
        // A resource without bytes is passed over and the search goes on.
        if (const auto* data = FactoryPresetData::getNamedResource (resourceName, size); data != nullptr && size > 0)
            return { data, static_cast<size_t> (size) };
    }

    return {};
}
} // namespace sorbel
