#include "StyleTestSupport.h"
#include "support/MessagePump.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Halo.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace sorbel;
using sorbel::test::alphaAt;
using sorbel::test::inkedPixels;

namespace
{
// A parent with room around its child, so that a glow drawn outside the child shows.
struct ButtonStage : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;
    juce::Component parent;

    void SetUp() override
    {
        clearHaloBufferQueue();
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (200, 80);
    }

    void TearDown() override
    {
        clearHaloBufferQueue();
        parent.removeAllChildren();
        parent.setLookAndFeel (nullptr);
        sorbel::test::paintOnThisThreadIn (0);
    }

    void place (juce::Component& c, int width = 80, int height = 22)
    {
        parent.addAndMakeVisible (c);
        c.setBounds (60, 30, width, height);
    }

    juce::Image render() { return parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f); }

    // Plate pixel near the left edge, clear of the caption.
    juce::Colour platePixel (const juce::Image& image) { return image.getPixelAt (60 + 3, 30 + 11); }
};

bool haloOn (const juce::Component& c) { return static_cast<bool> (c.getProperties().getWithDefault ("haloOn", false)); }

TEST_F (ButtonStage, DisabledPlateIsDrawnAtFourTenthsOfItsAlpha)
{
    juce::TextButton button ("PLATE");
    place (button);

    const auto enabled = platePixel (render());
    button.setEnabled (false);
    const auto disabled = platePixel (render());

    EXPECT_NEAR (enabled.getAlpha(), 217, 2);  // 0.85
    EXPECT_NEAR (disabled.getAlpha(), 87, 2);  // 0.85 × 0.4
}

TEST_F (ButtonStage, ToggledDogEarIsNotLitAndSetsNoHalo)
{
    juce::TextButton button ("EAR");
    button.getProperties().set ("dogEar", true);
    button.setToggleState (true, juce::dontSendNotification);
    place (button);

    const auto image = render();
    EXPECT_FALSE (haloOn (button));
    EXPECT_EQ (haloBufferQueueSize(), 0);
    EXPECT_EQ (inkedPixels (image, { 60, 10, 80, 16 }), 0) << "no glow above the plate";

    // Square plate in 0xFF24272D at 0.85: the very corner pixel is filled, not rounded off.
    EXPECT_GT (image.getPixelAt (60, 30).getAlpha(), 40);
    const auto plate = platePixel (image);
    EXPECT_NEAR (plate.getAlpha(), 217, 2);
    const auto straight = juce::Colour (plate).withAlpha (1.0f);
    EXPECT_NEAR (straight.getRed(), 0x24, 2);
    EXPECT_NEAR (straight.getGreen(), 0x27, 2);
    EXPECT_NEAR (straight.getBlue(), 0x2D, 2);

    // The same button without the ear glows.
    juce::TextButton lit ("LIT");
    lit.setToggleState (true, juce::dontSendNotification);
    parent.removeAllChildren();
    place (lit);
    render(); // the first paint switches clipping off; the glow shows from the next
    const auto litImage = render();
    EXPECT_LT (litImage.getPixelAt (60, 30).getAlpha(), litImage.getPixelAt (63, 41).getAlpha()) << "rounded corner";
    EXPECT_TRUE (haloOn (lit));
    EXPECT_GT (inkedPixels (litImage, { 60, 10, 80, 16 }), 50) << "the glow reaches outside the plate";
}

// A dog-ear plate sized as the editor sizes such plates (its widest caption's width plus 12: the
// width plus 14 of the layout, less a pixel on each side) keeps its caption off the folded
// corner: every pixel of the caption ends at least a pixel left of the fold, which starts at
// width - 9.5, and 2 px clear of the plate's left edge.
TEST_F (ButtonStage, ADogEarCaptionStaysClearOfTheFoldOnAPlateSizedToItsText)
{
    for (const char* text : { "STANDARD", "-14 LUFS", "PRESSURE", "SP ADAPT", "HI SHELF" })
    {
        SCOPED_TRACE (text);
        juce::TextButton button (text);
        button.getProperties().set ("dogEar", true);
        const int w = maxTextWidth ({ text }) - 2, h = 13;
        place (button, w, h);
        const auto withCaption = render();
        button.setButtonText ({});
        const auto plateOnly = render();
        int inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = withCaption.getPixelAt (60 + x, 30 + y), b = plateOnly.getPixelAt (60 + x, 30 + y);
                if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 60)
                    continue;
                ++inked;
                EXPECT_LE (x + 1, w - 10.5) << "caption pixel " << x << ", " << y << " over the fold";
                EXPECT_GE (x, 2) << "caption pixel " << x << ", " << y << " at the plate's left edge";
            }
        EXPECT_GT (inked, 20);
        parent.removeChildComponent (&button);
    }
}

