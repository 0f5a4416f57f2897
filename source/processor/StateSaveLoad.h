#pragma once

// The host's state document: getStateInformation's save and setStateInformation's restore. A save
// writes the live State tree, the snapshot slots, the stored settings, the slot labels and as
// much of the undo history as a restore takes back, then leaves out the oldest undo steps and
// then the largest snapshot until the document fits what a restore reads; it times itself into
// the save statistics. A restore reads the bytes through the hardened reader (SafeXml), then
// brings back slots, stored settings, history and labels before it applies the parameters.
//
// What it touches: the live State tree (through LiveStateTree), the snapshot slots and history
// (SnapshotHistory), the stored settings and the editor's scale (through Instance), the state
// counters, the diagnostic counters it logs, and the latency word the host was told (read only).
// Threads: whichever thread the host saves or restores from, never the audio thread.

#include "processor/DiagnosticCounters.h"
#include "processor/SnapshotHistory.h"
#include "processor/StateRecords.h"
#include "state/StateDocument.h"
#include "state/StateSaveStats.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace sorbel
{
class StateSaveLoad
{
public:
    // What a save and a restore need of the instance besides its State tree and its slots.
    class Instance
    {
    public:
        // On the message thread with an editor open: stores the editor's scale and answers true.
        virtual bool storeOpenEditorScale() = 0;

        // The settings stored with the state, and their restore from a State tree.
        virtual StoredSettings getStoredSettings() const = 0;
        virtual void restoreStoredSettings (const juce::ValueTree& tree) = 0;

    protected:
        ~Instance() = default;
    };

    StateSaveLoad (Instance& instance, LiveStateTree& liveState, SnapshotHistory& snapshotHistory, StateCounters& counters,
                   const DiagnosticCounters& diagnostics, const std::atomic<int>& toldLatency) noexcept;

    // Writes the whole state document. Any thread but the audio thread.
    void save (juce::MemoryBlock& destData);

    // Restores a state document; bytes that are no SORBEL state are logged and ignored. Any thread
    // but the audio thread.
    void restore (const void* data, int sizeInBytes);

    // True for a parsed document whose root is a State element. Any thread.
    static bool isStateDocument (const juce::XmlElement* xml);

    // Timing of the saves (the support report reads). Any thread.
    const StateSaveStats& saveStats() const noexcept { return stats; }

private:
    Instance& instance;
    LiveStateTree& liveState;
    SnapshotHistory& history;
    StateCounters& counters;
    const DiagnosticCounters& diagnostics;
    const std::atomic<int>& toldLatency;

    StateSaveStats stats;
};
} // namespace sorbel
