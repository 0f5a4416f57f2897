#include "StyleTestSupport.h"
#include "support/MessagePump.h"

#include "ui/style/BypassButton.h"
#include "ui/style/Halo.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// Plates that throw a halo are drawn from a picture of their own. What reaches the screen must be
// what drawing the plate directly gives (the reference: the same plate with no cached image, as
// lit plates were drawn before), over a busy background, in every skin, at the scales a zoom gives
// and at positions that fall between device pixels.
namespace
{
using namespace sorbel;

// What a copy of the picture may differ by from drawing the plate directly. The plate's edges and
// glyphs are blended onto the halo inside the picture and then onto the background, rather than
// onto background and halo at once: 8-bit rounding moves pixels by a few steps (4 at most seen).
// At scales that put the plate between device pixels, the rounded corners' edge pixels are also
// covered a little differently (the same shape at another whole-pixel offset): a handful of
// corner pixels differ by up to 17 steps (seen at zoom 2.0 fitted to the display, where the
// bypass outline's corners cross the glow). Anything the picture got wrong (a missing halo, a
// shifted or resampled copy, a stale state) moves hundreds of pixels by tens of steps.
constexpr int rounding = 4;
constexpr int largestStep = 24;
constexpr int mostPixelsOverRounding = 8;

// A background that makes any blending error show: stripes of colour and transparency.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        juce::ColourGradient gradient (juce::Colour (0xff203040), 0.0f, 0.0f, juce::Colour (0xffd0a060), static_cast<float> (getWidth()), 0.0f, false);
        g.setGradientFill (gradient);
        g.fillAll();
        g.setColour (juce::Colour (0x80f0f0ff));
        for (int x = 0; x < getWidth(); x += 7)
            g.fillRect (x, 0, 2, getHeight());
    }
};

struct HaloPictures : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;
    Backdrop parent;

    void SetUp() override
    {
        clearHaloBufferQueue();
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (330, 110); // whole pixels at every scale below, so that a snapshot scales both ways alike
    }

    void TearDown() override
    {
        clearHaloBufferQueue();
        parent.removeAllChildren();
        parent.setLookAndFeel (nullptr);
        sorbel::test::paintOnThisThreadIn (0);
    }

    juce::Image render (float scale) { return parent.createComponentSnapshot (parent.getLocalBounds(), true, scale); }

    static std::pair<int, int> differences (const juce::Image& a, const juce::Image& b)
    {
        return sorbel::test::pictureDifferences (a, b, rounding);
    }

    static int largestDifference (const juce::Image& a, const juce::Image& b) { return differences (a, b).first; }
};

struct PlateCase
{
    const char* what;
    std::function<std::unique_ptr<juce::Component>()> make;
};

std::unique_ptr<juce::Component> textButton (bool lit, std::function<void (juce::TextButton&)> style = {})
{
    auto button = std::make_unique<juce::TextButton> ("LIMIT");
    button->setToggleState (lit, juce::dontSendNotification);
    if (style)
        style (*button);
    return button;
}

const PlateCase plateCases[] = {
    { "lit plate", [] { return textButton (true); } },
    { "unlit plate", [] { return textButton (false); } },
    { "lit cycle plate with ticks", [] { return textButton (true, [] (juce::TextButton& b) { b.getProperties().set ("cycleButton", true); }); } },
    { "forced lit dim caption", [] { return textButton (false, [] (juce::TextButton& b) { b.getProperties().set ("forceLit", true); b.getProperties().set ("dimCaption", true); }); } },
    { "disabled lit plate", [] { return textButton (true, [] (juce::TextButton& b) { b.setEnabled (false); }); } },
    { "lit toggle", []
      {
          auto toggle = std::make_unique<juce::ToggleButton> ("SOLO");
          toggle->setToggleState (true, juce::dontSendNotification);
          return std::unique_ptr<juce::Component> (std::move (toggle));
      } },
    { "lit bypass, flagged", []
      {
          auto bypass = std::make_unique<BypassButton>();
          bypass->setToggleState (true, juce::dontSendNotification);
          bypass->flagged = true;
          return std::unique_ptr<juce::Component> (std::move (bypass));
      } },
};

// Zoom scales as the editor sets them (its width over the design width: 1536 / 1320 is zoom 2.0
// fitted to a 1920 x 1080 display), and two placements: on whole device pixels and between them.
constexpr float scales[] = { 1.0f, 1536.0f / 1320.0f, 1.2f, 1.5f, 2.0f };
constexpr int placements[][2] = { { 60, 40 }, { 61, 43 } };


