/*
 * Keeps four sections on screen in step with the processor's chain order. rebuild() creates them,
 * layout() places them and sync(), called repeatedly, picks up changes of order, power and bypass.
 * A drop takes its own route through swapPositions(), because the section being dragged cannot be
 * deleted at that moment. The panels are lent and pass from old sections to new ones.
 */
#include "ui/editor/ChainStrip.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/EditorGeometry.h"

namespace sorbel
{
namespace
{
// Indexed by module number, not by position, as are modulePanels, powerValues and bypassValues;
// all must keep the same order.
const char* const bypassIds[4] = { pid::eqBypass, pid::compBypass, pid::satBypass, pid::deBypass };
const char* const powerIds[4] = { pid::eqPower, pid::compPower, pid::satPower, pid::dePower };
} // namespace

ChainStrip::ChainStrip (MasteringChainProcessor& p, juce::AudioProcessorValueTreeState& state, juce::Component& contentToFill,
                        std::array<juce::Component*, 4> panels)
    : processor (p),
      parameters (state),
      content (contentToFill),
      modulePanels (panels),
      powerValues { { { state, pid::eqPower, 1.0f }, { state, pid::compPower, 1.0f }, { state, pid::satPower, 1.0f }, { state, pid::dePower, 1.0f } } },
      bypassValues { { { state, pid::eqBypass }, { state, pid::compBypass }, { state, pid::satBypass }, { state, pid::deBypass } } }
{
}

ChainStrip::~ChainStrip() = default;

ChainSection* ChainStrip::getSection (int position) const
{
    return juce::isPositiveAndBelow (position, 4) ? sections[static_cast<size_t> (position)].get() : nullptr;
}

void ChainStrip::clear()
{
    // orderShown stays as it was, so sync() does not bring the sections back while the order is
    // unchanged; that takes rebuild().
    for (auto& section : sections)
        section.reset();
}

void ChainStrip::flipParameter (int module, const char* const (&ids)[4])
{
    if (! juce::isPositiveAndBelow (module, 4))
        return;
    if (auto* parameter = parameters.getParameter (ids[module]))
        parameter->setValueNotifyingHost (sorbel::readParameter (parameters, ids[module]) > 0.5f ? 0.0f : 1.0f);
}

void ChainStrip::rebuild()
{
    const auto order = processor.getChainOrder();
    for (int i = 0; i < 4; ++i)
    {
        const int module = order[static_cast<size_t> (i)];
        auto& slot = sections[static_cast<size_t> (i)];
        slot.reset();
        // The new section takes the panel over even from an old one still waiting in a later slot.
        // That one's destructor finds the panel is no longer its child and leaves it alone.
        slot = std::make_unique<ChainSection> (i, module, modulePanels[static_cast<size_t> (module)]);
        slot->onDrop = [this] (int from, int to) { swapPositions (from, to); };
        slot->onBypass = [this] (int m) { flipParameter (m, bypassIds); };
        slot->onPower = [this] (int m) { flipParameter (m, powerIds); };
        slot->onSoloBypass = [this] (int m)
        {
            if (onSoloBypass)
                onSoloBypass (m);
        };
        content.addAndMakeVisible (*slot);
    }
}

void ChainStrip::layout (juce::Rectangle<int> stripArea)
{
    // Remembered so that replaceSections() can place new sections without another layout pass.
    area = stripArea;
    for (int i = 0; i < 4; ++i)
        if (auto* section = sections[static_cast<size_t> (i)].get())
            section->setBounds (chainSectionBounds (area, i));
}

void ChainStrip::replaceSections()
{
    rebuild();
    for (int i = 0; i < 4; ++i)
        sections[static_cast<size_t> (i)]->setBounds (chainSectionBounds (area, i));
}

void ChainStrip::swapPositions (int from, int to)
{
    if (from == to || ! juce::isPositiveAndBelow (from, 4) || ! juce::isPositiveAndBelow (to, 4))
        return;
    auto order = processor.getChainOrder();
    // Dropping position 0 on 2 turns { 0, 1, 2, 3 } into { 2, 1, 0, 3 }; the modules between stay
    // put.
    std::swap (order[static_cast<size_t> (from)], order[static_cast<size_t> (to)]);
    processor.setChainOrder (order);
    // Without this the next sync() would see a new order and build the sections a second time.
    orderShown = order;

    // The drop runs inside the dragged section's own drag: the old sections must outlive this
    // call, so they leave the strip now and are deleted once the drag has unwound.
    std::array<std::unique_ptr<ChainSection>, 4> retired;
    for (size_t i = 0; i < 4; ++i)
    {
        if (sections[i] != nullptr)
            content.removeChildComponent (sections[i].get());
        retired[i] = std::move (sections[i]);
    }
    replaceSections();
    // A plain pointer, because callAsync() takes a std::function, which must be copyable, and a
    // lambda holding unique_ptrs is not.
    auto* holder = new std::array<std::unique_ptr<ChainSection>, 4> (std::move (retired));
    juce::MessageManager::callAsync ([holder] { delete holder; });
    if (onSectionsReplaced)
        onSectionsReplaced();
}

void ChainStrip::sync()
{
    const auto order = processor.getChainOrder();
    if (order != orderShown)
    {
        orderShown = order;
        for (auto& section : sections)
            if (section != nullptr)
                content.removeChildComponent (section.get());
        // Deletes the old sections at once, unlike swapPositions(), so sync() must not be called
        // from inside a section's own mouse or drag handling.
        replaceSections();
        if (onSectionsReplaced)
            onSectionsReplaced();
    }
    for (auto& section : sections)
    {
        if (section == nullptr)
            continue;
        const auto module = static_cast<size_t> (section->module);
        // Runs on each call, since new sections start out powered and active whatever the
        // parameters say; the setters return early when nothing changed.
        section->setPowered (powerValues[module].get() > 0.5f);
        section->setActive (bypassValues[module].get() <= 0.5f);
    }
}
} // namespace sorbel
