// The processor's state document: the State tree is built and applied here, the host's whole
// document written and read, and presets applied. Every stored byte is read through the hardened
// readers of state/ (SafeXml, MemoryBlockText, UndoHistoryStream).

#include "processor/MasteringChainProcessor.h"

#include "processor/ActivityPhases.h"

#include "platform/Clock.h"
#include "state/SafeXml.h"
#include "state/SaveLog.h"
#include "state/StateDocument.h"
#include "state/UndoHistoryStream.h"
#include "diagnostics/EventLog.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace sorbel
{
namespace
{
using namespace sorbel;

constexpr std::size_t savedHistoryEntries = 300;
constexpr double editorDesignWidth = 1320.0;

struct ApplyDepthScope
{
    explicit ApplyDepthScope (std::atomic<int>& d) : depth (d) { depth.fetch_add (1); }
    ~ApplyDepthScope() { depth.fetch_sub (1); }
    ApplyDepthScope (const ApplyDepthScope&) = delete;
    ApplyDepthScope& operator= (const ApplyDepthScope&) = delete;
    std::atomic<int>& depth;
};

juce::String orderText (const ChainOrder& order)
{
    return juce::String (order[0]) + "," + juce::String (order[1]) + "," + juce::String (order[2]) + "," + juce::String (order[3]);
}

bool isStateElement (const juce::XmlElement* xml)
{
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (key::state);
}

// Parameters that a preset never changes, and those it changes only when it names them.
bool isKeptByPresets (const juce::String& id)
{
    for (const auto* kept : { pid::matchEn, pid::unityRender, pid::monDim, pid::monPol })
        if (id == kept)
            return true;
    return false;
}

bool isDisplayParameter (const juce::String& id)
{
    for (const auto* display : pid::imageViewIds)
        if (id == display)
            return true;
    return false;
}

void restoreStoredSettings (MasteringChainProcessor& p, const juce::ValueTree& tree)
{
    const auto settings = sorbel::readStoredSettings (tree);

    if (settings.activeSnapshot) p.getStoredUiSettings().activeSnapshot.store (*settings.activeSnapshot);
    if (settings.outputKMode)    p.getStoredUiSettings().outputKMode.store (*settings.outputKMode);
    if (settings.monPrintExport) p.getStoredUiSettings().monPrintExport.exchange (*settings.monPrintExport);
    if (settings.monSectionOff)  p.getStoredUiSettings().monSectionOff.exchange (*settings.monSectionOff);
    if (settings.uiZoomScale)    p.setUiZoomScale (*settings.uiZoomScale, false);
    if (settings.uiThemeId)      p.getStoredUiSettings().uiThemeId.store (*settings.uiThemeId);
    if (settings.sorbelTint)     p.getStoredUiSettings().sorbelTint.store (*settings.sorbelTint);

    p.getStoredUiSettings().uiViewState.storeLeading (settings.viewState);
}
} // namespace

//==================================================================================================
juce::ValueTree MasteringChainProcessor::buildStateTree()
{
    auto tree = [this] {
        const juce::ScopedLock lock (stateTreeLock);
        return valueTreeState.copyState();
    }();
    sorbel::removeInstanceKeys (tree, { pid::eqListen, pid::deListen });

    const auto order = getChainOrder();
    for (int k = 0; k < numChainSlots; ++k)
        tree.setProperty (sorbel::indexedKey (key::chainOrder, k), order[static_cast<size_t> (k)], nullptr);

    return tree;
}

void MasteringChainProcessor::applyStateTree (const juce::ValueTree& tree)
{
    const ApplyDepthScope depth (counters.stateApplyDepth);

    if (! tree.isValid())
        return;

    const juce::Identifier paramType (key::param), idKey (key::id), valueKey (key::value);

    // Documents of older builds stored the width section in a mode that no longer exists.
    bool legacyWidth = false;
    for (const auto& child : tree)
        if (child.hasType (paramType) && child[idKey].toString() == pid::wideSsMode)
            legacyWidth = legacyWidth || sorbel::readStoredNumber (child[valueKey]).value_or (1.0) < 0.5;

    // One value per parameter, the last one a document gives, applied in the order of first mention.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    std::unordered_map<juce::RangedAudioParameter*, size_t> position;

    for (const auto& child : tree)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child[idKey].toString();
        auto* parameter = id.isNotEmpty() ? valueTreeState.getParameter (id) : nullptr;
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // A value that is no number ("", "abc", "0x10") is as absent as NaN: the parameter stays.
        auto value = child.hasProperty (valueKey)
                         ? sorbel::readStoredNumber (child[valueKey]).value_or (std::numeric_limits<double>::quiet_NaN())
                         : static_cast<double> (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));

        if (legacyWidth && id == pid::wideSsMode)
            value = 1.0;
        else if (legacyWidth && id == pid::widePartialAdd)
            value = 0.0;

        if (! std::isfinite (value))
            continue;

        const auto limited = static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value));
        const auto [where, inserted] = position.emplace (parameter, values.size());
        if (inserted)
            values.emplace_back (parameter, limited);
        else
            values[where->second].second = limited;
    }

    // The audio thread skips its sync while this lock is held, so no block sees half a state.
    const juce::ScopedLock sync (parameterSyncLock);

    for (const auto& [parameter, value] : values)
    {
        // Snapping recomputes even a value on the grid with rounding error; a value already within
        // that error is kept as written, so a save and restore gives back the very same values.
        auto snapped = parameter->getNormalisableRange().snapToLegalValue (value);
        if (std::abs (snapped - value) <= 1.0e-6f * juce::jmax (1.0f, std::abs (value)))
            snapped = value;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (snapped));
    }

    auto order = chainOrder.running();

    bool mentionsOrder = false;
    for (int k = 0; k < numChainSlots; ++k)
    {
        const auto orderKey = sorbel::indexedKey (key::chainOrder, k);
        if (tree.hasProperty (orderKey))
        {
            order[static_cast<size_t> (k)] = static_cast<int> (tree[orderKey]);
            mentionsOrder = true;
        }
    }

    if (mentionsOrder && ! setChainOrder (order))
        appendEventLog ("chain order " + orderText (order) + " of a restored state is no order of the four modules; kept the current one");

    counters.stateDirty.store (true);

    // The modules take the new values at the audio thread's next block start (or the next
    // prepare); the host learns the latency they give at once, also when no audio runs. A
    // preset reports once, after its own steps.
    if (depth.depth.load() == 1)
        reportLatency (computeTotalLatency());
}

