/*
 * Checks what a host can read from the built plug-in without playing audio: its name, buses,
 * parameters, programs and factory entry. The HostedDescription tests read a plug-in instance and
 * a description of it, both inherited from their base class, and change neither. The HostedFactory
 * test stands apart: it scans the module's bundle and checks the identity found there.
 */
#include "HostedSorbel.h"

#include "host/Description.h"
#include "host/ProgramList.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace sorbel;

// Adds nothing to its base; it only gives these tests a suite name of their own.
class HostedDescription : public hosttest::HostedSuite
{
};

TEST_F (HostedDescription, HostSeesThePluginNamedSorbel)
{
    EXPECT_EQ (description.name, "SORBEL");
}

TEST_F (HostedDescription, HasOneStereoInputNamedInputAndOneStereoOutputNamedOutput)
{
    // Fatal checks, because the bus pointers fetched next are dereferenced without a null test.
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);

    const auto* input = plugin->getBus (true, 0);
    const auto* output = plugin->getBus (false, 0);

    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (input->isEnabled());
    EXPECT_TRUE (output->isEnabled());
}

TEST_F (HostedDescription, PublishesTheLayoutsParametersAndTheHostBypass)
{
    // The total includes the host bypass, so 199 parameters come from the plug-in's own layout.
    EXPECT_EQ (description.parameters.size(), 200u);
}

TEST_F (HostedDescription, LastParameterIsTheHostBypassNamedBypass)
{
    ASSERT_FALSE (description.parameters.empty());
    const auto& last = description.parameters.back();

    EXPECT_EQ (last.name, hosttest::hostBypassName);
    EXPECT_TRUE (last.hostBypass);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    // Ties the description to the live instance: both must place the bypass at the same index.
    EXPECT_EQ (plugin->getBypassParameter()->getParameterIndex(), last.index);
}

TEST_F (HostedDescription, OnlyTheHostBypassIsNamedExactlyBypass)
{
    int namedBypass = 0;

    for (const auto& parameter : description.parameters)
    {
        // The whole name is compared, so "EQ Bypass" and its like do not count here.
        if (parameter.name == hosttest::hostBypassName)
        {
            ++namedBypass;
            EXPECT_TRUE (parameter.hostBypass) << "parameter " << parameter.index;
        }
    }

    EXPECT_EQ (namedBypass, 1);
}

TEST_F (HostedDescription, ModuleBypassSwitchesAreOrdinaryParameters)
{
    for (const auto* name : { "EQ Bypass", "Comp Bypass", "Sat Bypass", "DeEsser Bypass", "Wide Bypass", "Lim Bypass" })
    {
        SCOPED_TRACE (name);
        int found = 0;

        for (const auto& parameter : description.parameters)
        {
            if (parameter.name == name)
            {
                ++found;
                EXPECT_FALSE (parameter.hostBypass);
                EXPECT_EQ (parameter.defaultText, "Off");
            }
        }

        // Catches a missing name (0), for which the checks in the loop never run, as well as a
        // repeated one (2 or more).
        EXPECT_EQ (found, 1);
    }
}

TEST_F (HostedDescription, Vst3ParameterIdsAreUnique)
{
    std::set<juce::String> ids;

    for (const auto& parameter : description.parameters)
    {
        EXPECT_TRUE (parameter.id.isNotEmpty()) << "parameter " << parameter.index;
        // The set refuses an ID it already holds, so the failure names the later of the two
        // parameters.
        EXPECT_TRUE (ids.insert (parameter.id).second) << "duplicate ID " << parameter.id << " at " << parameter.index;
    }
}

TEST_F (HostedDescription, ProgramListHasNamedPrograms)
{
    const auto names = host::programListNames (*plugin);

    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE (names.isEmpty());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE (names[i].trim().isNotEmpty()) << "program " << i;
}
} // namespace

namespace
{
TEST (HostedFactory, TheModuleDescribesItselfWithItsIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, sorbel::hosttest::bundle().getFullPathName());
    // Exactly one plug-in type may be found; the fatal check also guards the dereference of the
    // first entry.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "SORBEL");
    EXPECT_EQ (d.manufacturerName, "VELT Audio");
    EXPECT_EQ (d.version, "1.0.7");
    EXPECT_EQ (d.category, "Fx|Mastering|Dynamics|EQ");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}
} // namespace
