// The prompt overlay: the card's geometry, the name filter, and how results reach their callers
// (late, once, only while the editor lives, never from another thread).

#include "ui/editor/SorbelPromptOverlay.h"

#include "ui/editor/EditorWindowFixture.h"
#include "ui/editor/PaintedText.h"
#include "ui/style/Fonts.h"
#include "ui/style/StyleTestSupport.h"

#include <thread>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

// GTEST_SKIP returns from the function it stands in, so this is a macro for use in the test body;
// inside a helper function it would leave the helper and the test would run on.
#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// Catches what is written to JUCE's logger while it lives.
struct CaughtLog : juce::Logger
{
    // setCurrentLogger takes no ownership, so the object registers itself here and must take
    // itself out again before it dies. The destructor sets no logger at all; it does not put back
    // an earlier one.
    CaughtLog() { juce::Logger::setCurrentLogger (this); }
    ~CaughtLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        // JUCE calls logMessage on whichever thread writes the log, and the thread test below logs
        // from a second one, so lines is written and read under the lock.
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }
    juce::CriticalSection lock;
    juce::StringArray lines;
};
} // namespace

TEST (PromptCard, SizesAndPlacesFollowTheMessageLines)
{
    // The card rules, written out: a 440-wide card centred in the overlay, 15 units per message
    // line, T + 176 high with a name field (text block T + 46, gap 26, field 32, gap 16, buttons
    // 30, 26 below) and T + 128 without; OK at centre + 68, Cancel at centre - 52.
    struct Case
    {
        int lines;
        bool field;
        // fieldY and buttonY count from the card's top edge. The -1 in rows without a name field
        // is never compared.
        int cardHeight, fieldY, buttonY;
    };
    // Worked for two lines with a field: T = 30, so the field starts at 46 + 26 + 30 = 102, the
    // buttons 32 + 16 = 48 lower at 150, and the card ends 30 + 26 below that, at 206.
    const Case cases[] = {
        { 1, false, 143, -1, 72 + 15 + 0 },
        { 3, false, 173, -1, 72 + 45 },
        { 1, true, 191, 72 + 15, 72 + 15 + 48 },
        { 2, true, 206, 72 + 30, 72 + 30 + 48 },
    };
    for (const auto& c : cases)
    {
        const auto layout = layoutPromptCard (1320, 832, c.lines, c.field);
        // Half the overlay's 832 is 416. The division drops the half of an odd height: 143 gives
        // 416 - 71 = 345, so an odd card reaches one unit further below the middle than above it.
        const int cardY = 416 - c.cardHeight / 2;
        EXPECT_EQ (layout.card, juce::Rectangle<int> (440, cardY, 440, c.cardHeight)) << c.lines << c.field;
        if (c.field)
        {
            // The field is inset 32 on both sides: 440 + 32 = 472, and 440 - 64 = 376 wide. Its
            // right edge, 848, is also the OK button's (728 + 120).
            EXPECT_EQ (layout.nameField, juce::Rectangle<int> (472, cardY + c.fieldY, 376, 32));
        }
        EXPECT_EQ (layout.okButton, juce::Rectangle<int> (728, cardY + c.buttonY, 120, 30));
        EXPECT_EQ (layout.cancelButton, juce::Rectangle<int> (608, cardY + c.buttonY, 110, 30));
        EXPECT_EQ (layout.okButton.getBottom() + 26, layout.card.getBottom());
    }

    // An empty message sizes the card as one line.
    SorbelPromptOverlay empty ("T", "", false, {}, "OK", {});
    // The line count is ready from construction, before the overlay has any bounds; the card and
    // buttons are read only after setBounds.
    EXPECT_EQ (empty.getLineCount(), 1);
    SorbelPromptOverlay three ("T", "a\nb\nc", false, {}, "OK", {});
    EXPECT_EQ (three.getLineCount(), 3);
    three.setBounds (0, 0, 1320, 832);
    EXPECT_EQ (three.getCard().getHeight(), 173);
    EXPECT_EQ (three.okButton.getHeight(), 30);
}

