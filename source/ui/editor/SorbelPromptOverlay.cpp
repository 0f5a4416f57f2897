#include "ui/editor/SorbelPromptOverlay.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

using namespace sorbel::ui;

namespace
{
constexpr int cardWidth = 440;
constexpr int lineHeight = 15;

juce::Colour cardInk (juce::uint8 alpha = 255)
{
    return mapThemeColour (juce::Colour (0xfff3f3f2u)).withAlpha (alpha);
}

int countLines (const juce::String& message)
{
    return std::max (1, juce::StringArray::fromLines (message).size());
}
} // namespace

juce::String FileNameFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    juce::String kept;
    kept.preallocateBytes (newInput.getNumBytesAsUTF8());
    for (auto p = newInput.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 32 && juce::String ("\\/:*?\"<>|").indexOfChar (c) < 0)
            kept << juce::String::charToString (c);
    }
    return kept;
}

PromptCardLayout layoutPromptCard (int w, int h, int lines, bool hasTextField)
{
    PromptCardLayout layout;
    const int t = lineHeight * std::max (1, lines);
    const int cardHeight = t + (hasTextField ? 176 : 128);
    layout.card = { w / 2 - cardWidth / 2, h / 2 - cardHeight / 2, cardWidth, cardHeight };

    int body = std::max (0, t + (hasTextField ? 124 : 76));
    const int textBlock = std::min (body, t + 46);
    body -= textBlock;
    int y1 = layout.card.getY() + textBlock + 26;

    if (hasTextField)
    {
        const int fh = std::min (body, 32);
        layout.nameField = { w / 2 - 188, y1, 376, fh };
        body -= fh;
        const int gap = std::min (body, 16);
        body -= gap;
        y1 += fh + gap;
    }

    const int bh = std::min (body, 30);
    layout.okButton = { w / 2 + 68, y1, 120, bh };
    layout.cancelButton = { w / 2 - 52, y1, 110, bh };
    return layout;
}

//==================================================================================================
SorbelPromptOverlay::SorbelPromptOverlay (const juce::String& t, const juce::String& m, bool field, const juce::String& initialText,
                                          const juce::String& okText, const juce::String& cancelText)
    : title (t), message (m), hasTextField (field), hasCancel (cancelText.isNotEmpty()),
      okButton (okText, 0), cancelButton (cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel"), 2),
      lineCount (countLines (m))
{
    if (hasTextField)
    {
        nameField.setFont (makeMonoFont (14.0f));
        nameField.setJustification (juce::Justification::centredLeft);
        nameField.setColour (juce::TextEditor::backgroundColourId, mapThemeColour (juce::Colour (0xff14171du)));
        nameField.setColour (juce::TextEditor::outlineColourId, cardInk (0x47));
        nameField.setColour (juce::TextEditor::focusedOutlineColourId, cardInk (0x99));
        nameField.setColour (juce::TextEditor::textColourId, cardInk());
        nameField.setColour (juce::TextEditor::highlightedTextColourId, cardInk());
        nameField.setColour (juce::TextEditor::highlightColourId, cardInk (0x38));
        nameField.setColour (juce::CaretComponent::caretColourId, cardInk());
        nameField.setIndents (10, nameField.getTopIndent());
        nameField.setInputFilter (new FileNameFilter(), true);
        nameField.setSelectAllWhenFocused (true);
        nameField.setText (initialText, false);
        nameField.onReturnKey = [this] { finish (true); };
        nameField.onEscapeKey = [this] { finish (false); };
        addAndMakeVisible (nameField);
    }

    okButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };
    addAndMakeVisible (okButton);
    if (hasCancel)
        addAndMakeVisible (cancelButton);

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
}

SorbelPromptOverlay::~SorbelPromptOverlay() = default;

void SorbelPromptOverlay::finish (bool accepted)
{
    if (finished)
        return;
    finished = true;

    const auto text = hasTextField ? nameField.getText().trim() : juce::String();

    // The caller's code never runs inside the click or key handler that ended the prompt: the
    // wrapper removes the prompt first, which would delete the button still handling its click.
    juce::MessageManager::callAsync ([callback = onResult, accepted, text]
    {
        if (callback)
            callback (accepted ? 1 : 0, text);
    });
}

void SorbelPromptOverlay::resized()
{
    const auto layout = layoutPromptCard (getWidth(), getHeight(), lineCount, hasTextField);
    card = layout.card;
    if (hasTextField)
        nameField.setBounds (layout.nameField);
    okButton.setBounds (layout.okButton);
    cancelButton.setBounds (layout.cancelButton);
}

void SorbelPromptOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x9e)));

    const auto cardArea = card.toFloat();
    g.setColour (juce::Colour (0xff1a1d24u));
    g.fillRoundedRectangle (cardArea, 9.0f);

    g.setColour (cardInk (0x38));
    g.drawRoundedRectangle (juce::Rectangle<float> (cardArea.getX() + 0.5f, cardArea.getY() + 0.5f,
                                                    std::max (cardArea.getWidth() - 1.0f, 0.0f),
                                                    std::max (cardArea.getHeight() - 1.0f, 0.0f)),
                            9.0f, 1.2f);

    const int inner = std::max (card.getWidth() - 64, 0);
    const int titleH = std::min (22, std::max (card.getHeight() - 52, 0));
    g.setColour (cardInk());
    g.setFont (makeUiFont (16.0f, true));
    g.drawText (title, card.getX() + 32, card.getY() + 26, inner, titleH, juce::Justification::centredLeft, false);

    int rest = std::max (card.getHeight() - 52, 0) - titleH;
    const int gap = std::min (rest, 8);
    rest -= gap;
    g.setColour (cardInk (0xd1));
    g.setFont (makeMonoFont (11.5f));
    g.drawFittedText (message, card.getX() + 32, card.getY() + 26 + titleH + gap, inner, std::min (rest, lineHeight * lineCount),
                      juce::Justification::topLeft, lineCount, 1.0f);
}

bool SorbelPromptOverlay::keyPressed (const juce::KeyPress& key)
{
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();
    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        finish (false);
        return true;
    }
    if (plain && key.getKeyCode() == juce::KeyPress::returnKey && ! hasTextField)
    {
        finish (true);
        return true;
    }
    return false;
}
