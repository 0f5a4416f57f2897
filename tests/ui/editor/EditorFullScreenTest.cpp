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

#include <cmath>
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

TEST (EditorFullScreen, TheWindowsBlackGoesOnlyWhereTheScaledContentLeavesPixels)
{
    // JUCE paints a parent under a scaled child even where the child is opaque: the window's own
    // black must leave out the whole pixels the content covers (it repaints them every frame), and
    // the picture must stay the black painted first with the content over it.
    struct Probe : juce::Component
    {
        Probe() { setOpaque (true); }
        void paint (juce::Graphics& g) override
        {
            if (drawing)
                g.fillAll (juce::Colour (0xff3060c0));
        }
        bool drawing = false;
    };
    const auto magenta = juce::Colours::magenta;

    for (const auto size : { juce::Point<int> { 1920, 1080 }, juce::Point<int> { 1601, 1203 }, juce::Point<int> { 2560, 1440 } })
    {
        Probe content;
        juce::Component exitButton;
        MasteringChainEditor::FullScreenWindow window (content, exitButton, {});
        window.setOpaque (true);
        window.addAndMakeVisible (content);
        window.setSize (size.x, size.y);
        const auto scaled = content.getBounds().toFloat().transformedBy (content.getTransform());
        const juce::Rectangle<int> covered (static_cast<int> (std::ceil (scaled.getX())), static_cast<int> (std::ceil (scaled.getY())),
                                            static_cast<int> (std::floor (scaled.getRight())) - static_cast<int> (std::ceil (scaled.getX())),
                                            static_cast<int> (std::floor (scaled.getBottom())) - static_cast<int> (std::ceil (scaled.getY())));
        ASSERT_FALSE (covered.isEmpty());

        const auto paintOnMagenta = [&]
        {
            juce::Image image (juce::Image::RGB, size.x, size.y, false);
            juce::Graphics g (image);
            g.fillAll (magenta);
            window.paintEntireComponent (g, true);
            return image;
        };

        // The content drawing nothing: its whole pixels keep what was there, the rest is black.
        content.drawing = false;
        const auto silent = paintOnMagenta();
        {
            const juce::Image::BitmapData pixels (silent, juce::Image::BitmapData::readOnly);
            int blackInside = 0, otherOutside = 0;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                {
                    const auto c = pixels.getPixelColour (x, y);
                    if (covered.contains (x, y))
                        blackInside += c != magenta ? 1 : 0;
                    else
                        otherOutside += c != juce::Colours::black ? 1 : 0;
                }
            EXPECT_EQ (blackInside, 0) << size.toString() << ": the window painted under the content's whole pixels";
            EXPECT_EQ (otherOutside, 0) << size.toString() << ": pixels beside the content are not black";
        }

        // The content drawing: the same picture as black everywhere with the content over it.
        content.drawing = true;
        const auto drawn = paintOnMagenta();
        juce::Image expected (juce::Image::RGB, size.x, size.y, false);
        {
            juce::Graphics g (expected);
            g.fillAll (juce::Colours::black);
            g.addTransform (content.getTransform());
            if (g.reduceClipRegion (content.getLocalBounds()))
                content.paintEntireComponent (g, true);
        }
        const juce::Image::BitmapData a (drawn, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                differing += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << size.toString();
        window.removeChildComponent (&content);
    }
}
