// Feeds arbitrary bytes to the processor's setStateInformation, then saves whatever was accepted.
// An input whose first byte is even is taken as document text and wrapped in the host block
// layout, so that the fuzzer reaches the XML and the keys inside it quickly.

#include "FuzzHome.h"
#include "processor/MasteringChainProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// Both live until the process ends: JUCE's shutdown at exit would race the other statics.
MasteringChainProcessor& processor()
{
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new MasteringChainProcessor();
    juce::ignoreUnused (juceRuntime);
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    useFreshTemporaryHome();
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;

    auto& p = processor();

    if ((data[0] & 1) == 0)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (size - 1));
        out.write (data + 1, size - 1);
        out.writeByte (0);
        out.flush();
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    else
    {
        p.setStateInformation (data, static_cast<int> (size));
    }

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
