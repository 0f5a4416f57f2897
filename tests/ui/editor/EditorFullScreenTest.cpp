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

using namespace sorbel;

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

TEST (EditorFullScreen, EveryFileChooserOpensOnlyAfterFullScreenIsLeft)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;

    struct Launch
    {
        juce::String title;
        bool fullScreenAtLaunch, windowAtLaunch;
    };
    std::vector<Launch> launches;
    editor.setFileChooserLauncher ([&] (const juce::String& title, const juce::File&, const juce::String&, std::function<void (const juce::File&)>)
                                   { launches.push_back ({ title, editor.isFullScreenShown(), editor.getFullScreenWindow() != nullptr }); });

    const struct { const char* item; const char* title; } cases[] = {
        { "Open Preset File...", "Open Preset File" },
        { "Open Group File...", "Open Group File" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        ASSERT_NE (enterAndShow (editor), nullptr);
        ASSERT_TRUE (editor.isFullScreenShown());
        launches.clear();
        window.choose (c.item);
        ASSERT_EQ (launches.size(), 1u);
        EXPECT_EQ (launches[0].title, c.title);
        EXPECT_FALSE (launches[0].fullScreenAtLaunch) << "the chooser would open behind the always-on-top window";
        EXPECT_FALSE (launches[0].windowAtLaunch);
        EXPECT_EQ (editor.getContent().getParentComponent(), &editor);
        pumpMessagesFor (20);
    }
}

TEST (EditorFullScreen, ASkinChangeRepaintsTheBufferedWidgetsOfTheFullScreenWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.getStoredUiSettings().uiThemeId.store (0);
    EditorWindow window (processor);
    auto& editor = *window.editor;
    auto* fs = enterAndShow (editor);
    ASSERT_NE (fs, nullptr);

    // The widgets that repaint from a picture of their own, where the full-screen window shows them
    // (the content's cached image keeps no picture: it only sets the skin its paints run in).
    juce::RectangleList<int> buffered;
    forEachComponent (editor.getContent(), [&] (juce::Component& c)
    {
        if (c.getCachedComponentImage() != nullptr && c.isShowing() && &c != &editor.getContent())
            buffered.addWithoutMerging (fs->getLocalArea (&c, c.getLocalBounds()).getIntersection (fs->getLocalBounds()));
    });
    ASSERT_GT (buffered.getNumRectangles(), 20);

    const auto shot = [fs] { return fs->createComponentSnapshot (fs->getLocalBounds(), true, 1.0f); };
    const auto differing = [&buffered] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (const auto& r : buffered)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    const auto before = shot();
    editor.getHeader().getSkinCombo().setSelectedId (2, juce::sendNotificationSync); // Mono
    ASSERT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 1);
    pumpMessagesFor (60);
    const auto after = shot();

    // The reference: every widget's picture thrown away, so each draws afresh in the new skin.
    forEachComponent (*fs, [] (juce::Component& c) { c.repaint(); });
    const auto fresh = shot();
    sorbel::test::writePng (after, "fullscreen-after-skin-change.png");
    sorbel::test::writePng (fresh, "fullscreen-fresh-in-new-skin.png");

    ASSERT_GT (differing (before, fresh), 5000) << "the new skin changes how these widgets look";
    EXPECT_EQ (differing (after, fresh), 0) << "widgets still show the old skin";
    editor.exitFullScreen();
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
