#pragma once

#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

#include <functional>
#include <vector>

// The four ways a whole state arrives on the message thread (host restore, preset, slot recall,
// undo step), for the tests of what a processor does with a new state.

namespace sorbel::test
{
struct Setting { const char* id; float value; };

// A document with state A live and an undo history whose previous step is state B (in chain
// order orderB), so that an undo step is one of the ways B arrives.
inline juce::MemoryBlock startingDocument (const std::vector<Setting>& a, const std::vector<Setting>& b, const ChainOrder& orderB)
{
    MasteringChainProcessor source;
    for (const auto& s : b)
        setParameter (source, s.id, s.value);
    EXPECT_TRUE (source.setChainOrder (orderB));
    source.commitPendingUndoStep(); // the history's first step

    for (const auto& s : b) // back to the defaults, then A on top
    {
        auto* parameter = source.getValueTreeState().getParameter (s.id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
    for (const auto& s : a)
        setParameter (source, s.id, s.value);
    EXPECT_TRUE (source.setChainOrder (defaultChainOrder));
    source.pushUndoState();

    juce::MemoryBlock document;
    source.getStateInformation (document);
    return document;
}

// Each way is given the state's bytes; the undo step finds the state in the history of the
// starting document instead.
struct Arrival { const char* name; std::function<void (MasteringChainProcessor&, const juce::MemoryBlock&)> apply; };

inline const Arrival arrivals[] = {
    { "host restore", [] (MasteringChainProcessor& p, const juce::MemoryBlock& s) {
          p.setStateInformation (s.getData(), static_cast<int> (s.getSize())); } },
    { "preset", [] (MasteringChainProcessor& p, const juce::MemoryBlock& s) {
          EXPECT_TRUE (p.applyPresetKeepingDisplay (s.getData(), static_cast<int> (s.getSize()))); } },
    { "slot recall", [] (MasteringChainProcessor& p, const juce::MemoryBlock& s) {
          {
              const juce::ScopedLock lock (internals (p).slotLock());
              internals (p).snapshotSlots().store (2, s);
          }
          EXPECT_TRUE (p.applySnapshotSlot (2)); } },
    { "undo step", [] (MasteringChainProcessor& p, const juce::MemoryBlock&) {
          EXPECT_TRUE (p.stepUndoHistory (-1)); } },
};
} // namespace sorbel::test
