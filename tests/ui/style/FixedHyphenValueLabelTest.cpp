/*
 * Checks a label that shows two values around a hyphen, both how it is edited and how it is
 * painted. The editing tests put the label in a window on the desktop, send it two clicks and
 * inspect the text editor that opens, so they are skipped where there is no display. The painting
 * tests call paint on an image directly and look for ink in its pixels, which needs no display.
 */
#include "ui/style/FixedHyphenValueLabel.h"

#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::test::MouseDriver;

// One click position with the half, text and bounds the editor should then have.
struct Half
{
    const char* what;
    float clickX;
    bool right;
    const char* editorText;
    juce::Rectangle<int> editorBounds;
};

// A label 81 units wide: the middle is at 40 (integer division), so the left half ends at 39.
TEST (FixedHyphenValueLabel, DoubleClickEditsTheHalfItLandsIn)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Two units are left free on either side of the middle at 40: the left editor is 40 - 2 = 38
    // wide, the right one starts at 42 and takes the remaining 81 - 42 = 39. Clicks at 39 and 40
    // pin down the boundary.
    const Half halves[] = {
        { "left half", 10.0f, false, "120", { 0, 0, 38, 18 } },
        { "last pixel of the left half", 39.0f, false, "120", { 0, 0, 38, 18 } },
        { "first pixel of the right half", 40.0f, true, "4.5k", { 42, 0, 39, 18 } },
        { "right half", 75.0f, true, "4.5k", { 42, 0, 39, 18 } },
    };

    for (const auto& h : halves)
    {
        // Everything is built anew for each row, so no editor or half flag carries over. The label
        // is declared last and so is destroyed before the window that holds it.
        juce::Component window;
        window.setSize (120, 30);
        sorbel::test::DesktopHost host (window);
        FixedHyphenValueLabel label;
        label.setBounds (0, 0, 81, 18);
        // The arguments are single click, double click and whether losing focus discards the edit,
        // so two clicks are needed to open the editor.
        label.setEditable (false, true, false);
        label.setText ("120-4.5k", juce::dontSendNotification);
        window.addAndMakeVisible (label);

        MouseDriver mouse (window);
        mouse.click ({ h.clickX, 9.0f });
        mouse.click ({ h.clickX, 9.0f });

        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << h.what;
        EXPECT_EQ (label.isEditingRightHalf(), h.right) << h.what;
        EXPECT_EQ (editor->getText(), h.editorText) << h.what;
        EXPECT_EQ (editor->getBounds(), h.editorBounds) << h.what;
        EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, juce::String (h.editorText).length())) << h.what << ": all selected";
        EXPECT_EQ (editor->getJustificationType().getFlags(), juce::Justification::centred) << h.what;

        // Typing replaces the selection; the label takes the editor's text as a plain label does.
        editor->insertTextAtCaret ("250");
        // False keeps what was typed. The label's whole text becomes "250", not "250-4.5k": the
        // other half is not put back, and the half flag stays readable after closing so that the
        // edited side is still known.
        label.hideEditor (false);
        EXPECT_EQ (label.getText(), "250") << h.what;
        EXPECT_EQ (label.isEditingRightHalf(), h.right) << h.what;
    }
}

TEST (FixedHyphenValueLabel, TextWithoutExactlyOneHyphenIsEditedWhole)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // No hyphen and two hyphens both mean there is no clear pair, so the editor receives the whole
    // text.
    for (const auto* text : { "120", "1-2-3" })
    {
        juce::Component window;
        window.setSize (120, 30);
        sorbel::test::DesktopHost host (window);
        FixedHyphenValueLabel label;
        label.setBounds (0, 0, 80, 18);
        label.setEditable (false, true, false);
        label.setText (text, juce::dontSendNotification);
        window.addAndMakeVisible (label);

        MouseDriver mouse (window);
        mouse.click ({ 60.0f, 9.0f });
        mouse.click ({ 60.0f, 9.0f });
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << text;
        EXPECT_EQ (editor->getText(), text);
        // The editor still takes the bounds of the clicked half although it holds the whole text:
        // the middle of 80 is 40, so it starts at 42 and is 38 wide.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (42, 0, 38, 18)) << text;
        label.hideEditor (true);
    }
}

