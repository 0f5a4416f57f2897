// The chain strip: four sections in the processor's chain order, rebuilt whenever that order
// changes, and the drop handler that swaps two positions.

#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"

using namespace sorbel;

namespace
{
// Indexed by module number, not by chain position, so the entries must keep the order of
// modulePanels and of the power and bypass values.
const char* const bypassIds[4] = { pid::eqBypass, pid::compBypass, pid::satBypass, pid::deBypass };
const char* const powerIds[4] = { pid::eqPower, pid::compPower, pid::satPower, pid::dePower };
} // namespace

ChainSection* MasteringChainEditor::getChainSection (int position) const
{
    return juce::isPositiveAndBelow (position, 4) ? chainSections[static_cast<size_t> (position)].get() : nullptr;
}

void MasteringChainEditor::flipParameter (int module, const char* const (&ids)[4])
{
    if (! juce::isPositiveAndBelow (module, 4))
        return;
    // The normalised value jumps to the opposite end: above 0.5 goes to 0, anything else to 1.
    if (auto* parameter = parameters.getParameter (ids[module]))
        parameter->setValueNotifyingHost (ui::readParameter (parameters, ids[module]) > 0.5f ? 0.0f : 1.0f);
}

// Fills each position with a section for the module the order names there: with order 2, 0, 1, 3,
// position 0 shows module 2 over modulePanels[2]. Bounds are not set here, so callers place the
// sections afterwards.
void MasteringChainEditor::rebuildChainStrip()
{
    const auto order = processor.getChainOrder();
    for (int i = 0; i < 4; ++i)
    {
        const int module = order[static_cast<size_t> (i)];
        auto& slot = chainSections[static_cast<size_t> (i)];
        slot.reset();
        slot = std::make_unique<ChainSection> (i, module, modulePanels[static_cast<size_t> (module)]);
        slot->onDrop = [this] (int from, int to) { swapChainPositions (from, to); };
        slot->onBypass = [this] (int m) { flipParameter (m, bypassIds); };
        slot->onPower = [this] (int m) { flipParameter (m, powerIds); };
        slot->onSoloBypass = [this] (int m) { toggleBypassSolo (m); };
        content.addAndMakeVisible (*slot);
    }
}

void MasteringChainEditor::swapChainPositions (int from, int to)
{
    if (from == to || ! juce::isPositiveAndBelow (from, 4) || ! juce::isPositiveAndBelow (to, 4))
        return;
    auto order = processor.getChainOrder();
    std::swap (order[static_cast<size_t> (from)], order[static_cast<size_t> (to)]);
    processor.setChainOrder (order);
    // Noted here so that syncChainStrip, finding the same order, does not rebuild the strip a
    // second time.
    chainOrderShown = order;

    // The drop runs inside the dragged section's own drag: the old sections must outlive this
    // call, so they leave the strip now and are deleted once the drag has unwound.
    std::array<std::unique_ptr<ChainSection>, 4> retired;
    for (size_t i = 0; i < 4; ++i)
    {
        if (chainSections[i] != nullptr)
            content.removeChildComponent (chainSections[i].get());
        // The move leaves the slot null, so the reset in rebuildChainStrip has nothing to delete
        // during the drag.
        retired[i] = std::move (chainSections[i]);
    }
    rebuildChainStrip();
    for (int i = 0; i < 4; ++i)
        chainSections[static_cast<size_t> (i)]->setBounds (editor::chainSectionBounds (chainStripArea, i));
    // A raw pointer because callAsync takes a std::function, whose callable must be copyable, and
    // an array of unique_ptr is not; the posted lambda deletes it.
    auto* holder = new std::array<std::unique_ptr<ChainSection>, 4> (std::move (retired));
    juce::MessageManager::callAsync ([holder] { delete holder; });
    repaint();
}

void MasteringChainEditor::syncChainStrip()
{
    const auto order = processor.getChainOrder();
    if (order != chainOrderShown)
    {
        chainOrderShown = order;
        for (auto& section : chainSections)
            if (section != nullptr)
                content.removeChildComponent (section.get());
        // Here the slots still hold the old sections and rebuildChainStrip destroys them at once,
        // so this path must not run from inside a section's own callback.
        rebuildChainStrip();
        for (int i = 0; i < 4; ++i)
            chainSections[static_cast<size_t> (i)]->setBounds (editor::chainSectionBounds (chainStripArea, i));
        repaint();
    }
    for (auto& section : chainSections)
    {
        if (section == nullptr)
            continue;
        const auto module = static_cast<size_t> (section->module);
        section->setPowered (chainPowerValues[module].get() > 0.5f);
        // The bypass value is inverted: 0 means active. Both value arrays go by module, so a
        // reorder leaves them as they are.
        section->setActive (chainBypassValues[module].get() <= 0.5f);
    }
}