namespace
{
// Paints a prompt's card and reads its message back from the glyphs: the words must come in the
// order written, every written paragraph must stay a paragraph, no line may leave the message's
// column or reach the buttons, and no line but a paragraph's last may be a fragment (less than
// half the column wide and stopping mid-sentence), as a line is when the card wraps where its
// writer had not broken it and then breaks where the writer had.
void expectReadsAsWritten (SorbelPromptOverlay& prompt)
{
    SCOPED_TRACE (prompt.title);
    // The overlay sits at the origin with the same size as the image, so glyph positions, the card
    // and the button bounds share one coordinate system. The bounds must be set before getCard is
    // asked.
    prompt.setBounds (0, 0, 1320, 832);
    const auto card = prompt.getCard();
    juce::Image image (juce::Image::ARGB, 1320, 832, true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        // paint draws the overlay itself and not its child components, so button captions and the
        // name field's text do not get among the recorded glyphs.
        prompt.paint (g);
    }
    // For a person to look at (ui-gallery beside the test binary).
    sorbel::test::writePng (image.getClippedImage (card), "prompt-" + juce::File::createLegalFileName (prompt.title) + ".png");
    // The title sits on its own line at the top of the card; the message starts below it.
    std::vector<PaintedGlyph> glyphs;
    // Everything with a baseline in the card's top 48 units counts as title and is left out. If
    // the title moves lower or the message higher, this limit must move too, or the word
    // comparison below fails.
    for (const auto& glyph : recorder.glyphs)
        if (glyph.baseline > static_cast<float> (card.getY() + 26 + 22))
            glyphs.push_back (glyph);
    identifyCharacters (glyphs, prompt.message);
    const auto lines = gatherLines (glyphs);
    // The assertion leaves this helper, not the calling test, and guards the front() and back()
    // calls further down.
    ASSERT_FALSE (lines.empty());

    juce::StringArray painted;
    for (const auto& line : lines)
        painted.add (line.text());
    // Joining with a space makes the comparison blind to where lines break; it checks words and
    // their order alone. The failure text joins with a bar to show the breaks.
    EXPECT_EQ (wordsOf (painted.joinIntoString (" ")), wordsOf (prompt.message)) << painted.joinIntoString ("|");

    const float column = static_cast<float> (SorbelPromptOverlay::messageWidth);
    const float left = static_cast<float> (card.getX() + 32);
    const float step = lines.front().glyphs.front().font.getHeight(); // one line down
    int paragraphs = 1;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        EXPECT_GE (line.left, left - 0.5f) << line.text();
        EXPECT_LE (line.right, left + column + 0.5f) << line.text();
        // A blank line between two painted lines about doubles the baseline distance, so a gap
        // over one and a half steps marks a paragraph's end. The test for the last index comes
        // first and keeps lines[i + 1] in range.
        const bool lastOfParagraph = i + 1 == lines.size() || lines[i + 1].baseline - line.baseline > 1.5f * step;
        // A short line that ends a sentence is the writer's; one that stops mid-sentence is a
        // fragment.
        const bool endsSentence = line.text().trimEnd().getLastCharacter() == '.' || line.text().trimEnd().getLastCharacter() == '?';
        if (! lastOfParagraph && ! endsSentence)
        {
            EXPECT_GE (line.right - line.left, 0.5f * column) << "a fragment of a line: \"" << line.text() << "\" in "
                                                              << painted.joinIntoString ("|");
        }
        // The count starts at one and grows at each gap between paragraphs; the final line ends a
        // paragraph but opens no new one.
        if (lastOfParagraph && i + 1 < lines.size())
            ++paragraphs;
    }
    int written = 0;
    bool inParagraph = false;
    for (const auto& line : juce::StringArray::fromLines (prompt.message))
    {
        // Counts runs of non-blank lines: "a\nb\n\nc" is two paragraphs, while a single line
        // break, as in the reset question, stays within one.
        if (line.trim().isNotEmpty() && ! inParagraph)
            ++written;
        inParagraph = line.trim().isNotEmpty();
    }
    EXPECT_EQ (paragraphs, written) << painted.joinIntoString ("|");

    const auto& last = lines.back();
    EXPECT_LE (last.baseline + last.glyphs.front().font.getDescent(), static_cast<float> (prompt.okButton.getY()))
        << "the message runs into the buttons";
}
} // namespace

