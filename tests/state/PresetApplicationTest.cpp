/*
 * Applies one small preset in three byte forms and checks that each gives the same result. Every
 * form starts from a new processor with a ratio, a display zoom and a match switch that differ
 * from what the preset or the defaults would give, so values that are set, reset and kept can be
 * told apart.
 */
#include "StateTestSupport.h"

#include "processor/ParameterIds.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// A preset holding one parameter, and "match_en" on, in each byte form a preset file may take.
juce::XmlElement presetElement()
{
    juce::XmlElement preset ("State");
    preset.setAttribute ("chainOrder0", 2);
    preset.setAttribute ("chainOrder1", 3);
    preset.setAttribute ("chainOrder2", 0);
    preset.setAttribute ("chainOrder3", 1);
    for (const auto& [id, value] : { std::pair<const char*, double> { pid::compThresh, -33.0 }, { pid::matchEn, 1.0 } })
    {
        auto* param = preset.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    return preset;
}

TEST (PresetApplication, APresetSetsWhatItNamesAndDefaultsTheRestButDisplayAndMatch)
{
    const auto element = presetElement();
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (element, binary);
    const auto text = element.toString();
    // A size of -1 means that the text ends at its first zero. What follows that zero is not XML,
    // so reading on would spoil the document.
    const std::string zeroEnded = std::string (text.toRawUTF8()) + std::string (1, '\0') + "trailing";

    struct Case
    {
        const char* name;
        const void* data;
        int size;
    };
    // The entries hold bare pointers into binary, text and zeroEnded, which must stay alive and
    // unchanged until the loop is done.
    const Case cases[] = {
        { "binary XML", binary.getData(), static_cast<int> (binary.getSize()) },
        { "XML text", text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()) },
        { "text up to a zero", zeroEnded.data(), -1 },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor p;
        setParameter (p, pid::compRatio, 8.0f);
        setParameter (p, pid::gonZoom, 3.0f);
        setParameter (p, pid::matchEn, 0.0f);

        EXPECT_TRUE (p.applyPresetKeepingDisplay (c.data, c.size)) << c.name;
        EXPECT_NEAR (plainValue (p, pid::compThresh), -33.0f, 1.0e-4f) << c.name;
        EXPECT_FLOAT_EQ (plainValue (p, pid::compRatio), 2.0f) << c.name; // its default
        EXPECT_NEAR (plainValue (p, pid::gonZoom), 3.0f, 1.0e-3f) << c.name;
        // The preset asks for 1, so a 0 shows that its value for match_en was ignored.
        EXPECT_FLOAT_EQ (plainValue (p, pid::matchEn), 0.0f) << c.name;
        EXPECT_EQ (p.getChainOrder(), (ChainOrder { 2, 3, 0, 1 })) << c.name;
        EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), 1) << c.name;
    }
}
} // namespace
