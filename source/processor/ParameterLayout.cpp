/*
 * Turns the parameter table into the JUCE parameter objects that the processor's value tree state
 * is built from. Each table row goes through makeParameter, which picks the JUCE class by the
 * row's kind, and floating rows also get the text conversions chosen by their format. The finished
 * objects are gathered in table order and handed over to the layout, which then owns them.
 */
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
        // Leaves JUCE's own number formatting in place, since the attributes returned below carry
        // no conversion functions.
        case TextFormat::standard:
            break;
    }

    return Attributes();
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const params::Definition& definition)
{
    // The second value is JUCE's version hint, which Audio Unit builds use when ordering
    // parameters.
    const juce::ParameterID id { definition.id, 0 };

    switch (definition.kind)
    {
        case Kind::floating:
            return std::make_unique<juce::AudioParameterFloat> (
                id, definition.name,
                juce::NormalisableRange<float> (definition.minimum, definition.maximum, definition.step, definition.skew),
                definition.defaultValue,
                floatAttributes (definition.text).withAutomatable (definition.automatable));

        case Kind::toggle:
            // The table stores defaults as floats, so a toggle is on by default when its value is
            // above 0.5.
            return std::make_unique<juce::AudioParameterBool> (
                id, definition.name, definition.defaultValue > 0.5f,
                juce::AudioParameterBoolAttributes().withAutomatable (definition.automatable));

        case Kind::choice:
        {
            juce::StringArray items;
            for (int i = 0; i < definition.items.size; ++i)
                items.add (definition.items[i]);

            // The default is an index into the items just collected, not a value, so it must stay
            // below their number.
            return std::make_unique<juce::AudioParameterChoice> (
                id, definition.name, items, static_cast<int> (definition.defaultValue),
                juce::AudioParameterChoiceAttributes().withAutomatable (definition.automatable));
        }

        case Kind::integer:
            return std::make_unique<juce::AudioParameterInt> (
                id, definition.name, static_cast<int> (definition.minimum), static_cast<int> (definition.maximum),
                static_cast<int> (definition.defaultValue),
                juce::AudioParameterIntAttributes().withAutomatable (definition.automatable));
    }

    // Reached only by a kind without a case above. Debug builds stop here; otherwise the null
    // pointer would go into the layout.
    jassertfalse;
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (params::numParameters);

    // The table's row order becomes the layout's parameter order.
    for (const auto& definition : params::table)
        parameters.push_back (makeParameter (definition));

    return { parameters.begin(), parameters.end() };
}

juce::String makeIndexedParameterId (const juce::String& stem, int index)
{
    return stem + juce::String (index);
}
} // namespace sorbel
