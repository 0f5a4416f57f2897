/*
 * Sorts the command-line words into an Arguments in one left-to-right pass, and looks option
 * values up by name afterwards. The two lists below decide how a name after the dashes is treated:
 * a flag goes into a set, an option uses up a value, and a name in neither list fails the parse.
 * Values stay text here.
 */
#include "Arguments.h"

using namespace sorbel;

namespace sorbel::host
{
namespace
{
const juce::StringArray optionsWithValue { "in", "out", "rate", "block", "set", "state", "seconds", "bits", "zoom", "skin", "meter-scale" };
const juce::StringArray flagOptions { "offline", "realtime", "compensate-latency", "image-view", "help" };
} // namespace

juce::String Arguments::value (const juce::String& option, const juce::String& fallback) const
{
    const auto found = values.find (option);
    return found != values.end() ? found->second : fallback;
}

juce::Result parseArguments (const juce::StringArray& arguments, Arguments& result)
{
    result = {};

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "-h")
        {
            result.flags.insert ("help");
            continue;
        }

        // A single dash other than -h does not mark an option, so -30 counts as a command or
        // positional argument.
        if (! argument.startsWith ("--"))
        {
            if (result.command.isEmpty())
                result.command = argument;
            else
                result.positional.add (argument);

            continue;
        }

        auto name = argument.substring (2);
        juce::String value;
        const auto hasInlineValue = name.containsChar ('=');

        if (hasInlineValue)
        {
            // Splits at the first '=' only, so --set=Gain=3 gives the name set and the value
            // Gain=3.
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        if (flagOptions.contains (name))
        {
            if (hasInlineValue)
                return juce::Result::fail ("--" + name + " takes no value");

            result.flags.insert (name);
            continue;
        }

        if (! optionsWithValue.contains (name))
            return juce::Result::fail ("unknown option " + argument);

        if (! hasInlineValue)
        {
            if (i + 1 >= arguments.size())
                return juce::Result::fail ("--" + name + " needs a value");

            value = arguments[++i];
        }

        // A repeated --set adds to the list, while a repeat of another option overwrites its
        // earlier value.
        if (name == "set")
            result.assignments.add (value);
        else
            result.values[name] = value;
    }

    return juce::Result::ok();
}
} // namespace sorbel::host