// Every message and question the editor puts on a card, with typical and long names.
TEST (PromptCard, EveryMessageReadsAsWrittenWithNoFragmentLine)
{
    const juce::String longName = "Late Night Radio Master With Extra Air (v3)";
    struct Case
    {
        const char* title;
        juce::String message;
        bool field;
    };
    // The load failure text comes from PresetBar and follows its wording. The other messages are
    // literals, so a change of wording in the editor has to be repeated here to stay covered.
    const Case cases[] = {
        { "Save Preset", "Enter a name for this preset:", true },
        { "Save Snap Group", "Name for this A/B/C/D group:", true },
        { "Replace preset?", "A preset called \"Warm Tape 02\" already exists.\nReplacing it cannot be undone.", false },
        { "Replace preset?", "A preset called \"" + longName + "\" already exists.\nReplacing it cannot be undone.", false },
        { "Could not save preset", "The file could not be written. Check that the\nPresets folder exists and is not read-only.", false },
        { "Reset to Default", "This will reset ALL parameters.\nAre you sure?", false },
        { "Delete preset?", "\"Warm Tape 02\" will be deleted from disk.\nThis cannot be undone.", false },
        { "Delete preset?", "\"" + longName + "\" will be deleted from disk.\nThis cannot be undone.", false },
        { "Could not load preset", PresetBar::fileLoadFailureMessage(), false },
        { "Replace Snap Group?", "A group called \"" + longName + "\" already exists.\nReplacing it cannot be undone.", false },
        { "Could not save Snap Group", "The file could not be written. Check that the\nSnap Groups folder exists and is not read-only.", false },
        { "Delete Snap Group?", "\"" + longName + "\" will be deleted from disk.\nThis cannot be undone.", false },
        { "Could not load Snap Group", PresetBar::fileLoadFailureMessage(), false },
    };
    for (const auto& c : cases)
    {
        SorbelPromptOverlay prompt (c.title, c.message, c.field, {}, "OK", c.field ? "Cancel" : "");
        expectReadsAsWritten (prompt);
    }
}

// The card grows with the lines it paints, so a message that flows again still fits above the
// buttons; lines that fit as written keep their breaks, and so their card.
TEST (PromptCard, LinesThatFitAsWrittenKeepTheirBreaks)
{
    const auto font = sorbel::makeMonoFont (11.5f);
    const float column = static_cast<float> (SorbelPromptOverlay::messageWidth);
    EXPECT_EQ (layoutPromptMessage ("This will reset ALL parameters.\nAre you sure?", font, column),
               juce::StringArray ("This will reset ALL parameters.", "Are you sure?"));
    // An empty message yields one empty line, not an empty array, which is what gives the card its
    // one-line height.
    EXPECT_EQ (layoutPromptMessage ("", font, column), juce::StringArray (""));
    const auto flowed = layoutPromptMessage (PresetBar::fileLoadFailureMessage(), font, column);
    // The rest of the test needs a message that really wraps. Should its wording be shortened
    // until it fits as written, this line fails and another long text is needed.
    EXPECT_GT (flowed.size(), juce::StringArray::fromLines (PresetBar::fileLoadFailureMessage()).size());
    SorbelPromptOverlay prompt ("Could not load preset", PresetBar::fileLoadFailureMessage(), false, {}, "OK", {});
    EXPECT_EQ (prompt.getLineCount(), flowed.size());
    prompt.setBounds (0, 0, 1320, 832);
    EXPECT_EQ (prompt.getCard().getHeight(), 15 * flowed.size() + 128);
    for (const auto& line : flowed)
        EXPECT_FALSE (line.startsWith ("-")) << "a lone dash stays with the word before it";
}

