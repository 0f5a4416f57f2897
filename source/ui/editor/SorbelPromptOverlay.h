#pragma once

#include "ui/editor/DlgButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Drops every character a file name cannot hold on some system SORBEL runs on (\ / : * ? " < > |)
// and every control character, from typed and pasted text alike. No length limit.
namespace sorbel
{
class FileNameFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;
};

// Where the card of a prompt and its parts lie, in overlay units, for a message of `lines` lines.
struct PromptCardLayout
{
    juce::Rectangle<int> card, nameField, okButton, cancelButton;
};
PromptCardLayout layoutPromptCard (int width, int height, int lines, bool hasTextField);

// The lines a message is painted in, `width` pixels wide in `font`. Paragraphs are parted by empty
// lines. Within a paragraph the writer's line breaks stand while every line fits; a paragraph
// with a line too wide was broken for a wider card, and flows again as one text, since breaking
// it both where the card wraps and where the writer broke it leaves stray fragments of a line.
juce::StringArray layoutPromptMessage (const juce::String& message, const juce::Font& font, float width);

// The editor's one way of asking or telling the user something: a dimmed layer over the whole
// editor content with a centred card (title, message, optional name field, one or two buttons).
// It swallows the content's clicks while the host stays usable. The result reaches onResult on a
// later turn of the message loop, once; deleting the prompt first means no result at all.
// Message thread.
class SorbelPromptOverlay : public juce::Component
{
public:
    using ResultCallback = std::function<void (int accepted, juce::String text)>;

    SorbelPromptOverlay (const juce::String& title, const juce::String& message, bool hasTextField,
                         const juce::String& initialText, const juce::String& okText, const juce::String& cancelText);
    ~SorbelPromptOverlay() override;

    // The width of the message's column, in overlay units.
    static constexpr int messageWidth = 376;

    // Ends the prompt: the first call posts the result (the trimmed name with a field, else empty);
    // later calls do nothing.
    void finish (bool accepted);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    const juce::String title, message;
    const bool hasTextField, hasCancel;
    // The lines the message is painted in (at least one).
    int getLineCount() const noexcept { return messageLines.size(); }
    juce::Rectangle<int> getCard() const noexcept { return card; }

    juce::TextEditor nameField;
    DlgButton okButton, cancelButton;
    ResultCallback onResult;

private:
    bool finished = false;
    juce::StringArray messageLines;
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorbelPromptOverlay)
};
} // namespace sorbel
