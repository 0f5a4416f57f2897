#pragma once

#include "Arguments.h"

// The sorbel-host commands: info, render, save-state, load-state. Each prints its results on
// stdout and its errors on stderr and returns the process exit code. Message thread.
namespace sorbel::host
{
enum ExitCode
{
    exitOk = 0,
    exitFailed = 1,    // a bundle, file or value that could not be used
    exitUsage = 2      // a command line that does not parse
};

juce::String usageText();
inline constexpr const char* usageHint = "sorbel-host --help shows the usage";

int runCommand (const Arguments& arguments);
} // namespace sorbel::host
