#include "support/TestDisplay.h"
#include "support/XErrorTolerance.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sorbel;

// The host tests run with a message manager (JUCE's VST3 hosting needs one) and with HOME and
// XDG_CONFIG_HOME pointed at a fresh temporary folder, so that neither the hosted plug-in nor
// the sorbel-host runs the tests start touch the real user's files.
int main (int argc, char* argv[])
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("sorbel-host-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    // The hosted editors and the sorbel-host runs the tests start use the display CTest allotted.
    sorbel::test::useAllottedDisplay();

    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        sorbel::test::tolerateXErrors();
        sorbel::test::parkPointer();
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
