/*
 * Drives the built plug-in the way a host does and checks that its state survives being saved and
 * restored. Tests built on the fixture get their own loaded instance and scratch folder, change
 * parameters through text assignments, run some audio, then carry the state through a memory block
 * or a file. The result is read back as display text or as normalised values, either from the same
 * instance or from a second, fresh one. The last two tests feed in data that is no state and
 * expect it to be ignored or reported as an error.
 */
#include "HostedSorbel.h"

#include "host/ParameterAccess.h"
#include "host/Renderer.h"
#include "host/StateFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

constexpr int fullLength = 1024;

// An unknown name yields a marker text instead of a null dereference, so a comparison fails with a
// readable message.
juce::String textOf (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    auto* parameter = host::findParameter (plugin, name);
    return parameter != nullptr ? parameter->getText (parameter->getValue(), fullLength) : juce::String ("<missing>");
}

// The ASSERT returns from this helper only: after a refused assignment the test is marked failed
// but its body carries on.
void set (juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    juce::String applied;
    const auto result = host::applyAssignment (plugin, assignment, applied);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
}

class HostedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests
        // dereference plugin without checking it.
        plugin = hosttest::loadSorbel();
        ASSERT_NE (plugin, nullptr);
        // createTempFile only picks an unused name; nothing exists on disk until createDirectory
        // below.
        folder = juce::File::createTempFile ("sorbel-host-state");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // Also runs when SetUp failed, where resetting an empty pointer does nothing.
        plugin.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::File folder;
};

TEST_F (HostedState, LoadingASavedStateRestoresAChangedParameterWhilePlaying)
{
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;

    set (*plugin, "Comp Threshold=-30");
    // processBlock writes its output into the same buffer, so it is cleared before each call to
    // feed silence again.
    block.clear();
    plugin->processBlock (block, midi);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    set (*plugin, "Comp Threshold=-6");
    block.clear();
    plugin->processBlock (block, midi);
    // Proves the change to -6 took hold. Without this, the final check for -30 could pass although
    // the restore did nothing.
    ASSERT_EQ (textOf (*plugin, "Comp Threshold"), "-6.0");

    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    block.clear();
    plugin->processBlock (block, midi);
    plugin->releaseResources();

    EXPECT_EQ (textOf (*plugin, "Comp Threshold"), "-30.0");
}

TEST_F (HostedState, AStateFileCarriesEveryParameterToAFreshInstance)
{
    set (*plugin, "Comp Threshold=-30");
    set (*plugin, "Comp Mode=OPTO");
    set (*plugin, "EQ En 2=Off");
    set (*plugin, "Lim Ceiling=-1");
    // This value and the threshold have no text check below; the loop over all parameters covers
    // them.
    set (*plugin, "Engine comp=3");
    host::processSilence (*plugin, 48000.0, 512);

    const auto file = folder.getChildFile ("state.bin");
    ASSERT_TRUE (host::saveState (*plugin, file).wasOk());

    auto fresh = hosttest::loadSorbel();
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (host::loadState (*fresh, file).wasOk());

    EXPECT_EQ (textOf (*fresh, "Comp Mode"), "OPTO");
    EXPECT_EQ (textOf (*fresh, "EQ En 2"), "Off");
    EXPECT_EQ (textOf (*fresh, "Lim Ceiling"), "-1.00");

    const auto& original = plugin->getParameters();
    const auto& restored = fresh->getParameters();
    // Parameters are paired by index, so a count mismatch has to stop the test before restored[i]
    // could run out of range.
    ASSERT_EQ (original.size(), restored.size());

    for (int i = 0; i < original.size(); ++i)
        EXPECT_NEAR (restored[i]->getValue(), original[i]->getValue(), 1.0e-6f) << original[i]->getName (fullLength);
}

TEST_F (HostedState, AHostSaveLoadsIntoAFreshInstanceAsTheSameState)
{
    set (*plugin, "Comp Threshold=-27");
    set (*plugin, "Comp Mode=OPTO");
    set (*plugin, "Lim Ceiling=-0.5");
    set (*plugin, "EQ En 3=Off");
    host::processSilence (*plugin, 48000.0, 512);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    auto fresh = hosttest::loadSorbel();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto& original = plugin->getParameters();
    const auto& restored = fresh->getParameters();
    ASSERT_EQ (original.size(), restored.size());
    // The document holds plain values; a host's 0..1 value is computed again from it, which on a
    // skewed range can move it by float rounding only.
    for (int i = 0; i < original.size(); ++i)
        EXPECT_NEAR (restored[i]->getValue(), original[i]->getValue(), 1.0e-6f) << original[i]->getName (fullLength);

    // Saved again, the fresh instance writes the same document (module order and stored
    // settings included, which a host cannot see as parameters).
    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    // Compares size and every byte, so a setting that was lost or reordered shows up even if no
    // parameter reveals it.
    EXPECT_EQ (again, saved);
}

TEST_F (HostedState, DataThatIsNoStateChangesNothing)
{
    set (*plugin, "Comp Mode=FET");
    const auto before = textOf (*plugin, "Comp Mode");

    const char garbage[] = "this is not a plug-in state";
    // sizeof counts the terminating null too, so 28 bytes are handed over for 27 characters.
    plugin->setStateInformation (garbage, static_cast<int> (sizeof (garbage)));

    EXPECT_EQ (textOf (*plugin, "Comp Mode"), before);
}

TEST_F (HostedState, MissingEmptyOrForeignStateFilesAreErrors)
{
    EXPECT_TRUE (host::loadState (*plugin, folder.getChildFile ("missing.bin")).failed());

    const auto empty = folder.getChildFile ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    EXPECT_TRUE (host::loadState (*plugin, empty).failed());

    // Unlike the empty file, this one has readable, well-formed XML content, so it must be refused
    // for what it holds.
    const auto foreign = folder.getChildFile ("foreign.bin");
    ASSERT_TRUE (foreign.replaceWithText ("<preset name=\"not a plug-in state\"/>"));
    EXPECT_TRUE (host::loadState (*plugin, foreign).failed());
}
} // namespace