TEST (PromptCard, NameFieldDropsWhatNoFileNameMayHold)
{
    // Path separators, wildcards, quotes, angle brackets, bars, colons and control characters
    // vanish without a substitute, so the words around a tab or line break join up. Dots, spaces
    // and brackets stay.
    const struct { const char* typed; const char* kept; } cases[] = {
        { "My/Pre:set", "MyPreset" },
        { "a\\b*c?d\"e<f>g|h", "abcdefgh" },
        { "tab\there\nline\rend", "tabherelineend" },
        { "Warm Tape 02 (v2).x", "Warm Tape 02 (v2).x" },
    };
    for (const auto& c : cases)
    {
        SorbelPromptOverlay prompt ("Save Preset", "Enter a name for this preset:", true, {}, "Save", "Cancel");
        // insertTextAtCaret passes the text through the field's input filter, as typing does;
        // setText would not. Each case has a new prompt, so nothing kept from one row reaches the
        // next.
        prompt.nameField.insertTextAtCaret (juce::String::fromUTF8 (c.typed));
        EXPECT_EQ (prompt.nameField.getText(), juce::String::fromUTF8 (c.kept)) << c.typed;
    }
}

TEST (PromptOverlay, ResultsArriveLateOnceAndAfterThePromptIsGone)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // accepted starts at -1 because 0 is a real answer, Cancel; 1 is OK.
    int calls = 0, accepted = -1;
    juce::String text;
    bool promptGoneFirst = false;
    window->showPromptOverlay ("Save Preset", "Enter a name for this preset:", true, "   ", "Save", "Cancel",
                              [&] (int a, juce::String t)
                              {
                                  ++calls;
                                  accepted = a;
                                  text = t;
                                  // Read inside the callback, this records whether the overlay had
                                  // already left the editor when its result arrived, so that a
                                  // caller may open another prompt from there.
                                  promptGoneFirst = window->getCurrentPrompt() == nullptr;
                              });
    auto* prompt = window->getCurrentPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getParentComponent(), &window->getContent());
    EXPECT_EQ (prompt->getBounds(), juce::Rectangle<int> (0, 0, 1320, 832));
    EXPECT_EQ (window->getContent().getComponentAt (200, 20), prompt) << "the header's clicks land on the prompt";
    // Focus may arrive some messages after the prompt is shown, so the test pumps until it does
    // instead of checking at once.
    EXPECT_TRUE (pumpUntil ([&] { return prompt->nameField.hasKeyboardFocus (false); })) << "the name field takes the focus";

    // Calling onClick directly runs the handler with no message loop in between, so a zero count
    // afterwards proves that the result is posted and not delivered inside the click.
    prompt->okButton.onClick();
    EXPECT_EQ (calls, 0) << "no result inside the click";
    // No messages are pumped between the clicks. The overlay must survive its own click handler,
    // since the same pointer is used again here; after the pump below it is not touched.
    prompt->okButton.onClick();
    ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }));
    // The wait above ends at the first result; this extra time lets a second one show itself.
    pumpMessagesFor (30);
    EXPECT_EQ (calls, 1) << "two quick clicks give one result";
    EXPECT_EQ (accepted, 1);
    EXPECT_EQ (text, "") << "a name of spaces is empty";
    EXPECT_TRUE (promptGoneFirst);
}

TEST (PromptOverlay, KeysAnswerAsTheCardSays)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    struct Case
    {
        bool field;
        juce::KeyPress key;
        int expected; // -1: no result
    };
    const Case cases[] = {
        { false, juce::KeyPress (juce::KeyPress::returnKey), 1 },
        { false, juce::KeyPress (juce::KeyPress::escapeKey), 0 },
        { false, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), -1 },
        { true, juce::KeyPress (juce::KeyPress::returnKey), 1 },
        { true, juce::KeyPress (juce::KeyPress::escapeKey), 0 },
    };
    for (const auto& c : cases)
    {
        int result = -1;
        window->showPromptOverlay ("T", "M", c.field, "name", "OK", "Cancel", [&] (int a, juce::String) { result = a; });
        auto* prompt = window->getCurrentPrompt();
        ASSERT_NE (prompt, nullptr);
        // With a name field the keys go to the field, which holds the focus; without one the
        // overlay takes them itself. Both routes must give the same answers.
        if (c.field)
            prompt->nameField.keyPressed (c.key);
        else
            prompt->keyPressed (c.key);
        pumpMessagesFor (40);
        EXPECT_EQ (result, c.expected) << c.field << " " << c.key.getTextDescription();
    }
}

