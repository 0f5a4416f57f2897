#include "Arguments.h"
#include "Commands.h"
#include "EditorWindow.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace sorbel;

// sorbel-host: loads a VST3 bundle and describes it, renders audio through it, saves and loads its
// state, or takes a picture of its editor. See usageText() for the commands.
int main (int argc, char* argv[])
{
    juce::StringArray commandLine;

    for (int i = 1; i < argc; ++i)
        commandLine.add (juce::String::fromUTF8 (argv[i]));

    sorbel::host::Arguments arguments;

    if (const auto parsed = sorbel::host::parseArguments (commandLine, arguments); parsed.failed())
    {
        std::cerr << "sorbel-host: " << parsed.getErrorMessage().toStdString() << "\n"
                  << sorbel::host::usageHint << "\n";
        return sorbel::host::exitUsage;
    }

    if (arguments.has ("help") || arguments.command == "help")
    {
        std::cout << sorbel::host::usageText().toStdString();
        return sorbel::host::exitOk;
    }

    // VST3 hosting needs a message manager; only the editor's window opens a display. The X
    // error handler is the process's, so it serves the hosted plug-in's connection as well.
    const juce::ScopedJuceInitialiser_GUI juce;
    sorbel::host::tolerateXErrors();
    return sorbel::host::runCommand (arguments);
}
