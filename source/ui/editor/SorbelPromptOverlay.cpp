/*
 * Shows a prompt card over a dimmed background and reports one outcome through onResult. The
 * constructor breaks the message into lines, their number sets the card's height in
 * layoutPromptCard, resized places the controls from that layout, and paint draws the same lines.
 * Buttons, Return and Escape all end in finish, which lets only the first of them through and
 * posts the answer. onResult must be set before that moment, because finish copies it.
 */
#include "ui/editor/SorbelPromptOverlay.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
namespace
{
constexpr int cardWidth = 440;
constexpr int lineHeight = 15;
static_assert (cardWidth - 64 == SorbelPromptOverlay::messageWidth, "the message column is the card less its margins");

juce::Colour cardInk (juce::uint8 alpha = 255)
{
    return mapThemeColour (juce::Colour (0xfff3f3f2u)).withAlpha (alpha);
}

juce::Font messageFont()
{
    return makeMonoFont (11.5f);
}

// Whether a line stays one line in the card: JUCE wraps a line whose last glyph reaches the
// column's edge, so a line must end a little short of it.
bool fitsWidth (const juce::Font& font, const juce::String& line, float width)
{
    return font.getStringWidthFloat (line.trimEnd()) <= width - 0.01f;
}

// A dash standing alone between words ("now - files") belongs to the word before it: a line
// never starts with it.
bool isLoneDash (const juce::String& word)
{
    return word == "-" || word == juce::String::fromUTF8 ("\xe2\x80\x93") || word == juce::String::fromUTF8 ("\xe2\x80\x94");
}

// Greedy word wrap of one paragraph; a word wider than the column is cut where it reaches it.
void flowParagraph (const juce::String& text, const juce::Font& font, float width, juce::StringArray& lines)
{
    juce::StringArray words;
    for (const auto& word : juce::StringArray::fromTokens (text, " \t", {}))
    {
        if (word.isEmpty())
            continue;
        // Gluing the dash to the previous word makes "now - files" the two units "now -" and
        // "files". A dash that opens the paragraph has no word to join and stays on its own.
        if (isLoneDash (word) && ! words.isEmpty())
            words.getReference (words.size() - 1) << " " << word;
        else
            words.add (word);
    }

    juce::String line;
    for (const auto& word : words)
    {
        const auto longer = line.isEmpty() ? word : line + " " + word;
        if (fitsWidth (font, longer, width))
        {
            line = longer;
            continue;
        }
        // The line is empty when the very first word is too wide; adding it would put a blank line
        // on top.
        if (line.isNotEmpty())
            lines.add (line);
        line = word;
        // Cuts an overlong word piece by piece: if 4 of 10 equal characters fit, it adds 4 and 4
        // and keeps 2 in line, where the next word may join them. At least one character goes out
        // each time, so the loop ends even in a column narrower than a glyph.
        while (! fitsWidth (font, line, width) && line.length() > 1)
        {
            int keep = line.length() - 1;
            while (keep > 1 && ! fitsWidth (font, line.substring (0, keep), width))
                --keep;
            lines.add (line.substring (0, keep));
            line = line.substring (keep);
        }
    }
    if (line.isNotEmpty())
        lines.add (line);
}
} // namespace

// Drops control characters and the nine characters listed here, so "a/b:c" becomes "abc". The text
// is walked by whole characters, which keeps non-ASCII letters intact.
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

// Stacks text, optional field and buttons from one height budget. Two lines with a field give t =
// 30, a card of 206 and a body of 154: 76 for the text block, 32 field, 16 gap and 30 buttons use
// it up exactly. The card is 52 higher than the body, 26 above and 26 below, so a changed part
// height needs both sums changed.
PromptCardLayout layoutPromptCard (int w, int h, int lines, bool hasTextField)
{
    PromptCardLayout layout;
    const int t = lineHeight * std::max (1, lines);
    const int cardHeight = t + (hasTextField ? 176 : 128);
    layout.card = { w / 2 - cardWidth / 2, h / 2 - cardHeight / 2, cardWidth, cardHeight };

    int body = std::max (0, t + (hasTextField ? 124 : 76));
    // The 46 beyond the lines are the title's 22, the gap of 8 that paint leaves under it, and 16
    // before the next control.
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
    // The right edge, 188 from the centre, lines up with the name field's.
    layout.okButton = { w / 2 + 68, y1, 120, bh };
    layout.cancelButton = { w / 2 - 52, y1, 110, bh };
    return layout;
}

