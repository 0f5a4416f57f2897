/*
 * Gives a test binary a throwaway home and a running JUCE. Static initialisers register an
 * environment and a listener with GoogleTest before the tests run; the environment sets up and
 * tears down around the whole run, the listener acts before each test. Both the environment and
 * the accessors below share one folder path.
 */
#include "support/TestEnvironment.h"

#include "support/TestDisplay.h"
#include "support/ThreadSkin.h"
#include "support/XErrorTolerance.h"

#include "dsp/fft/SorbelFftwFFT.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sorbel;

namespace sorbel::test
{
namespace
{
juce::File& homeFolder()
{
    // Named once, on the first call; time plus a random number keeps test processes running at
    // once apart.
    static juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("sorbel-test-home-" + juce::String (juce::Time::currentTimeMillis())
                                                  + "-" + juce::String (juce::Random().nextInt (1 << 30)));
    return folder;
}

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        homeFolder().createDirectory();
        // The variables must change before JUCE starts below, since it may look up folders and
        // opens the display then.
        setenv ("HOME", homeFolder().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", homeFolder().getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DOCUMENTS_DIR");
        unsetenv ("XDG_DESKTOP_DIR");
        useAllottedDisplay();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        tolerateXErrors();
        registerFftEngine();
    }

    void TearDown() override
    {
        // JUCE shuts down first, while its home folder still exists.
        initialiser.reset();
        homeFolder().deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Every test starts with the pointer away from where its windows open, and its thread painting
// in Vivid whatever skin the test before left it in.
class PointerParking : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override
    {
        parkPointer();
        paintOnThisThreadIn (sorbel::vividTheme);
    }
};

// GoogleTest takes ownership of both objects and deletes them.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
[[maybe_unused]] const bool parking = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new PointerParking());
    return true;
}();
} // namespace

juce::File testHome()
{
    return homeFolder();
}

void clearTestHome()
{
    // Only the children go, hidden ones such as .config included; the folder stays.
    for (const auto& child : homeFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        child.deleteRecursively();
}
} // namespace sorbel::test
