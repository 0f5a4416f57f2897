#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The About card: the product's logo, line and version, a notice, the emblem in ink and a short
// note on the name, on paper. Its size is fixed in pixels: it does not scale with the editor.
namespace sorbel
{
class AboutComponent : public juce::Component
{
public:
    static constexpr int cardWidth = 440, cardHeight = 470;
    static constexpr int emblemWidth = 340, emblemHeight = 382;

    AboutComponent();
    void paint (juce::Graphics&) override;
    void resized() override {}

    // The emblem as an ink mask (null when the resource could not be decoded).
    const juce::Image& getEmblem() const noexcept { return emblem; }

    // The ink mask of an emblem picture: dark strokes become opaque ink, light paper transparent.
    static juce::Image makeInkMask (const juce::Image& source);

private:
    juce::Image emblem;
};

// Darkens whatever it covers and holds the card in its centre; a press outside the card asks the
// owner, on a later turn of the message loop, to close it.
class AboutOverlay : public juce::Component
{
public:
    explicit AboutOverlay (std::function<void()> onDismiss);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    AboutComponent& getCard() noexcept { return card; }

private:
    std::function<void()> dismiss;
    AboutComponent card;
};
} // namespace sorbel
