#include "HostedSorbel.h"

#include "host/ParameterAccess.h"
#include "host/Renderer.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>

// The trailer JUCE's VST3 client appends to the processor's state, as a host hands it back:
// [processor state][int64 0][value tree][uint64 size of the tree]["JUCEPrivateData"]. The trees
// and trailers here are written by this test (the tree of a well-formed one by JUCE's own
// ValueTree writer), wrapped in the host state JUCE's VST3 hosting stores, and restored into the
// built module. A malformed trailer must leave the instance as it was (threshold and Bypass), a
// well-formed one must restore both, and none may crash the host or take memory without bound.
namespace
{
using namespace sorbel;

constexpr const char* tag = "JUCEPrivateData";
constexpr std::size_t tagBytes = 15;
constexpr int fullLength = 1024;
constexpr const char* thresholdName = "Comp Threshold";
constexpr const char* savedThreshold = "-30.0";

// A restore may take what the host state itself takes, a few copies of it; the hostile trees of
// JUCE's reader took gigabytes.
constexpr long memoryGrowthLimitKiB = 256 * 1024;

long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

juce::String textOf (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    auto* parameter = host::findParameter (plugin, name);
    return parameter != nullptr ? parameter->getText (parameter->getValue(), fullLength) : juce::String ("<missing>");
}

void setBypass (juce::AudioPluginInstance& plugin, bool on)
{
    plugin.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

bool bypassOf (juce::AudioPluginInstance& plugin)
{
    return plugin.getBypassParameter()->getValue() >= 0.5f;
}

// The IComponent bytes inside a host state of JUCE's VST3 hosting, and back.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

// A state the module saved with the compressor's threshold at -30 dB, less its trailer.
juce::MemoryBlock savedProcessorState()
{
    auto plugin = hosttest::loadSorbel();
    if (plugin == nullptr)
        return {};

    juce::String applied;
    if (! host::applyAssignment (*plugin, juce::String (thresholdName) + "=" + savedThreshold, applied).wasOk())
        return {};
    host::processSilence (*plugin, 48000.0, 512);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto component = componentStateOf (hostState);

    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());
    if (size < tagBytes + 16 || std::memcmp (bytes + size - tagBytes, tag, tagBytes) != 0)
        return {};

    const auto treeBytes = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt64 (bytes + size - tagBytes - 8));
    return { bytes, size - tagBytes - 16 - treeBytes };
}

