// Feeds arbitrary bytes to the processor's setStateInformation, then saves whatever was accepted
// and checks the round trip: the saved state is one the reader accepts, with an undo history that
// reads back whole, and restoring it and saving again gives the same bytes. An input whose first
// byte is even is taken as document text and wrapped in the host block layout, so that the fuzzer
// reaches the XML and the keys inside it quickly.

#include "FuzzHome.h"
#include "processor/MasteringChainProcessor.h"
#include "state/SafeXml.h"
#include "state/UndoHistoryStream.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

using namespace sorbel;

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

    const auto xml = sorbel::parseUntrustedBinaryXml (saved.getData(), saved.getSize(),
                                                             sorbel::stateDocumentLimits);
    if (xml == nullptr)
        __builtin_trap();

    if (xml->hasAttribute ("undoHist")
        && sorbel::readUndoHistoryText (xml->getStringAttribute ("undoHist"), 0).dropped)
        __builtin_trap();

    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    juce::MemoryBlock savedAgain;
    p.getStateInformation (savedAgain);

    if (savedAgain != saved)
        __builtin_trap();

    return 0;
}