void MasteringChainProcessor::setUiZoomScale (double scale, bool notifyHost)
{
    if (! std::isfinite (scale))
        return;

    const auto limited = juce::jlimit (0.8, 2.0, scale);
    if (std::abs (limited - storedUi.uiZoomScale.load()) < 1.0e-4)
        return;

    storedUi.uiZoomScale.store (limited);

    if (notifyHost)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==================================================================================================
void MasteringChainProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const ActivityScope phase (*this, phaseStateSave);
    const auto start = sorbel::highResolutionMs();

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    bool editorOpen = false;

    if (onMessageThread)
    {
        if (auto* editor = getActiveEditor())
        {
            editorOpen = true;
            setUiZoomScale (editor->getWidth() / editorDesignWidth, false);
        }
    }

    auto tree = buildStateTree();
    const auto treeDone = sorbel::highResolutionMs();

    auto saved = snapshotHistory.copyForSave (savedHistoryEntries);
    auto& slotTexts = saved.slotTexts;
    const auto& history = saved.history;
    const auto liveIndex = saved.liveIndex;
    const auto slotsDone = sorbel::highResolutionMs();

    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
        if (slotTexts[static_cast<size_t> (i)].isNotEmpty())
            tree.setProperty (sorbel::indexedKey (key::snapshot, i), slotTexts[static_cast<size_t> (i)], nullptr);

    sorbel::writeStoredSettings (tree, getStoredSettings());

    snapshotHistory.writeSlotLabels (tree);

    // Written outside the lock; only what a restore takes back is written.
    const SavedUndoHistory savedHistory (history, liveIndex);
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
            copyXmlToBinary (*xml, destData);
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
    const auto saveNumber = stateSaveStats.saveCount.load() + 1;
    appendEventLog ("state saved #" + juce::String (saveNumber)
                    + (juce::MessageManager::existsAndIsCurrentThread() ? " (message thread) " : " (background) ")
                    + juce::String (total, 1) + " ms");

    auto& stats = stateSaveStats;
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

void MasteringChainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ActivityScope phase (*this, phaseStateLoad);
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sizeInBytes > 0 ? sorbel::parseUntrustedBinaryXml (data, static_cast<size_t> (sizeInBytes), sorbel::stateDocumentLimits)
                                     : nullptr;
    if (! isStateElement (xml.get()))
    {
        appendEventLog ("state restore ignored: " + juce::String (sizeInBytes) + " bytes that are no SORBEL state");
        return;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);

    snapshotHistory.restoreSlots (tree);
    restoreStoredSettings (*this, tree);
    counters.uiStateGeneration.fetch_add (1);
    snapshotHistory.restoreUndoHistory (tree);
    snapshotHistory.restoreSlotLabels (tree);

    // The framework's latency word is read only under its lock (see reportLatency); its mirror serves here.
    const auto latencyBefore = hostLatency.load();
    applyStateTree (tree);

    if (const auto latencyAfter = hostLatency.load(); latencyAfter != latencyBefore)
        appendEventLog ("latency applied on restore: " + juce::String (latencyAfter) + " samples (was "
                        + juce::String (latencyBefore) + ")");
}

//==================================================================================================
bool MasteringChainProcessor::applyPresetKeepingDisplay (const void* data, int sizeInBytes)
{
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sorbel::parseUntrustedXmlBytes (data, sizeInBytes, sorbel::stateDocumentLimits);
    if (! isStateElement (xml.get()))
        return false;

    // Defaults and named values land as one state: the listener pushes nothing into the EQ, and
    // the audio thread skips its sync until every value is in.
    const ApplyDepthScope depth (counters.stateApplyDepth);
    const juce::ScopedLock sync (parameterSyncLock);

    juce::StringArray named;
    for (const auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (key::param))
            named.add (child->getStringAttribute (key::id));

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        if (! named.contains (id) && ! isKeptByPresets (id) && ! isDisplayParameter (id))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    auto tree = juce::ValueTree::fromXml (*xml);
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (isKeptByPresets (tree.getChild (i)[key::id].toString()))
            tree.removeChild (i, nullptr);

    applyStateTree (tree);

    // As for a host restore: the audio thread syncs the modules at its next block.
    reportLatency (computeTotalLatency());
    return true;
}

void MasteringChainProcessor::resetParametersToDefaults()
{
    // All defaults land as one state, as a preset's do: the audio thread skips its sync until
    // every value is in, so no block runs a half-reset chain.
    const ApplyDepthScope depth (counters.stateApplyDepth);
    const juce::ScopedLock sync (parameterSyncLock);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // The defaults may change what the chain delays by; the host learns it now, as after a preset.
    reportLatency (computeTotalLatency());
}
} // namespace sorbel