TEST_F (HaloPictures, PlatesLookAsDrawnDirectlyInEverySkinScaleAndPlacement)
{
    for (const auto& plate : plateCases)
        for (int skin = 0; skin < 6; ++skin)
            for (const auto scale : scales)
                for (const auto& at : placements)
                {
                    lookAndFeel.setTheme (skin);
                    sorbel::test::paintOnThisThreadIn (skin); // no editor: the test thread paints in the skin
                    auto component = plate.make();
                    parent.addAndMakeVisible (*component);
                    component->setBounds (at[0], at[1], 90, 24);

                    render (scale); // the first paint gives the plate its picture
                    ASSERT_TRUE (hasHaloPicture (*component)) << plate.what;
                    const auto rendersBefore = haloPictureRenders();
                    const auto cached = render (scale);
                    EXPECT_EQ (haloPictureRenders(), rendersBefore + 1) << plate.what << ": drawn once into its picture";
                    const auto again = render (scale);
                    EXPECT_EQ (haloPictureRenders(), rendersBefore + 1) << plate.what << ": an unchanged plate is copied, not drawn";
                    EXPECT_EQ (largestDifference (cached, again), 0);

                    component->setCachedComponentImage (nullptr);
                    const auto direct = render (scale);
                    const auto [most, over] = differences (cached, direct);
                    const juce::String where = juce::String (plate.what) + ", skin " + juce::String (skin) + ", scale "
                                               + juce::String (scale) + ", at " + juce::String (at[0]) + "," + juce::String (at[1]);
                    EXPECT_LE (most, largestStep) << where;
                    EXPECT_LE (over, mostPixelsOverRounding) << where;
                    if (most > largestStep || over > mostPixelsOverRounding)
                    {
                        sorbel::test::writePng (cached, "halo-picture-cached.png");
                        sorbel::test::writePng (direct, "halo-picture-direct.png");
                    }
                    parent.removeChildComponent (component.get());
                }
}

TEST_F (HaloPictures, TheHaloShowsAroundALitPlateFromThePicture)
{
    // The picture holds what the plate throws outside its bounds: a lit plate over a plain
    // backdrop changes the pixels beside it, an unlit one does not.
    auto lit = textButton (true);
    parent.addAndMakeVisible (*lit);
    lit->setBounds (60, 40, 90, 24);
    render (1.0f);
    ASSERT_TRUE (hasHaloPicture (*lit));
    const auto withHalo = render (1.0f);
    parent.removeChildComponent (lit.get());
    const auto bare = render (1.0f);
    EXPECT_GT (largestDifference (juce::Image (withHalo).getClippedImage ({ 56, 40, 4, 24 }), juce::Image (bare).getClippedImage ({ 56, 40, 4, 24 })), 8)
        << "the glow left of the plate";
}

TEST_F (HaloPictures, APictureIsDrawnAgainWhenWhatItShowsChanges)
{
    // The same plate twice: one drawn from its picture, its twin (on a backdrop of its own) drawn
    // directly; each change is made to both.
    Backdrop twinParent;
    twinParent.setLookAndFeel (&lookAndFeel);
    twinParent.setSize (parent.getWidth(), parent.getHeight());
    auto button = textButton (false), twin = textButton (false);
    parent.addAndMakeVisible (*button);
    twinParent.addAndMakeVisible (*twin);
    button->setBounds (60, 40, 90, 24);
    twin->setBounds (60, 40, 90, 24);
    render (1.0f);
    twinParent.createComponentSnapshot (twinParent.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (hasHaloPicture (*button));
    twin->setCachedComponentImage (nullptr);

    const std::pair<const char*, std::function<void (juce::TextButton&)>> changes[] = {
        { "toggled on", [] (juce::TextButton& b) { b.setToggleState (true, juce::dontSendNotification); } },
        { "a style property set without a repaint", [] (juce::TextButton& b) { b.getProperties().set ("cycleButton", true); } },
        { "another size", [] (juce::TextButton& b) { b.setSize (100, 24); } },
        { "disabled", [] (juce::TextButton& b) { b.setEnabled (false); } },
    };
    for (const auto& [what, change] : changes)
    {
        const auto before = haloPictureRenders();
        change (dynamic_cast<juce::TextButton&> (*button));
        change (dynamic_cast<juce::TextButton&> (*twin));
        const auto cached = render (1.0f);
        EXPECT_GT (haloPictureRenders(), before) << what;
        ASSERT_TRUE (hasHaloPicture (*button)) << what;
        ASSERT_FALSE (hasHaloPicture (*twin)) << what;
        EXPECT_LE (largestDifference (cached, twinParent.createComponentSnapshot (twinParent.getLocalBounds(), true, 1.0f)), rounding) << what;
    }

    // A change of skin alone: the picture follows it at the next paint.
    const auto before = haloPictureRenders();
    lookAndFeel.setTheme (3);
    sorbel::test::paintOnThisThreadIn (3); // no editor: the test thread paints in the skin
    const auto cached = render (1.0f);
    EXPECT_GT (haloPictureRenders(), before) << "another skin";
    EXPECT_LE (largestDifference (cached, twinParent.createComponentSnapshot (twinParent.getLocalBounds(), true, 1.0f)), rounding) << "another skin";

    twinParent.removeAllChildren();
    twinParent.setLookAndFeel (nullptr);
    sorbel::test::pumpMessages (20);
}

TEST_F (HaloPictures, APlateBufferedBeforeItsFirstPaintGetsItsPictureAtTheNextTick)
{
    // The editor buffers its widgets before they first paint; the picture may not replace that
    // cached image while it paints, so the tick swaps them.
    juce::TextButton button ("LATE");
    button.setBufferedToImage (true);
    parent.addAndMakeVisible (button);
    button.setBounds (60, 40, 90, 24);
    render (1.0f);
    EXPECT_FALSE (hasHaloPicture (button));
    EXPECT_EQ (haloBufferQueueSize(), 1);
    flushHaloBufferQueue();
    EXPECT_TRUE (hasHaloPicture (button));
    sorbel::test::pumpMessages (20);
}
} // namespace