// Works paragraph by paragraph, with blank lines as separators that are kept. A paragraph keeps
// its written breaks only if each of its lines fits; one line too wide has the whole paragraph
// joined with spaces and wrapped afresh, which avoids a short leftover in its middle.
juce::StringArray layoutPromptMessage (const juce::String& message, const juce::Font& font, float width)
{
    const auto written = juce::StringArray::fromLines (message);
    juce::StringArray lines;
    for (int start = 0; start < written.size();)
    {
        if (written[start].trim().isEmpty())
        {
            lines.add (written[start]);
            ++start;
            continue;
        }
        int end = start;
        bool everyLineFits = true;
        for (; end < written.size() && written[end].trim().isNotEmpty(); ++end)
            everyLineFits = everyLineFits && fitsWidth (font, written[end], width);

        if (everyLineFits)
            for (int i = start; i < end; ++i)
                lines.add (written[i]);
        else
            flowParagraph (written.joinIntoString (" ", start, end - start), font, width, lines);
        start = end;
    }
    // An empty message still yields one line, in step with the minimum of one in layoutPromptCard.
    if (lines.isEmpty())
        lines.add ({});
    return lines;
}

//==================================================================================================
SorbelPromptOverlay::SorbelPromptOverlay (const juce::String& t, const juce::String& m, bool field, const juce::String& initialText,
                                          const juce::String& okText, const juce::String& cancelText)
    : title (t), message (m), hasTextField (field), hasCancel (cancelText.isNotEmpty()),
      okButton (okText, 0), cancelButton (cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel"), 2),
      messageLines (layoutPromptMessage (m, messageFont(), static_cast<float> (messageWidth)))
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
        // The true hands the filter to the text editor, which deletes it.
        nameField.setInputFilter (new FileNameFilter(), true);
        nameField.setSelectAllWhenFocused (true);
        nameField.setText (initialText, false);
        // A focused text editor handles Return and Escape itself, so both are wired here as well
        // as in keyPressed.
        nameField.onReturnKey = [this] { finish (true); };
        nameField.onEscapeKey = [this] { finish (false); };
        addAndMakeVisible (nameField);
    }

    okButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };
    addAndMakeVisible (okButton);
    // Without a cancel text the button exists but is never shown; Escape still cancels.
    if (hasCancel)
        addAndMakeVisible (cancelButton);

    // The overlay takes clicks on its empty area too, so they do not reach the components behind
    // it.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
}

SorbelPromptOverlay::~SorbelPromptOverlay() = default;

void SorbelPromptOverlay::finish (bool accepted)
{
    // A second ending, such as a click right after Return, can come before the posted callback has
    // run; the flag drops it.
    if (finished)
        return;
    finished = true;

    // The text is read now because the overlay may be gone when the callback runs. It is passed on
    // after a cancel too, and may be empty after an accept.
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
    const auto layout = layoutPromptCard (getWidth(), getHeight(), getLineCount(), hasTextField);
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

    // 440 less 64 is 376, the width the message was wrapped to, so the breaks also hold when
    // drawn.
    const int inner = std::max (card.getWidth() - 64, 0);
    const int titleH = std::min (22, std::max (card.getHeight() - 52, 0));
    g.setColour (cardInk());
    g.setFont (makeUiFont (16.0f, true));
    g.drawText (title, card.getX() + 32, card.getY() + 26, inner, titleH, juce::Justification::centredLeft, false);

    int rest = std::max (card.getHeight() - 52, 0) - titleH;
    const int gap = std::min (rest, 8);
    rest -= gap;
    g.setColour (cardInk (0xd1));
    g.setFont (messageFont());
    const int lines = getLineCount();
    // The lines are already broken, so the line limit equals their count and the scale of 1.0
    // forbids squeezing the text.
    g.drawFittedText (messageLines.joinIntoString ("\n"), card.getX() + 32, card.getY() + 26 + titleH + gap, inner,
                      std::min (rest, lineHeight * lines), juce::Justification::topLeft, lines, 1.0f);
}

// Keys held with a modifier are passed on. Return is left alone when there is a name field, whose
// own handler accepts the prompt.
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
} // namespace sorbel