TEST (PromptOverlay, BoxesShowTheirButtonsAndCancelCallsNothing)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    window->showMessageBox ("Could not save preset", "line one\nline two");
    auto* message = window->getCurrentPrompt();
    ASSERT_NE (message, nullptr);
    EXPECT_FALSE (message->hasTextField);
    EXPECT_TRUE (message->okButton.isVisible());
    EXPECT_EQ (message->okButton.getButtonText(), "OK");
    EXPECT_FALSE (message->cancelButton.isVisible());
    window.answer (true);
    EXPECT_EQ (window->getCurrentPrompt(), nullptr);

    // One counter runs through three prompts: the Cancel button and the escape key must leave it
    // at zero, and the final OK must raise it to one, which shows that the callback was connected
    // all along.
    int confirmed = 0;
    window->showConfirmBox ("Delete preset?", "\"X\" will be deleted from disk.\nThis cannot be undone.", [&] { ++confirmed; }, "Delete");
    auto* confirm = window->getCurrentPrompt();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->okButton.getButtonText(), "Delete");
    EXPECT_EQ (confirm->cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (confirm->cancelButton.isVisible());
    window.answer (false);
    window->showConfirmBox ("Delete preset?", "x", [&] { ++confirmed; }, "Delete");
    window->getCurrentPrompt()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessagesFor (40);
    EXPECT_EQ (confirmed, 0);
    window->showConfirmBox ("Delete preset?", "x", [&] { ++confirmed; }, "Delete");
    window.answer (true);
    EXPECT_EQ (confirmed, 1);
}

TEST (PromptOverlay, ANewerPromptOrAClosedEditorSilencesTheOldOne)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    int first = 0, second = 0;
    window->showPromptOverlay ("First", "m", false, {}, "OK", "Cancel", [&] (int, juce::String) { ++first; });
    // Nothing may be pumped between this click and the next prompt. The first result is then still
    // pending when its prompt is replaced, and its late arrival must neither call back nor take
    // down the second prompt.
    window->getCurrentPrompt()->okButton.onClick(); // the result is on its way ...
    window->showPromptOverlay ("Second", "m", false, {}, "OK", "Cancel", [&] (int, juce::String) { ++second; });
    pumpMessagesFor (40);
    ASSERT_NE (window->getCurrentPrompt(), nullptr) << "... but the newer prompt stays";
    EXPECT_EQ (window->getCurrentPrompt()->title, "Second");
    EXPECT_EQ (first, 0) << "a replaced prompt never answers";
    window.answer (true);
    EXPECT_EQ (second, 1);

    int late = 0;
    window->showPromptOverlay ("Third", "m", false, {}, "OK", "Cancel", [&] (int, juce::String) { ++late; });
    window->getCurrentPrompt()->okButton.onClick();
    // Closing with a result still queued is the point here, so no messages run between the click
    // and the close. The counter belongs to the test and can still be read afterwards.
    window.close();
    pumpMessagesFor (40);
    EXPECT_EQ (late, 0) << "the editor is gone: nothing of it may run";
}

TEST (PromptOverlay, NothingShowsFromAnotherThread)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    // Declared after the window, so lines logged while the editor opens are not caught, and the
    // logger is removed before the window is destroyed.
    CaughtLog log;

    bool called = false;
    std::thread other ([&]
    {
        window->sorbelDialog ("Reset to Default", "sure?", "YES", "Cancel", [&] { called = true; });
        window->showMessageBox ("Could not load preset", "late");
    });
    // The message thread blocks here until both calls return, so neither may wait for the message
    // thread, or the two would deadlock. The pumping that follows gives anything they posted its
    // chance to appear.
    other.join();
    pumpMessagesFor (40);

    EXPECT_EQ (window->getCurrentPrompt(), nullptr);
    EXPECT_FALSE (called);
    const juce::ScopedLock sl (log.lock);
    // Each refused call leaves exactly one line. The assertion stops the test before the indexing
    // below if one is absent.
    ASSERT_EQ (log.lines.size(), 2);
    // The text is not ASCII, hence fromUTF8. The line names the refused call, then gives title and
    // message parted by a slash; for the second line just that ending is checked.
    EXPECT_EQ (log.lines[0], juce::String::fromUTF8 ("sorbelDialog: メッセージスレッド外のため窓を出しません: ") + "Reset to Default / sure?");
    EXPECT_TRUE (log.lines[1].endsWith ("Could not load preset / late"));
}
