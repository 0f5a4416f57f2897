#pragma once

#include "processor/MasteringChainProcessor.h"
#include "processor/ProcessorFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Saving and restoring whole documents in the state tests. The documents SORBEL writes itself
// are read back with JUCE's own reader; hostile bytes are wrapped by hand so that nothing parses
// them before the code under test.
namespace sorbel::test
{
inline juce::MemoryBlock saveBlock (MasteringChainProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> saveDocument (MasteringChainProcessor& processor)
{
    const auto block = saveBlock (processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// The copyXmlToBinary layout around any text: magic, 32-bit length, the bytes, a zero.
inline juce::MemoryBlock wrapAsBinaryXml (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

inline void restoreBlock (MasteringChainProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

inline void restoreDocument (MasteringChainProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    restoreBlock (processor, block);
}

// Plain values of every ranged parameter, in layout order.
inline std::vector<float> plainValues (MasteringChainProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

inline float plainValue (MasteringChainProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : std::nanf ("");
}

// The plain value of a parameter in a State tree; NaN when the tree does not name it.
inline float valueInTree (const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
        if (child["id"].toString() == id)
            return static_cast<float> (static_cast<double> (child["value"]));
    return std::nanf ("");
}
} // namespace sorbel::test