TEST (FixedHyphenValueLabel, DisabledOrNotEditableLabelOpensNoEditor)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // The loop variable sets double-click editing, and the label's enabled state is its opposite.
    // Each round therefore has one obstacle: first an enabled label that is not editable, then an
    // editable one that is disabled.
    for (const bool enabled : { false, true })
    {
        juce::Component window;
        window.setSize (120, 30);
        sorbel::test::DesktopHost host (window);
        FixedHyphenValueLabel label;
        label.setBounds (0, 0, 80, 18);
        label.setEditable (false, enabled, false); // the enabled case is not editable on double click
        label.setEnabled (! enabled);
        label.setText ("1-2", juce::dontSendNotification);
        window.addAndMakeVisible (label);

        MouseDriver mouse (window);
        mouse.click ({ 60.0f, 9.0f });
        mouse.click ({ 60.0f, 9.0f });
        EXPECT_EQ (label.getCurrentTextEditor(), nullptr);
    }
}

// The hyphen stays at the middle: ink of the left text ends before m - 5 and the right text
// starts after m + 5, whatever the lengths of the two texts.
TEST (FixedHyphenValueLabel, KeepsTheHyphenAtTheMiddle)
{
    for (const auto* text : { "1-8000", "8000-1", "20-80" })
    {
        FixedHyphenValueLabel label;
        label.setBounds (0, 0, 120, 20);
        label.setFont (juce::Font (14.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setText (text, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 120, 20, true);
        {
            juce::Graphics g (image);
            label.paint (g);
        }

        // Alpha of 40 or less is taken as the soft edge of a glyph, not as ink; a lower limit
        // could make the gap columns fail on antialiasing.
        auto columnHasInk = [&] (int x) {
            for (int y = 0; y < 20; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 40)
                    return true;
            return false;
        };

        const int m = 60;
        EXPECT_TRUE (columnHasInk (m) || columnHasInk (m - 1)) << text << ": the hyphen sits at the middle";
        // This loop and the next cover one column each, 55 and 64, the outermost columns of the
        // two gaps.
        for (int x = m - 5; x < m - 4; ++x)
            EXPECT_FALSE (columnHasInk (x)) << text << ": gap left of the hyphen at " << x;
        for (int x = m + 4; x < m + 5; ++x)
            EXPECT_FALSE (columnHasInk (x)) << text << ": gap right of the hyphen at " << x;

        // Both start values fail the checks below if a side has no ink: -1 is less than 52 and 200
        // is more than 67.
        int leftInk = -1, rightInk = 200;
        for (int x = 0; x < m - 4; ++x)
            if (columnHasInk (x))
                leftInk = x;
        // Runs from the right edge inwards, so the last hit is the leftmost column with ink.
        for (int x = 119; x >= m + 5; --x)
            if (columnHasInk (x))
                rightInk = x;
        EXPECT_LT (leftInk, m - 5) << text;
        // With the middle at 60, the left text must end in columns 52 to 54 and the right text
        // begin in 65 to 67. The few columns of play leave room for the blank margin of different
        // glyphs.
        EXPECT_GE (leftInk, m - 8) << text << ": the left piece is right-aligned against the gap";
        EXPECT_GE (rightInk, m + 5) << text;
        EXPECT_LE (rightInk, m + 7) << text << ": the right piece is left-aligned against the gap";
    }
}

TEST (FixedHyphenValueLabel, DisabledLabelDrawsItsTextAt42PercentOpacity)
{
    for (const bool enabled : { true, false })
    {
        juce::Component parent;
        FixedHyphenValueLabel label;
        label.setBounds (0, 0, 120, 20);
        parent.addAndMakeVisible (label);
        parent.setEnabled (enabled); // an ancestor's state counts
        label.setFont (juce::Font (16.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setText ("88-88", juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 120, 20, true);
        {
            juce::Graphics g (image);
            label.paint (g);
        }
        // Bold digits hold fully covered pixels, so the highest alpha equals the opacity of the
        // text. For the disabled label that is 0.42 * 255 = 107.1, and the tolerance admits 106 to
        // 108.
        int maxAlpha = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x)
                maxAlpha = juce::jmax (maxAlpha, static_cast<int> (image.getPixelAt (x, y).getAlpha()));

        if (enabled)
            EXPECT_EQ (maxAlpha, 255);
        else
            EXPECT_NEAR (maxAlpha, 0.42 * 255, 1.5);
    }
}
} // namespace
