#include "processor/StateSaveLoad.h"

#include "diagnostics/EventLog.h"
#include "platform/Clock.h"
#include "state/SafeXml.h"
#include "state/SaveLog.h"
#include "state/StateDocument.h"
#include "state/UndoHistoryStream.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel
{
namespace
{
// The undo steps a save writes at most.
constexpr std::size_t savedHistoryEntries = 300;
} // namespace

StateSaveLoad::StateSaveLoad (Instance& owner, LiveStateTree& live, SnapshotHistory& snapshotHistory, StateCounters& stateCounters,
                              const DiagnosticCounters& diagnosticCounters, const std::atomic<int>& toldLatencyWord) noexcept
    : instance (owner), liveState (live), history (snapshotHistory), counters (stateCounters),
      diagnostics (diagnosticCounters), toldLatency (toldLatencyWord)
{
}

bool StateSaveLoad::isStateDocument (const juce::XmlElement* xml)
{
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (key::state);
}

//==================================================================================================
void StateSaveLoad::save (juce::MemoryBlock& destData)
{
    const auto start = sorbel::highResolutionMs();

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    bool editorOpen = false;

    if (onMessageThread)
        editorOpen = instance.storeOpenEditorScale();

    auto tree = liveState.buildStateTree();
    const auto treeDone = sorbel::highResolutionMs();

    auto saved = history.copyForSave (savedHistoryEntries);
    auto& slotTexts = saved.slotTexts;
    const auto& undoSteps = saved.history;
    const auto liveIndex = saved.liveIndex;
    const auto slotsDone = sorbel::highResolutionMs();

    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
        if (slotTexts[static_cast<size_t> (i)].isNotEmpty())
            tree.setProperty (sorbel::indexedKey (key::snapshot, i), slotTexts[static_cast<size_t> (i)], nullptr);

    sorbel::writeStoredSettings (tree, instance.getStoredSettings());

    history.writeSlotLabels (tree);

    // Written outside the lock; only what a restore takes back is written.
    const SavedUndoHistory savedHistory (undoSteps, liveIndex);
    auto historyWritten = savedHistory.size();

    if (savedHistory.leftOut() > 0)
        appendEventLog ("state save: left out the " + juce::String (static_cast<juce::int64> (savedHistory.leftOut()))
                        + " oldest undo steps, which a restore would refuse");

    if (historyWritten > 0)
        tree.setProperty (key::undoHist, savedHistory.text (historyWritten), nullptr);
    const auto historyDone = sorbel::highResolutionMs();

    const auto writeDocument = [&tree, &destData]
    {
        destData.reset();
        if (auto xml = tree.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    };
    writeDocument();

    // A document that loaded can still save larger than a restore reads (every parameter is
    // written, the history is compressed again): then the oldest undo steps go first, then the
    // largest snapshot, until it fits, and the event log says what went.
    const auto historyFitting = historyWritten;
    for (auto excess = sorbel::stateDocumentExcess (destData); excess > 0; excess = sorbel::stateDocumentExcess (destData))
    {
        if (historyWritten > 0)
        {
            const auto text = tree[key::undoHist].toString();
            const auto bytesPerStep = juce::jmax<std::size_t> (1, static_cast<std::size_t> (text.length()) / historyWritten);
            const auto steps = juce::jmin (historyWritten, excess / bytesPerStep + excess / bytesPerStep / 20 + 1);
            historyWritten -= steps;

            if (historyWritten > 0)
                tree.setProperty (key::undoHist, savedHistory.text (historyWritten), nullptr);
            else
                tree.removeProperty (key::undoHist, nullptr);
        }
        else
        {
            int largest = -1;
            for (int i = 0; i < SnapshotSlots::numSlots; ++i)
                if (slotTexts[static_cast<size_t> (i)].isNotEmpty()
                    && (largest < 0 || slotTexts[static_cast<size_t> (i)].length() > slotTexts[static_cast<size_t> (largest)].length()))
                    largest = i;

            if (largest < 0)
                break;

            tree.removeProperty (sorbel::indexedKey (key::snapshot, largest), nullptr);
            appendEventLog ("state save: left out snapshot " + SnapshotSlots::letter (largest) + " ("
                            + juce::String (slotTexts[static_cast<size_t> (largest)].length()) + " characters) to keep the state within what a restore reads");
            slotTexts[static_cast<size_t> (largest)].clear();
        }

        writeDocument();
    }

    if (historyWritten < historyFitting)
        appendEventLog ("state save: left out the " + juce::String (static_cast<juce::int64> (historyFitting - historyWritten))
                        + " oldest undo steps to keep the state within what a restore reads");
    const auto end = sorbel::highResolutionMs();

    const auto total = end - start;
    const auto saveNumber = stats.saveCount.load() + 1;
    appendEventLog ("state saved #" + juce::String (saveNumber)
                    + (juce::MessageManager::existsAndIsCurrentThread() ? " (message thread) " : " (background) ")
                    + juce::String (total, 1) + " ms");

    stats.lastSaveMs.store (total);
    stats.saveCount.fetch_add (1);
    if (onMessageThread) stats.messageThreadSaves.fetch_add (1);
    if (editorOpen)      stats.editorOpenSaves.fetch_add (1);

    if (total > stats.worstSaveMs.load())
    {
        stats.worstSaveMs.store (total);
        stats.worstTreeMs.store (treeDone - start);
        stats.worstSnapshotMs.store (slotsDone - treeDone);
        stats.worstHistoryMs.store (historyDone - slotsDone);
        stats.worstXmlMs.store (end - historyDone);
        stats.worstBytes.store (static_cast<long long> (destData.getSize()));
        stats.worstHistoryEntries.store (static_cast<int> (historyWritten));
    }

    if (sorbel::isSaveLogEnabled())
    {
        const auto ms2 = [] (double v) { return juce::String (v, 2); };
        const auto ms1 = [] (double v) { return juce::String (v, 1); };
        const auto now = juce::Time::getCurrentTime();
        sorbel::appendSaveLogLine (juce::String (now.getHours()) + now.formatted (":%M:%S")
                                  + "  #" + juce::String (stats.saveCount.load())
                                  + (onMessageThread ? "  MSG" : "  bg ") + (editorOpen ? "  ED" : "  --")
                                  + "  total " + ms2 (total) + "  tree " + ms2 (treeDone - start)
                                  + "  snap " + ms2 (slotsDone - treeDone) + "  hist " + ms2 (historyDone - slotsDone)
                                  + "  xml " + ms2 (end - historyDone)
                                  + "  " + juce::String (static_cast<juce::int64> (destData.getSize())) + " B"
                                  + "  " + juce::String (static_cast<int> (historyWritten)) + " steps"
                                  + "  | mainQ worst " + ms1 (diagnostics.queueLagWorstMs.load())
                                  + " last " + ms1 (diagnostics.queueLagLastMs.load())
                                  + " (" + juce::String (diagnostics.queuePingCount.load()) + ")"
                                  + "  | edBuild " + ms1 (diagnostics.editorBuildWorstMs.load())
                                  + " ms x" + juce::String (diagnostics.editorBuildCount.load())
                                  + "  uiGap " + ms1 (0.0));
    }
}

void StateSaveLoad::restore (const void* data, int sizeInBytes)
{
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sizeInBytes > 0 ? sorbel::parseUntrustedBinaryXml (data, static_cast<size_t> (sizeInBytes), sorbel::stateDocumentLimits)
                                     : nullptr;
    if (! isStateDocument (xml.get()))
    {
        appendEventLog ("state restore ignored: " + juce::String (sizeInBytes) + " bytes that are no SORBEL state");
        return;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);

    history.restoreSlots (tree);
    instance.restoreStoredSettings (tree);
    counters.uiStateGeneration.fetch_add (1);
    history.restoreUndoHistory (tree);
    history.restoreSlotLabels (tree);

    // The framework's latency word is read only under its lock (see LatencyReport); its mirror serves here.
    const auto latencyBefore = toldLatency.load();
    liveState.applyStateTree (tree);

    if (const auto latencyAfter = toldLatency.load(); latencyAfter != latencyBefore)
        appendEventLog ("latency applied on restore: " + juce::String (latencyAfter) + " samples (was "
                        + juce::String (latencyBefore) + ")");
}

} // namespace sorbel
