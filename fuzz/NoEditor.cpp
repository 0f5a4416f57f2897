// The fuzzers restore and save states; none opens an editor. Their build of the plug-in's library
// leaves the user interface out (the processor's folder includes none of it), and this stands in
// for the two functions the processor reaches it through: no editor, nothing to warm up.

#include "processor/MasteringChainProcessor.h"

using namespace sorbel;

juce::AudioProcessorEditor* MasteringChainProcessor::createEditor()
{
    return nullptr;
}

void MasteringChainProcessor::warmUpForEditor() {}
