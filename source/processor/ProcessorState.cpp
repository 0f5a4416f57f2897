// The processor's side of the host's state calls: the state document is written and read here.

#include "processor/MasteringChainProcessor.h"

#include "state/SafeXml.h"

namespace
{
using namespace sorbel;

constexpr int phaseStateSave = 2;
constexpr int phaseStateLoad = 3;
} // namespace

void MasteringChainProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const ActivityScope phase (*this, phaseStateSave);

    const auto state = valueTreeState.copyState();
    if (auto xml = state.createXml())
    {
        const auto order = getChainOrder();
        for (int i = 0; i < numChainSlots; ++i)
            xml->setAttribute ("chainOrder" + juce::String (i), order[static_cast<size_t> (i)]);

        copyXmlToBinary (*xml, destData);
    }
}

void MasteringChainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ActivityScope phase (*this, phaseStateLoad);

    if (sizeInBytes <= 0)
        return;

    const auto xml = state::parseUntrustedBinaryXml (data, static_cast<size_t> (sizeInBytes));
    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;

    ChainOrder order {};
    for (int i = 0; i < numChainSlots; ++i)
        order[static_cast<size_t> (i)] = xml->getIntAttribute ("chainOrder" + juce::String (i), defaultChainOrder[static_cast<size_t> (i)]);

    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
    setChainOrder (isValidChainOrder (order) ? order : defaultChainOrder);

    // The modules take the new values at the audio thread's next block start (or the next
    // prepare); the host learns the latency they give at once.
    reportLatency (computeTotalLatency());
}