// The polarity caption's sign is a round, struck-through circle as tall as the capitals, unlike
// the slashed zero (a tall oval) that the UI font draws for the letter and the mono font for 0.
TEST_F (ButtonStage, ThePolaritySignIsARoundCircleNotASlashedZero)
{
    juce::TextButton button (juce::CharPointer_UTF8 ("\xc3\x98\xe2\x80\x89\xe2\x80\x89OFF"));
    button.getProperties().set ("cycleButton", true);
    button.getProperties().set ("monitorCycle", true);
    place (button, 80, 13);
    constexpr float scale = 4.0f;
    const auto shot = [&] { return button.createComponentSnapshot (button.getLocalBounds(), true, scale); };
    const auto withCaption = shot();
    button.setButtonText ({});
    const auto plateOnly = shot();
    const auto inkedAt = [&] (int x, int y)
    {
        const auto a = withCaption.getPixelAt (x, y), b = plateOnly.getPixelAt (x, y);
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 90;
    };
    const auto columnInked = [&] (int x)
    {
        for (int y = 0; y < withCaption.getHeight(); ++y)
            if (inkedAt (x, y))
                return true;
        return false;
    };
    // The sign: the first run of inked columns right of the side tick.
    int x0 = static_cast<int> (8 * scale);
    while (x0 < withCaption.getWidth() && ! columnInked (x0))
        ++x0;
    int x1 = x0;
    while (x1 < withCaption.getWidth() && columnInked (x1))
        ++x1;
    int top = withCaption.getHeight(), bottom = -1;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < withCaption.getHeight(); ++y)
            if (inkedAt (x, y))
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    ASSERT_LT (x0, withCaption.getWidth() / 2) << "no sign found";
    const auto width = x1 - x0, height = bottom - top + 1;
    EXPECT_GE (width, 0.9 * height) << "the sign is " << width << " wide and " << height << " tall (in 1/4 px)";
    EXPECT_LE (height, 12 * scale);
}

TEST_F (ButtonStage, TenPixelButtonDrawsNoCaption)
{
    juce::TextButton narrow ("WWW"), wide ("WWW");
    narrow.getProperties().set ("noBg", true);
    wide.getProperties().set ("noBg", true);

    place (narrow, 10, 22);
    EXPECT_EQ (inkedPixels (render(), { 60, 30, 10, 22 }), 0);

    parent.removeAllChildren();
    place (wide, 30, 22);
    EXPECT_GT (inkedPixels (render(), { 60, 30, 30, 22 }), 10);
}

TEST_F (ButtonStage, CycleCaptionStaysWhiteInEverySkinWhileDogEarCaptionIsGreyed)
{
    for (int skin = 0; skin < numThemes; ++skin)
    {
        lookAndFeel.setTheme (skin);
        sorbel::test::paintOnThisThreadIn (skin); // no editor: the test thread paints in the skin
        juce::TextButton cycle ("MMMMMM");
        cycle.getProperties().set ("cycleButton", true);
        cycle.getProperties().set ("noBg", true);
        cycle.getProperties().set ("bigCaption", true);
        place (cycle, 120, 30);
        const auto image = render();

        int brightest = 0;
        for (int y = 30; y < 60; ++y)
            for (int x = 60; x < 180; ++x)
                brightest = std::max (brightest, (int) juce::Colour (image.getPixelAt (x, y)).withAlpha (1.0f).getRed()
                                                      * (image.getPixelAt (x, y).getAlpha() > 250 ? 1 : 0));
        EXPECT_GE (brightest, 0xF0) << "skin " << skin;
        parent.removeAllChildren();

        // The dog-ear caption is the design's near white, which the near-white rule greys:
        // 0xFFBABABA, and in Mono that grey's own mapping, 0xFFA8A8A8.
        juce::TextButton ear ("MMMMMM");
        ear.getProperties().set ("dogEar", true);
        ear.getProperties().set ("noBg", true);
        ear.getProperties().set ("bigCaption", true);
        place (ear, 120, 30);
        const auto earImage = render();
        int earBrightest = 0;
        for (int y = 30; y < 60; ++y)
            for (int x = 60; x < 180; ++x)
                if (earImage.getPixelAt (x, y).getAlpha() > 250)
                    earBrightest = std::max (earBrightest, (int) earImage.getPixelAt (x, y).getRed());
        EXPECT_NEAR (earBrightest, skin == monoTheme ? 0xA8 : 0xBA, 2) << "dog-ear caption, skin " << skin;
        parent.removeAllChildren();
    }
}

TEST_F (ButtonStage, ToggleButtonGlowsInItsAccent)
{
    for (const auto& [text, accent] : { std::pair<const char*, juce::uint32> { "BYPASS", 0xFFC9C4A9 }, { "SOLO", 0xFFD05A6E } })
    {
        juce::ToggleButton toggle (text);
        toggle.setToggleState (true, juce::dontSendNotification);
        place (toggle);
        const auto plate = juce::Colour (platePixel (render()));
        EXPECT_EQ (plate.getARGB(), accent) << text;
        EXPECT_TRUE (haloOn (toggle));
        parent.removeAllChildren();
    }
}

