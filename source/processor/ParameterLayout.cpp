#include "processor/ParameterLayout.h"

#include "processor/ParameterTable.h"
#include "processor/ParameterText.h"

namespace sorbel
{
namespace
{
using params::Kind;
using params::TextFormat;

juce::AudioParameterFloatAttributes floatAttributes (TextFormat format)
{
    using Attributes = juce::AudioParameterFloatAttributes;

    switch (format)
    {
        case TextFormat::frequency:
            return Attributes().withStringFromValueFunction (text::frequencyToText)
                               .withValueFromStringFunction (text::frequencyFromText);
        case TextFormat::mixPercent:
            return Attributes().withStringFromValueFunction (text::mixToPercentText)
                               .withValueFromStringFunction (text::mixFromPercentText);
        case TextFormat::outGainPercent:
            return Attributes().withStringFromValueFunction (text::outGainToPercentText)
                               .withValueFromStringFunction (text::outGainFromPercentText);
        case TextFormat::impact:
            return Attributes().withStringFromValueFunction (text::impactToText)
                               .withValueFromStringFunction (text::impactFromText);
        case TextFormat::standard:
            break;
    }

    return Attributes();
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const params::Spec& spec)
{
    const juce::ParameterID id { spec.id, 0 };

    switch (spec.kind)
    {
        case Kind::floating:
            return std::make_unique<juce::AudioParameterFloat> (
                id, spec.name,
                juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step, spec.skew),
                spec.defaultValue,
                floatAttributes (spec.text).withAutomatable (spec.automatable));

        case Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (
                id, spec.name, spec.defaultValue > 0.5f,
                juce::AudioParameterBoolAttributes().withAutomatable (spec.automatable));

        case Kind::choice:
        {
            juce::StringArray items;
            for (int i = 0; i < spec.items.size; ++i)
                items.add (spec.items[i]);

            return std::make_unique<juce::AudioParameterChoice> (
                id, spec.name, items, static_cast<int> (spec.defaultValue),
                juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable));
        }

        case Kind::integer:
            return std::make_unique<juce::AudioParameterInt> (
                id, spec.name, static_cast<int> (spec.minimum), static_cast<int> (spec.maximum),
                static_cast<int> (spec.defaultValue),
                juce::AudioParameterIntAttributes().withAutomatable (spec.automatable));
    }

    jassertfalse;
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (params::numParameters);

    for (const auto& spec : params::table)
        parameters.push_back (makeParameter (spec));

    return { parameters.begin(), parameters.end() };
}

juce::String makeIndexedParameterId (const juce::String& stem, int index)
{
    return stem + juce::String (index);
}
} // namespace sorbel
