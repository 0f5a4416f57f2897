/*
 * Draws a label's text as two halves around a hyphen pinned to the middle, and lets a double click
 * edit one half alone. Painting and editing both cut the text at its hyphens and treat it as a
 * pair only when exactly two pieces result. The double click records its side, which the editor
 * setup reads to choose text and bounds.
 */
#include "ui/style/FixedHyphenValueLabel.h"

namespace sorbel
{
namespace
{
// The text cut at every hyphen.
juce::StringArray pieces (const juce::String& text)
{
    // There is one piece more than there are hyphens: "-5-10" gives three, the first empty, so it
    // is drawn as plain text.
    juce::StringArray result;
    int start = 0;
    for (int i = text.indexOfChar ('-'); i >= 0; i = text.indexOfChar (start, '-'))
    {
        result.add (text.substring (start, i));
        start = i + 1;
    }
    result.add (text.substring (start));
    return result;
}

constexpr float minHorizontalScale = 0.75f;
} // namespace

FixedHyphenValueLabel::FixedHyphenValueLabel() : juce::Label ({}, {}) {}

void FixedHyphenValueLabel::paint (juce::Graphics& g)
{
    const auto text = getText();
    const auto parts = pieces (text);
    const int w = getWidth(), h = getHeight(), m = w / 2;

    auto colour = findColour (juce::Label::textColourId);
    if (! isEnabled())
        colour = colour.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.42f))));

    g.setFont (getFont());
    g.setColour (colour);

    if (parts.size() != 2)
    {
        g.drawFittedText (text, 0, 0, w, h, getJustificationType(), 1, minHorizontalScale);
        return;
    }

    // At width 100, m is 50: the left text ends at 45, the hyphen's box spans 46 to 54 and the
    // right text starts at 55.
    const int leftRight = m - 5;
    g.drawFittedText (parts[0], juce::jmin (0, leftRight), 0, juce::jmax (0, leftRight), h,
                      juce::Justification::centredRight, 1, minHorizontalScale);
    g.drawFittedText ("-", m - 4, 0, 8, h, juce::Justification::centred, 1, minHorizontalScale);
    g.drawFittedText (parts[1], m + 5, 0, juce::jmax (w - m - 5, 0), h, juce::Justification::centredLeft, 1, minHorizontalScale);
}

void FixedHyphenValueLabel::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Set before the base call, which opens the editor and so reaches editorShown().
    editRightHalf = e.x >= getWidth() / 2;
    juce::Label::mouseDoubleClick (e);
}

void FixedHyphenValueLabel::editorShown (juce::TextEditor* textEditor)
{
    if (textEditor == nullptr)
        return;

    const auto parts = pieces (getText());
    if (parts.size() == 2)
        textEditor->setText (editRightHalf ? parts[1] : parts[0], false);

    textEditor->applyFontToAllText (getFont());
    textEditor->setFont (getFont());
    textEditor->setJustification (juce::Justification::centred);
    textEditor->setBorder ({});
    textEditor->setIndents (1, 0);

    const int w = getWidth(), h = getHeight(), m = w / 2;
    // At width 100 the editor covers 0 to 48 or 52 to 100.
    textEditor->setBounds (editRightHalf ? m + 2 : 0, 0, (editRightHalf ? w - m : m) - 2, h);
    textEditor->selectAll();
}
} // namespace sorbel