TEST_F (ButtonStage, YellowPrintArmPlateShowsItsDotUnlessNeutral)
{
    juce::TextButton arm ("ARM");
    arm.getProperties().set ("yellowPlate", true);
    arm.getProperties().set ("printArm", true);
    arm.setToggleState (true, juce::dontSendNotification);
    place (arm);
    const auto withDot = render().getPixelAt (60 + 4, 30 + 4);

    arm.getProperties().set ("monitorNeutral", true);
    const auto withoutDot = render().getPixelAt (60 + 4, 30 + 4);

    EXPECT_GT (juce::Colour (withDot).getBrightness(), 0.4f);
    EXPECT_LT (juce::Colour (withoutDot).getBrightness(), 0.2f);
}

//==================================================================================================
TEST_F (ButtonStage, HaloTurnsOnAndOffThroughTheQueue)
{
    juce::TextButton button ("GLOW");
    place (button);
    render();
    EXPECT_TRUE (static_cast<bool> (button.getProperties()["unclipSet"]));
    EXPECT_TRUE (button.isPaintingUnclipped());
    EXPECT_EQ (haloBufferQueueSize(), 0) << "an unlit button that never glowed changes nothing";

    button.setToggleState (true, juce::dontSendNotification);
    render();
    EXPECT_TRUE (haloOn (button));
    EXPECT_EQ (haloBufferQueueSize(), 1);
    button.setBufferedToImage (true);

    flushHaloBufferQueue();
    EXPECT_EQ (haloBufferQueueSize(), 0);
    EXPECT_TRUE (hasHaloPicture (button)) << "a glowing plate is drawn from a picture that holds its glow, not a plain cached image";

    render();
    EXPECT_EQ (haloBufferQueueSize(), 0) << "an unchanged state queues nothing";

    button.setToggleState (false, juce::dontSendNotification);
    render();
    EXPECT_FALSE (haloOn (button));
    EXPECT_EQ (haloBufferQueueSize(), 1);
    flushHaloBufferQueue();
    EXPECT_TRUE (hasHaloPicture (button)) << "a plate whose glow ended is still drawn from its picture";

    // The posted parent repaints run without harm.
    sorbel::test::pumpMessages (20);
}

TEST_F (ButtonStage, DisabledLitButtonSetsTheHaloOff)
{
    juce::TextButton button ("OFF");
    button.setToggleState (true, juce::dontSendNotification);
    place (button);
    render();
    ASSERT_TRUE (haloOn (button));

    button.setEnabled (false);
    const auto image = render();
    EXPECT_FALSE (haloOn (button));
    EXPECT_EQ (inkedPixels (image, { 60, 10, 80, 16 }), 0);
    EXPECT_NEAR (platePixel (image).getAlpha(), 102, 2); // opaque glow plate × 0.4
}

TEST_F (ButtonStage, ComponentDeletedBeforeTheFlushIsSkipped)
{
    auto button = std::make_unique<juce::TextButton> ("GONE");
    button->setToggleState (true, juce::dontSendNotification);
    place (*button);
    render();
    ASSERT_EQ (haloBufferQueueSize(), 1);

    juce::TextButton survivor ("STAYS");
    survivor.setToggleState (true, juce::dontSendNotification);
    parent.addAndMakeVisible (survivor);
    survivor.setBounds (0, 0, 50, 20);
    render();
    ASSERT_EQ (haloBufferQueueSize(), 2);

    button.reset();
    flushHaloBufferQueue();
    EXPECT_EQ (haloBufferQueueSize(), 0);
    EXPECT_TRUE (hasHaloPicture (survivor)) << "the survivor is served: drawn from its picture";

    // The repaint posted for the deleted button's parent area runs after the button is gone.
    sorbel::test::pumpMessages (20);
}

// Records the areas a component is asked to repaint (JUCE hands every repaint of a component
// with a cached image to that image first).
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>>* areas;
    explicit RepaintRecorder (std::vector<juce::Rectangle<int>>& a) : areas (&a) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas->push_back (area);
        return false;
    }
    void releaseResources() override {}
};

TEST_F (ButtonStage, AGlowChangeRepaintsThe34UnitsAroundThePlateInTheParent)
{
    // Room for the whole reach inside the parent, which clips what it repaints to itself.
    juce::TextButton button ("GLOW");
    parent.setSize (300, 160);
    place (button);
    button.setBounds (100, 60, 80, 22);
    parent.setVisible (true);
    render();
    sorbel::test::pumpMessages (20);

    std::vector<juce::Rectangle<int>> areas;
    parent.setCachedComponentImage (new RepaintRecorder (areas));
    const auto expected = button.getBounds().expanded (34);

    for (const bool on : { true, false })
    {
        areas.clear();
        button.setToggleState (on, juce::dontSendNotification);
        render();
        sorbel::test::pumpMessages (20);
        EXPECT_NE (std::find (areas.begin(), areas.end(), expected), areas.end())
            << (on ? "glow on" : "glow off") << ": the parent repaints " << expected.toString() << " (the glow's reach)";
    }
    parent.setCachedComponentImage (nullptr);
}
} // namespace
