#include "ui/style/BypassButton.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using sorbel::test::MouseDriver;

struct Sequence
{
    const char* what;
    bool withShiftAction;
    bool shift;
    juce::Point<float> releaseAt; // the press is always at (20, 8)
    bool swallow;                 // the owner claims the press while it is down
    bool toggledAfter;
    int shiftActionRuns;
};

TEST (BypassButton, MouseSequences)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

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
        juce::Component window;
        window.setSize (100, 40);
        sorbel::test::DesktopHost host (window);
        BypassButton button;
        button.setClickingTogglesState (true);
        button.setBounds (0, 0, 40, 16);
        window.addAndMakeVisible (button);
        sorbel::test::pumpMessages (100); // let the window manager place the window

        int runs = 0, clicks = 0;
        button.onClick = [&] { ++clicks; };
        if (s.withShiftAction)
            button.shiftAction = [&] { ++runs; };

        const auto mods = s.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        MouseDriver mouse (window);
        const juce::Point<float> press { 20.0f, 8.0f };
        mouse.move (press, mods);
        mouse.down (press, mods);
        if (s.swallow)
            button.swallowRelease = true;
        if (s.releaseAt != press)
            mouse.drag (s.releaseAt, mods);
        mouse.up (s.releaseAt, mods);
        EXPECT_EQ (clicks, s.toggledAfter ? 1 : 0) << s.what;
        EXPECT_NE (button.getState(), juce::Button::buttonDown) << s.what << ": not left drawn pressed";

        EXPECT_EQ (button.getToggleState(), s.toggledAfter) << s.what;
        EXPECT_EQ (runs, s.shiftActionRuns) << s.what;
        EXPECT_FALSE (button.swallowRelease) << s.what;
        if (s.swallow)
        {
            EXPECT_EQ (button.getState(), juce::Button::buttonNormal) << s.what;
        }

        // The next plain click behaves normally whatever came before.
        mouse.click (press);
        EXPECT_EQ (button.getToggleState(), ! s.toggledAfter) << s.what << ", then a plain click";
    }
}
} // namespace
