#pragma once

#include "processor/ChainIds.h"
#include "ui/editor/ChainSection.h"
#include "ui/panels/PanelParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace sorbel
{
class MasteringChainProcessor;

// The chain strip: four ChainSections in the processor's chain order over the module panels the
// editor lends, rebuilt whenever that order changes (a drop here, or a change from elsewhere seen
// on the tick). It reads and writes the order through the processor's chain-order accessors and
// flips the modules' power and bypass parameters; it touches no other part of the editor.
// Message thread.
class ChainStrip
{
public:
    // modulePanels in module order (EQ, compressor, saturator, de-esser); the sections go into
    // `content`. onSoloBypass: a section asked for the bypass solo of its module. onSectionsReplaced:
    // the sections were made anew after the order changed (the window repaints).
    ChainStrip (MasteringChainProcessor& processor, juce::AudioProcessorValueTreeState& parameters, juce::Component& content,
                std::array<juce::Component*, 4> modulePanels);
    ~ChainStrip();

    std::function<void (int module)> onSoloBypass;
    std::function<void()> onSectionsReplaced;

    // Makes the four sections for the processor's order and adds them to the content.
    void rebuild();
    // Swaps two chain positions in the processor and shows the new order at once.
    void swapPositions (int from, int to);
    // Once a tick: follows a changed chain order and the modules' power and bypass.
    void sync();
    // Places the sections in the strip's area of the content.
    void layout (juce::Rectangle<int> stripArea);
    // The sections go before the panels they borrow.
    void clear();

    ChainSection* getSection (int position) const;
    const ChainOrder& getOrderShown() const noexcept { return orderShown; }
    void setOrderShown (const ChainOrder& order) noexcept { orderShown = order; }

private:
    void flipParameter (int module, const char* const (&ids)[4]);
    void replaceSections();

    MasteringChainProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Component& content;
    const std::array<juce::Component*, 4> modulePanels;
    // Power and bypass in module order, found once: the strip reads them every tick.
    std::array<RawParameter, 4> powerValues;
    std::array<RawParameter, 4> bypassValues;
    std::array<std::unique_ptr<ChainSection>, 4> sections;
    ChainOrder orderShown { 0, 1, 2, 3 };
    juce::Rectangle<int> area;

    JUCE_DECLARE_NON_COPYABLE (ChainStrip)
};
} // namespace sorbel
