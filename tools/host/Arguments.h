#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>

// The sorbel-host command line: a command, its positional arguments and its options. Options
// take their value as the next argument or after '=' ("--rate 48000", "--rate=48000"); --set may
// be given any number of times.
namespace sorbel::host
{
struct Arguments
{
    juce::String command;
    juce::StringArray positional;
    std::map<juce::String, juce::String> values; // option name without dashes -> value
    juce::StringArray assignments;               // every --set, in order
    std::set<juce::String> flags;                // options without a value

    bool has (const juce::String& flag) const { return flags.count (flag) > 0; }
    juce::String value (const juce::String& option, const juce::String& fallback = {}) const;
};

// Fails on an unknown option or an option whose value is missing.
juce::Result parseArguments (const juce::StringArray& arguments, Arguments& result);
} // namespace sorbel::host
