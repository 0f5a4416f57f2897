// The processor's side of the state layer's interfaces: what the preset manager and the start-up
// defaults read and write of this instance. The state layer decides what a file holds and limits
// every value; here the values only reach the processor's own fields, under its own locks.

#include "processor/MasteringChainProcessor.h"

#include "processor/ParameterIds.h"

namespace sorbel
{
namespace
{
juce::StringArray imageViewParameterIds()
{
    juce::StringArray ids;
    for (const auto* id : sorbel::pid::imageViewIds)
        ids.add (id);
    return ids;
}
} // namespace

juce::StringArray MasteringChainProcessor::getDisplayParameterIds() const
{
    return imageViewParameterIds();
}

juce::StringArray MasteringChainProcessor::getStartupParameterIds() const
{
    return imageViewParameterIds();
}

sorbel::SnapGroup MasteringChainProcessor::copySnapGroup()
{
    sorbel::SnapGroup group;
    group.active = storedUi.activeSnapshot;

    snapshotHistory.copySlotsInto (group);
    return group;
}

void MasteringChainProcessor::replaceSnapshotSlots (const sorbel::SnapGroup& group)
{
    snapshotHistory.replaceSlots (group);
}

void MasteringChainProcessor::setActiveSnapshot (int slot)
{
    storedUi.activeSnapshot = slot;
}

sorbel::StoredSettings MasteringChainProcessor::getStoredSettings() const
{
    sorbel::StoredSettings settings;
    settings.activeSnapshot = storedUi.activeSnapshot.load();
    settings.outputKMode = storedUi.outputKMode.load();
    settings.monPrintExport = storedUi.monPrintExport.load();
    settings.monSectionOff = storedUi.monSectionOff.load();
    settings.uiZoomScale = storedUi.uiZoomScale.load();
    settings.uiThemeId = storedUi.uiThemeId.load();
    settings.sorbelTint = storedUi.sorbelTint.load();
    settings.viewState = storedUi.uiViewState.load();
    return settings;
}

void MasteringChainProcessor::applyStartupSettings (const sorbel::StartupSettings& settings)
{
    if (settings.uiThemeId)      storedUi.uiThemeId.store (*settings.uiThemeId);
    if (settings.sorbelTint)     storedUi.sorbelTint.store (*settings.sorbelTint);
    if (settings.uiZoomScale)    storedUi.uiZoomScale.store (*settings.uiZoomScale);
    if (settings.outputKMode)    storedUi.outputKMode.store (*settings.outputKMode);
    if (settings.monPrintExport) storedUi.monPrintExport.exchange (*settings.monPrintExport);
    if (settings.monSectionOff)  storedUi.monSectionOff.exchange (*settings.monSectionOff);

    storedUi.uiViewState.storeLeading (settings.viewState);
}
} // namespace sorbel
