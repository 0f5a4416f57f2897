#pragma once

#include "ui/style/BypassButton.h"
#include "ui/style/TipProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One module of the chain strip: a frame with a 25-unit header (power LED, caption, drag grip,
// BYPASS) over the module's panel, which the editor owns and lends. Dragging a header onto another
// section swaps the two modules in the chain order. Message thread.
namespace sorbel
{
class ChainSection : public juce::Component, public juce::DragAndDropTarget, public sorbel::tips::TipProvider
{
public:
    ChainSection (int position, int module, juce::Component* panel);
    ~ChainSection() override;

    std::function<void (int from, int to)> onDrop;
    std::function<void (int module)> onBypass;
    std::function<void (int module)> onSoloBypass;
    std::function<void (int module)> onPower;

    const int position; // chain position shown, 0..3; also the drag description
    const int module;   // 0 EQ, 1 compressor, 2 saturator, 3 de-esser

    void setPowered (bool);
    void setActive (bool);
    bool isPowered() const noexcept { return powered; }
    bool isActive() const noexcept { return active; }

    // "UNIT.POWER" on the LED (grown by 4), "UNIT.TAB" in the header, else empty.
    juce::String getTipKeyAt (juce::Point<int>) const;
    juce::String getTipKeyAt (juce::Point<float> p) const override { return getTipKeyAt (p.toInt()); }

    juce::Rectangle<float> getPowerLedBounds() const noexcept { return powerLedBounds; }
    BypassButton& getBypassButton() noexcept { return bypassButton; }

    static constexpr int headerHeight = 25;
    static constexpr float inactiveAlpha = 0.47f;
    static juce::String captionFor (int module);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void applyPanelAlpha();
    bool onGrownLed (juce::Point<float> p, float growth) const { return powerLedBounds.expanded (growth).contains (p); }

    bool active = true, powered = true;
    bool snapshotInProgress = false;
    bool pressedOnPower = false, dropHighlight = false, dragStarted = false;
    // Lent by the editor; a retired section may outlive the editor (its deletion is posted), so
    // the pointer must learn when the panel is gone.
    juce::Component::SafePointer<juce::Component> panel;
    BypassButton bypassButton;
    juce::Rectangle<float> powerLedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainSection)
};
} // namespace sorbel
