// The prompt overlay: the card's geometry, the name filter, and how results reach their callers
// (late, once, only while the editor lives, never from another thread).

#include "ui/editor/SorbelPromptOverlay.h"

#include "ui/editor/EditorWindowFixture.h"

#include <thread>

namespace
{
using namespace sorbel::test;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// Catches what is written to JUCE's logger while it lives.
struct CaughtLog : juce::Logger
{
    CaughtLog() { juce::Logger::setCurrentLogger (this); }
    ~CaughtLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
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
        int cardHeight, fieldY, buttonY;
    };
    const Case cases[] = {
        { 1, false, 143, -1, 72 + 15 + 0 },
        { 3, false, 173, -1, 72 + 45 },
        { 1, true, 191, 72 + 15, 72 + 15 + 48 },
        { 2, true, 206, 72 + 30, 72 + 30 + 48 },
    };
    for (const auto& c : cases)
    {
        const auto layout = layoutPromptCard (1320, 832, c.lines, c.field);
        const int cardY = 416 - c.cardHeight / 2;
        EXPECT_EQ (layout.card, juce::Rectangle<int> (440, cardY, 440, c.cardHeight)) << c.lines << c.field;
        if (c.field)
        {
            EXPECT_EQ (layout.nameField, juce::Rectangle<int> (472, cardY + c.fieldY, 376, 32));
        }
        EXPECT_EQ (layout.okButton, juce::Rectangle<int> (728, cardY + c.buttonY, 120, 30));
        EXPECT_EQ (layout.cancelButton, juce::Rectangle<int> (608, cardY + c.buttonY, 110, 30));
        EXPECT_EQ (layout.okButton.getBottom() + 26, layout.card.getBottom());
    }

    // An empty message sizes the card as one line.
    SorbelPromptOverlay empty ("T", "", false, {}, "OK", {});
    EXPECT_EQ (empty.getLineCount(), 1);
    SorbelPromptOverlay three ("T", "a\nb\nc", false, {}, "OK", {});
    EXPECT_EQ (three.getLineCount(), 3);
    three.setBounds (0, 0, 1320, 832);
    EXPECT_EQ (three.getCard().getHeight(), 173);
    EXPECT_EQ (three.okButton.getHeight(), 30);
}

TEST (PromptCard, NameFieldDropsWhatNoFileNameMayHold)
{
    const struct { const char* typed; const char* kept; } cases[] = {
        { "My/Pre:set", "MyPreset" },
        { "a\\b*c?d\"e<f>g|h", "abcdefgh" },
        { "tab\there\nline\rend", "tabherelineend" },
        { "Warm Tape 02 (v2).x", "Warm Tape 02 (v2).x" },
    };
    for (const auto& c : cases)
    {
        SorbelPromptOverlay prompt ("Save Preset", "Enter a name for this preset:", true, {}, "Save", "Cancel");
        prompt.nameField.insertTextAtCaret (juce::String::fromUTF8 (c.typed));
        EXPECT_EQ (prompt.nameField.getText(), juce::String::fromUTF8 (c.kept)) << c.typed;
    }
}

TEST (PromptOverlay, ResultsArriveLateOnceAndAfterThePromptIsGone)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    int calls = 0, accepted = -1;
    juce::String text;
    bool promptGoneFirst = false;
    window->showPromptOverlay ("Save Preset", "Enter a name for this preset:", true, "   ", "Save", "Cancel",
                              [&] (int a, juce::String t)
                              {
                                  ++calls;
                                  accepted = a;
                                  text = t;
                                  promptGoneFirst = window->getCurrentPrompt() == nullptr;
                              });
    auto* prompt = window->getCurrentPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getParentComponent(), &window->getContent());
    EXPECT_EQ (prompt->getBounds(), juce::Rectangle<int> (0, 0, 1320, 832));
    EXPECT_EQ (window->getContent().getComponentAt (200, 20), prompt) << "the header's clicks land on the prompt";
    EXPECT_TRUE (pumpUntil ([&] { return prompt->nameField.hasKeyboardFocus (false); })) << "the name field takes the focus";

    prompt->okButton.onClick();
    EXPECT_EQ (calls, 0) << "no result inside the click";
    prompt->okButton.onClick();
    ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }));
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
    window.close();
    pumpMessagesFor (40);
    EXPECT_EQ (late, 0) << "the editor is gone: nothing of it may run";
}

TEST (PromptOverlay, NothingShowsFromAnotherThread)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    CaughtLog log;

    bool called = false;
    std::thread other ([&]
    {
        window->sorbelDialog ("Reset to Default", "sure?", "YES", "Cancel", [&] { called = true; });
        window->showMessageBox ("Could not load preset", "late");
    });
    other.join();
    pumpMessagesFor (40);

    EXPECT_EQ (window->getCurrentPrompt(), nullptr);
    EXPECT_FALSE (called);
    const juce::ScopedLock sl (log.lock);
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_EQ (log.lines[0], juce::String::fromUTF8 ("sorbelDialog: メッセージスレッド外のため窓を出しません: ") + "Reset to Default / sure?");
    EXPECT_TRUE (log.lines[1].endsWith ("Could not load preset / late"));
}