// [processor][0][tree][sizeField][tag]
juce::MemoryBlock withTrailer (const juce::MemoryBlock& processor, const juce::MemoryBlock& tree, std::uint64_t sizeField)
{
    juce::MemoryOutputStream out;
    out.write (processor.getData(), processor.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 (static_cast<juce::int64> (sizeField));
    out.write (tag, tagBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& processor, const juce::MemoryBlock& tree)
{
    return withTrailer (processor, tree, tree.getSize());
}

// The client's own tree, written by JUCE's ValueTree writer.
juce::MemoryBlock juceTree (bool bypass)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypass, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void writeName (juce::MemoryOutputStream& out, const char* name)
{
    out.write (name, std::strlen (name) + 1);
}

// A chain of `depth` trees, each the only child of the one before, in ValueTree's stream form.
juce::MemoryBlock nestedTree (int depth)
{
    juce::MemoryOutputStream out;
    for (int level = 0; level < depth; ++level)
    {
        writeName (out, "a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (level + 1 < depth ? 1 : 0);
    }
    return out.getMemoryBlock();
}

// The client's tree with Bypass on and a second property, a var array that claims 2^31 - 1
// entries and holds none.
juce::MemoryBlock treeWithHugeArrayClaim()
{
    juce::MemoryOutputStream out;
    writeName (out, "JUCEPrivateData");
    out.writeCompressedInt (2);
    writeName (out, "Bypass");
    out.writeCompressedInt (1);
    out.writeByte (2); // true
    writeName (out, "Extra");
    out.writeCompressedInt (6); // the type byte and the five bytes of the count
    out.writeByte (7);          // array
    out.writeCompressedInt (std::numeric_limits<int>::max());
    out.writeCompressedInt (0); // no children
    return out.getMemoryBlock();
}

juce::MemoryBlock concatenated (const juce::MemoryBlock& a, const char* more, std::size_t moreBytes)
{
    juce::MemoryBlock result (a);
    result.append (more, moreBytes);
    return result;
}

enum class Outcome
{
    refused, // threshold and Bypass as they were
    applied  // threshold restored, Bypass as `bypassAfter`
};

struct TrailerCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& processor)> state;
    Outcome outcome;
    bool bypassBefore;
    bool bypassAfter;
};

const TrailerCase trailerCases[] = {
    { "JuceTrailerWithBypassOn", [] (auto& p) { return withTrailer (p, juceTree (true)); }, Outcome::applied, false, true },
    { "JuceTrailerWithBypassOff", [] (auto& p) { return withTrailer (p, juceTree (false)); }, Outcome::applied, true, false },
    { "EmptyTrailerLeavesBypass", [] (auto& p) { return withTrailer (p, {}); }, Outcome::applied, true, true },
    { "NoTrailer", [] (auto& p) { return p; }, Outcome::applied, true, true },
    { "HugeArrayClaimIsNotRead", [] (auto& p) { return withTrailer (p, treeWithHugeArrayClaim()); }, Outcome::applied, false, true },

    { "SizeNear2To63", [] (auto& p) { return withTrailer (p, juceTree (true), 0x7ffffffffffffff0ull); }, Outcome::refused, false, false },
    { "SizeBeyondTheState",
      [] (auto& p) { const auto tree = juceTree (true); return withTrailer (p, tree, p.getSize() + tree.getSize() + 1000); },
      Outcome::refused, false, false },
    { "SizeReachingIntoTheMarker",
      [] (auto& p) { const auto tree = juceTree (true); return withTrailer (p, tree, p.getSize() + tree.getSize() + 1); },
      Outcome::refused, false, false },
    { "SizeWrappingTheProcessorLengthPastTheEnd",
      [] (auto& p)
      {
          // The old reader subtracted the size and 31 from the state's length, unchecked: this
          // size leaves it "length + 1000", which it handed to the processor.
          const auto tree = juceTree (true);
          const auto total = static_cast<std::uint64_t> (p.getSize() + 8 + tree.getSize() + 8 + tagBytes);
          return withTrailer (p, tree, total - 31 - (total + 1000));
      },
      Outcome::refused, false, false },
    { "TagWithNoRoomForSizeAndMarker", [] (auto&) { juce::MemoryBlock b ("xxxxxxxx", 8); return concatenated (b, tag, tagBytes); },
      Outcome::refused, false, false },
    { "TreeAMillionDeep", [] (auto& p) { return withTrailer (p, nestedTree (1000000)); }, Outcome::refused, false, false },
    { "TreeTooDeepInAFewHundredBytes", [] (auto& p) { return withTrailer (p, nestedTree (100)); }, Outcome::refused, false, false },
    { "TreeWithBytesLeftOver",
      [] (auto& p) { return withTrailer (p, concatenated (juceTree (true), "\0\0\0", 3)); }, Outcome::refused, false, false },
    { "TreeCutShort",
      [] (auto& p) { const auto tree = juceTree (true); return withTrailer (p, { tree.getData(), tree.getSize() - 2 }); },
      Outcome::refused, false, false },
};

void PrintTo (const TrailerCase& trailerCase, std::ostream* out)
{
    *out << trailerCase.name;
}

class HostedStateTrailer : public ::testing::TestWithParam<TrailerCase>
{
};

TEST_P (HostedStateTrailer, RestoresAWellFormedTrailerAndRefusesAMalformedOneWithoutHarm)
{
    const auto processor = savedProcessorState();
    ASSERT_GT (processor.getSize(), 0u) << "no saved state to build on";

    auto plugin = hosttest::loadSorbel();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    const auto thresholdBefore = textOf (*plugin, thresholdName);
    ASSERT_NE (thresholdBefore, savedThreshold);

    setBypass (*plugin, GetParam().bypassBefore);
    ASSERT_EQ (bypassOf (*plugin), GetParam().bypassBefore);

    const auto hostState = hostStateWith (GetParam().state (processor));
    const auto peakBefore = peakResidentKiB();

    plugin->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    host::processSilence (*plugin, 48000.0, 512);

    EXPECT_LT (peakResidentKiB() - peakBefore, memoryGrowthLimitKiB);

    if (GetParam().outcome == Outcome::applied)
    {
        EXPECT_EQ (textOf (*plugin, thresholdName), savedThreshold);
        EXPECT_EQ (bypassOf (*plugin), GetParam().bypassAfter);
    }
    else
    {
        EXPECT_EQ (textOf (*plugin, thresholdName), thresholdBefore);
        EXPECT_EQ (bypassOf (*plugin), GetParam().bypassBefore);
    }
}

INSTANTIATE_TEST_SUITE_P (Trailers, HostedStateTrailer, ::testing::ValuesIn (trailerCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (HostedStateTrailerRoundTrip, ASavedStateRestoresTheHostsBypassInAFreshInstance)
{
    auto plugin = hosttest::loadSorbel();
    ASSERT_NE (plugin, nullptr);

    juce::String applied;
    ASSERT_TRUE (host::applyAssignment (*plugin, juce::String (thresholdName) + "=" + savedThreshold, applied).wasOk());
    setBypass (*plugin, true);
    host::processSilence (*plugin, 48000.0, 512);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    auto fresh = hosttest::loadSorbel();
    ASSERT_NE (fresh, nullptr);
    ASSERT_FALSE (bypassOf (*fresh));

    fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    host::processSilence (*fresh, 48000.0, 512);

    EXPECT_TRUE (bypassOf (*fresh));
    EXPECT_EQ (textOf (*fresh, thresholdName), savedThreshold);
}
// What the module's IComponent::setState answers, handed the component state directly as a host
// does (JUCE's hosting drops the answer).
Steinberg::tresult setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = client.getIComponentPtr();
        }

        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        return Steinberg::kNotInitialized;

    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write (const_cast<void*> (state.getData()), static_cast<Steinberg::int32> (state.getSize()), &written);
    stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return component->setState (&stream);
}

TEST (HostedStateTrailerAnswer, TheComponentAnswersAMalformedTrailerWithFalse)
{
    const auto processor = savedProcessorState();
    ASSERT_GT (processor.getSize(), 0u);

    auto plugin = hosttest::loadSorbel();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (setComponentState (*plugin, withTrailer (processor, juceTree (true))), Steinberg::kResultTrue);
    EXPECT_EQ (setComponentState (*plugin, withTrailer (processor, juceTree (true), 0x7ffffffffffffff0ull)),
               Steinberg::kResultFalse);
    EXPECT_EQ (setComponentState (*plugin, withTrailer (processor, nestedTree (100))), Steinberg::kResultFalse);
}
} // namespace
