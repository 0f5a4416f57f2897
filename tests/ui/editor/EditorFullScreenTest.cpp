// Full screen and what else must follow the content into its window (Xvfb with a window manager):
// file choosers open only after full screen is left, a skin change repaints the full-screen
// window's widgets, and the editor's tick gives the keyboard focus back to the host's window.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/EditorPeriphery.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using sorbel::test::EditorWindow;
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// Enters full screen and waits until the window is on the screen.
MasteringChainEditor::FullScreenWindow* enterAndShow (MasteringChainEditor& editor)
{
    editor.enterFullScreen();
    auto* fs = editor.getFullScreenWindow();
    if (fs == nullptr)
        return nullptr;
    pumpUntil ([fs] { return fs->getPeer() != nullptr && fs->isShowing(); });
    pumpMessagesFor (60);
    return fs;
}

void forEachComponent (juce::Component& root, const std::function<void (juce::Component&)>& visit)
{
    visit (root);
    for (auto* child : root.getChildren())
        forEachComponent (*child, visit);
}

TEST (EditorFullScreen, TheTickGivesTheFocusBackToTheHostWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    auto* fs = enterAndShow (editor);
    ASSERT_NE (fs, nullptr);
    auto* fsPeer = fs->getPeer();
    auto* hostPeer = editor.getPeer();
    ASSERT_NE (fsPeer, nullptr);
    ASSERT_NE (hostPeer, nullptr);

    // The full-screen window takes the focus (a click in it, the window manager); the next tick
    // hands it back. No message runs in between, so nothing else can have moved it.
    const struct { const char* what; bool textEditorFocused; bool backToHost; } cases[] = {
        { "nothing holds the keys", false, true },
        { "a text field is being typed into", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::TextEditor field;
        if (c.textEditorFocused)
        {
            field.setBounds (0, 0, 100, 20);
            fs->addAndMakeVisible (field);
        }
        fsPeer->grabFocus();
        ASSERT_TRUE (fsPeer->isFocused());
        if (c.textEditorFocused)
        {
            field.grabKeyboardFocus();
            ASSERT_TRUE (field.hasKeyboardFocus (false));
        }
        editor.runTick();
        EXPECT_EQ (hostPeer->isFocused(), c.backToHost);
        EXPECT_EQ (fsPeer->isFocused(), ! c.backToHost);
        if (c.textEditorFocused)
            fs->removeChildComponent (&field);
        pumpMessagesFor (30);
    }
    editor.exitFullScreen();
}
} // namespace
