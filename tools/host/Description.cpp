/*
 * Copies what a loaded plug-in publishes into plain structs: describe walks the buses, then passes
 * each parameter index to describeParameter, which also serves single lookups.
 */
#include "Description.h"

using namespace sorbel;

namespace sorbel::host
{
namespace
{
// Long enough that no name or text is ever shortened.
constexpr int fullLength = 1024;
} // namespace

ParameterInfo describeParameter (juce::AudioPluginInstance& instance, int index)
{
    ParameterInfo info;
    const auto* parameter = instance.getHostedParameter (index);

    // The entry keeps its defaults here, so its index reads 0 whatever index was asked for.
    if (parameter == nullptr)
        return info;

    info.index = index;
    info.id = parameter->getParameterID();
    info.name = parameter->getName (fullLength);
    info.label = parameter->getLabel();
    info.defaultValue = parameter->getDefaultValue();
    // Formatted from the default, not from the parameter's current value.
    info.defaultText = parameter->getText (info.defaultValue, fullLength);
    info.automatable = parameter->isAutomatable();
    info.discrete = parameter->isDiscrete();
    info.numSteps = parameter->getNumSteps();
    // The parameter is non-null by now, so a null bypass parameter gives false.
    info.hostBypass = parameter == instance.getBypassParameter();
    return info;
}

Description describe (juce::AudioPluginInstance& instance)
{
    Description description;
    description.name = instance.getName();
    description.latencySamples = instance.getLatencySamples();

    // Inputs come first and i restarts for outputs: one input and two outputs give indices 0, 0,
    // 1.
    for (const auto isInput : { true, false })
    {
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            const auto* bus = instance.getBus (isInput, i);
            description.buses.push_back ({ isInput, i, bus->getName(), bus->getCurrentLayout() });
        }
    }

    const auto numParameters = instance.getParameters().size();
    description.parameters.reserve (static_cast<size_t> (numParameters));

    // No index is skipped, so position i in the vector is parameter i.
    for (int i = 0; i < numParameters; ++i)
        description.parameters.push_back (describeParameter (instance, i));

    return description;
}
} // namespace sorbel::host
