/*
 * Finds a hosted plug-in's parameter from text, turns a value text into a normalised 0..1 value
 * and sets it. applyAssignment ties the steps together: it splits the assignment, looks the
 * parameter up, converts the value, and touches the plug-in only once all of that has succeeded.
 * Failures come back as messages for the user, and nothing is kept between calls.
 */
#include "ParameterAccess.h"

#include <cmath>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
constexpr int fullLength = 1024;

// Discrete parameters with more steps than this are listed by their range, not step by step.
constexpr int maximumListedSteps = 64;

// The digit is required so that a lone sign, point or "e" does not count as a number.
bool isPlainNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.-+eE")
        && trimmed.containsAnyOf ("0123456789");
}

// At least two steps are needed because callers divide by steps - 1. A discrete parameter above
// the limit is handled like a continuous one, through getValueForText.
bool isDiscrete (const juce::AudioProcessorParameter& parameter)
{
    const auto steps = parameter.getNumSteps();
    return parameter.isDiscrete() && steps >= 2 && steps <= maximumListedSteps;
}
} // namespace

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex)
{
    const auto wanted = nameOrIndex.trim();
    const auto& parameters = instance.getParameters();

    // The exact pass runs first so that names differing only in case can each still be reached.
    for (auto* parameter : parameters)
        if (parameter->getName (fullLength) == wanted)
            return parameter;

    juce::AudioProcessorParameter* caseless = nullptr;
    int caselessMatches = 0;

    for (auto* parameter : parameters)
    {
        if (parameter->getName (fullLength).equalsIgnoreCase (wanted))
        {
            caseless = parameter;
            ++caselessMatches;
        }
    }

    // Two or more caseless matches are ambiguous, so none is picked.
    if (caselessMatches == 1)
        return caseless;

    // Names were tried first, so a parameter called "3" wins over the one at index 3. JUCE's array
    // returns nullptr for an index past its end.
    if (wanted.isNotEmpty() && wanted.containsOnly ("0123456789"))
        return parameters[wanted.getIntValue()];

    return nullptr;
}

juce::StringArray valueTexts (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray texts;

    if (! isDiscrete (parameter))
        return texts;

    const auto steps = parameter.getNumSteps();

    // Steps are spread evenly over 0..1, both ends included: three steps are asked for at 0, 0.5
    // and 1.
    for (int i = 0; i < steps; ++i)
        texts.add (parameter.getText (static_cast<float> (i) / static_cast<float> (steps - 1), fullLength));

    return texts;
}

std::optional<float> valueForText (const juce::AudioProcessorParameter& parameter,
                                   const juce::String& text,
                                   juce::String& error)
{
    const auto trimmed = text.trim();

    // Tested before the value texts, so the suffix works for every kind of parameter. A choice
    // such as "On" also ends in 'n', but "O" is no number and it falls through.
    if (trimmed.endsWithChar ('n') && isPlainNumber (trimmed.dropLastCharacters (1)))
    {
        const auto value = trimmed.dropLastCharacters (1).getFloatValue();

        if (value < 0.0f || value > 1.0f)
        {
            error = "a normalised value lies in 0..1, not " + trimmed;
            return std::nullopt;
        }

        return value;
    }

    if (isDiscrete (parameter))
    {
        const auto texts = valueTexts (parameter);
        const auto index = texts.indexOf (trimmed, true);

        if (index < 0)
        {
            error = "\"" + trimmed + "\" is not one of " + texts.joinIntoString (", ")
                  + " (or give a normalised value such as 0.5n)";
            return std::nullopt;
        }

        // The inverse of the spacing in valueTexts: the second of three texts has index 1 and
        // gives 1 / 2 = 0.5.
        return static_cast<float> (index) / static_cast<float> (texts.size() - 1);
    }

    if (trimmed.isEmpty())
    {
        error = "empty value";
        return std::nullopt;
    }

    const auto value = parameter.getValueForText (trimmed);

    // Must come before the clamp, which would let a NaN through and turn an infinity into an end
    // of the range.
    if (! std::isfinite (value))
    {
        error = "\"" + trimmed + "\" does not read as a value";
        return std::nullopt;
    }

    return juce::jlimit (0.0f, 1.0f, value);
}

juce::Result applyAssignment (juce::AudioPluginInstance& instance,
                              const juce::String& assignment,
                              juce::String& applied)
{
    const auto equals = assignment.indexOfChar ('=');

    // Catches both a missing '=' (-1) and an empty name (0).
    if (equals <= 0)
        return juce::Result::fail ("expected NAME=VALUE or INDEX=VALUE, got \"" + assignment + "\"");

    const auto name = assignment.substring (0, equals).trim();
    const auto text = assignment.substring (equals + 1);
    auto* parameter = findParameter (instance, name);

    if (parameter == nullptr)
        return juce::Result::fail ("no parameter named \"" + name + "\" (see the info command)");

    juce::String error;
    const auto value = valueForText (*parameter, text, error);

    if (! value.has_value())
        return juce::Result::fail (parameter->getName (fullLength) + ": " + error);

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (*value);
    parameter->endChangeGesture();

    // Read back from the parameter, not echoed from the input, so the user sees what the plug-in
    // made of the value.
    applied = parameter->getName (fullLength) + " = " + parameter->getText (parameter->getValue(), fullLength);
    return juce::Result::ok();
}
} // namespace sorbel::host
