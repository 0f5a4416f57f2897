/*
 * Tests a bypass button in two ways: by its reaction to mouse input and by the pixels it paints.
 * The first test plays press, drag and release sequences on a button in a desktop window, with and
 * without shift, and then checks the toggle state, the callbacks and that a further plain click
 * still works. The second paints the button off screen in every skin and samples single pixels for
 * its fill, glow and outline.
 */
#include "ui/style/BypassButton.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"

#include "StyleTestSupport.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::test::MouseDriver;

struct Sequence
{
    const char* what;
    bool withShiftAction;
    bool shift;
    // In window coordinates, which equal the button's own because it sits at (0, 0).
    juce::Point<float> releaseAt; // the press is always at (20, 8)
    bool swallow;                 // the owner claims the press while it is down
    bool toggledAfter;
    int shiftActionRuns;
};

TEST (BypassButton, MouseSequences)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // The button covers 40 by 16 from the origin, so x = 70 is past its right edge and y = 30 is
    // below it. Both points still lie within the 100 by 40 window.
    const juce::Point<float> inside { 36.0f, 10.0f }, outside { 70.0f, 10.0f }, below { 20.0f, 30.0f };
    const Sequence sequences[] = {
        { "plain click toggles", false, false, inside, false, true, 0 },
        { "plain click with a shift action still toggles", true, false, inside, false, true, 0 },
        { "shift-click without a shift action toggles", false, true, inside, false, true, 0 },
        { "shift-click with a shift action runs it and does not toggle", true, true, inside, false, false, 1 },
        { "shift-click released outside does nothing", true, true, outside, false, false, 0 },
        { "shift-click released below does nothing", true, true, below, false, false, 0 },
        { "plain press released outside does not toggle", true, false, outside, false, false, 0 },
        { "swallowed release does nothing", true, false, inside, true, false, 0 },
        { "swallowed shift release does nothing", true, true, inside, true, false, 0 },
    };

    for (const auto& s : sequences)
    {
        // Each row gets its own window and button, so no state carries over between sequences. The
        // window is declared first and therefore outlives the host and the button that refer to
        // it.
        juce::Component window;
        window.setSize (100, 40);
        sorbel::test::DesktopHost host (window);
        BypassButton button;
        button.setClickingTogglesState (true);
        button.setBounds (0, 0, 40, 16);
        window.addAndMakeVisible (button);
        sorbel::test::pumpMessagesFor (100); // let the window manager place the window

        int runs = 0, clicks = 0;
        button.onClick = [&] { ++clicks; };
        if (s.withShiftAction)
            button.shiftAction = [&] { ++runs; };

        // The same modifiers go with every event of the sequence, so shift is held from the first
        // move to the release.
        const auto mods = s.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        MouseDriver mouse (window);
        const juce::Point<float> press { 20.0f, 8.0f };
        mouse.move (press, mods);
        mouse.down (press, mods);
        // Set between press and release, while the button is down. Nothing here resets it: the
        // check further down expects the flag to be false again once the release has been handled.
        if (s.swallow)
            button.swallowRelease = true;
        // Every release point in the table differs from the press, so each row drags; even the
        // plain click travels from (20, 8) to (36, 10).
        if (s.releaseAt != press)
            mouse.drag (s.releaseAt, mods);
        mouse.up (s.releaseAt, mods);
        // A toggle and onClick go together, so toggledAfter also gives the click count. A shift
        // action that runs must leave onClick uncalled.
        EXPECT_EQ (clicks, s.toggledAfter ? 1 : 0) << s.what;
        EXPECT_NE (button.getState(), juce::Button::buttonDown) << s.what << ": not left drawn pressed";

        EXPECT_EQ (button.getToggleState(), s.toggledAfter) << s.what;
        EXPECT_EQ (runs, s.shiftActionRuns) << s.what;
        EXPECT_FALSE (button.swallowRelease) << s.what;
        if (s.swallow)
        {
            // The pointer is still over the button at (36, 10), yet the state must be normal, not
            // over.
            EXPECT_EQ (button.getState(), juce::Button::buttonNormal) << s.what;
        }

        // The next plain click behaves normally whatever came before.
        mouse.click (press);
        EXPECT_EQ (button.getToggleState(), ! s.toggledAfter) << s.what << ", then a plain click";
    }
}

TEST (BypassButton, DrawsInTheSkinsColoursAndGlowsWhenLit)
{
    using namespace sorbel;
    // Neither the backdrop nor the button is given a look-and-feel, so JUCE falls back to the
    // default one; this object stays in scope for all the painting.
    sorbel::test::ScopedMasteringDefault installed;

    // Opaque black behind the button lets translucent paint be compared as plain RGB, and makes
    // any other colour outside the button count as glow.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    for (int skin = 0; skin < numThemes; ++skin)
    {
        MasteringLookAndFeel lookAndFeel;
        lookAndFeel.setTheme (skin);
        // Has to come before the expected colours are computed, since mapThemeColour is not told
        // which skin to use.
        sorbel::test::paintOnThisThreadIn (skin); // no editor: the test thread paints in the skin
        const auto mapped = [] (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); };

        struct Case { const char* what; bool toggled, forceLit, flagged; };
        const Case cases[] = {
            { "off", false, false, false }, { "on", true, false, false }, { "forced lit", false, true, false },
            { "flagged", false, false, true },
        };
        for (const auto& c : cases)
        {
            Backdrop backdrop;
            backdrop.setSize (100, 40);
            BypassButton button;
            // Covers x 30 to 69 and y 12 to 27. The samples at y = 20 therefore fall 3 pixels
            // inside the left edge (33), 3 pixels outside it (27) and on its first column (30).
            button.setBounds (30, 12, 40, 16);
            button.setToggleState (c.toggled, juce::dontSendNotification);
            button.forceLit = c.forceLit;
            button.flagged = c.flagged;
            backdrop.addAndMakeVisible (button);

            // The first paint switches a lit button to unclipped painting; its glow shows from the next.
            backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
            const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
            const auto name = themeName (skin) + " " + c.what;

            const bool lit = c.toggled || c.forceLit;
            // Unlit, the menu colour lies over black at 115 / 255, about 0.45, so a channel of 200
            // ends near 90. Lit, the fill is opaque and the backdrop has no part in it.
            const auto fill = lit ? mapped (0xffa31a13) : juce::Colours::black.overlaidWith (themeMenuColour().withAlpha ((juce::uint8) 115));
            const auto pixel = image.getPixelAt (33, 20);
            // The tolerance of 3 is for the three channel differences added together, which leaves
            // room for blending to round.
            EXPECT_LE (std::abs (pixel.getRed() - fill.getRed()) + std::abs (pixel.getGreen() - fill.getGreen())
                           + std::abs (pixel.getBlue() - fill.getBlue()), 3) << name << ": fill";

            // The glow reaches out past the button's edge.
            EXPECT_EQ (image.getPixelAt (27, 20) != juce::Colours::black, lit) << name << ": glow";

            // The outline is compared exactly, so it must cover this column fully, without
            // blending into the fill or the backdrop.
            const auto edge = image.getPixelAt (30, 20);
            if (c.flagged)
                EXPECT_EQ (edge, mapped (0xffc9c4a9)) << name << ": outline";
            else
                EXPECT_NE (edge, mapped (0xffc9c4a9)) << name << ": no outline";
        }
        // This skin's buttons are destroyed by now, so whatever they left in the shared queue is
        // dropped before the next skin or test.
        clearHaloBufferQueue();
    }
}
} // namespace
