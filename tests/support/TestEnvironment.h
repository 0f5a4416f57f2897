#pragma once

#include <juce_core/juce_core.h>

// Every test runs with HOME and the XDG folders pointed at a fresh temporary folder, so nothing
// reads or writes the real user's files, and with JUCE's message manager initialised.
namespace sorbel::test
{
// The temporary home folder of this test run.
juce::File testHome();

// Empties the temporary home (documents and settings folders included).
void clearTestHome();
} // namespace sorbel::test
