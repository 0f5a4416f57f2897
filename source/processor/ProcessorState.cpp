// The processor's State tree: built and applied here, and presets applied. The host's whole
// document is written and read by the stateSaveLoad part (StateSaveLoad.h). Every stored byte is
// read through the hardened readers of state/ (SafeXml, MemoryBlockText, UndoHistoryStream).

#include "processor/MasteringChainProcessor.h"

#include "processor/ActivityPhases.h"

#include "state/SafeXml.h"
#include "state/StateDocument.h"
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
    stateSaveLoad.save (destData);
}

void MasteringChainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ActivityScope phase (*this, phaseStateLoad);
    stateSaveLoad.restore (data, sizeInBytes);
}

bool MasteringChainProcessor::storeOpenEditorScale()
{
    auto* editor = getActiveEditor();
    if (editor == nullptr)
        return false;

    setUiZoomScale (editor->getWidth() / editorDesignWidth, false);
    return true;
}

void MasteringChainProcessor::restoreStoredSettings (const juce::ValueTree& tree)
{
    const auto settings = sorbel::readStoredSettings (tree);

    if (settings.activeSnapshot) storedUi.activeSnapshot.store (*settings.activeSnapshot);
    if (settings.outputKMode)    storedUi.outputKMode.store (*settings.outputKMode);
    if (settings.monPrintExport) storedUi.monPrintExport.exchange (*settings.monPrintExport);
    if (settings.monSectionOff)  storedUi.monSectionOff.exchange (*settings.monSectionOff);
    if (settings.uiZoomScale)    setUiZoomScale (*settings.uiZoomScale, false);
    if (settings.uiThemeId)      storedUi.uiThemeId.store (*settings.uiThemeId);
    if (settings.sorbelTint)     storedUi.sorbelTint.store (*settings.sorbelTint);

    storedUi.uiViewState.storeLeading (settings.viewState);
}

//==================================================================================================
bool MasteringChainProcessor::applyPresetKeepingDisplay (const void* data, int sizeInBytes)
{
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sorbel::parseUntrustedXmlBytes (data, sizeInBytes, sorbel::stateDocumentLimits);
    if (! StateSaveLoad::isStateDocument (xml.get()))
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
