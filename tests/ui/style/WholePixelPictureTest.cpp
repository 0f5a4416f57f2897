#include "StyleTestSupport.h"

#include "ui/raster/WindowRenderer.h"
#include "ui/style/WholePixelPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// The editor's small widgets are drawn from pictures of their own. What reaches the screen must
// be what drawing the widget directly gives, at the scales a zoom gives and at places that fall
// between device pixels (where a picture drawn from the widget's whole-pixel origin and
// resampled would blur and shift it); and on whole pixels, exactly what JUCE's own buffered
// image shows.
namespace
{
using namespace sorbel;

// A widget drawn into its picture and then onto the backdrop is blended twice where it is partly
// covered (edges, glyphs), rather than once: 8-bit rounding moves such pixels by a few steps.
// A resampled or shifted copy moves hundreds of pixels by tens of steps.
constexpr int rounding = 4;
constexpr int mostPixelsOverRounding = 8;

// A background that makes any blending or placing error show: a gradient under stripes.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff203040), 0.0f, 0.0f, juce::Colour (0xffd0a060), static_cast<float> (getWidth()), 0.0f, false));
        g.fillAll();
        g.setColour (juce::Colour (0x80f0f0ff));
        for (int x = 0; x < getWidth(); x += 7)
            g.fillRect (x, 0, 2, getHeight());
    }
};

// A widget that covers all of its area.
struct OpaqueButton : juce::TextButton
{
    OpaqueButton() : juce::TextButton ("LINK") { setOpaque (true); }

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        g.fillAll (juce::Colour (0xff102030));
        juce::TextButton::paintButton (g, over, down);
    }
};

struct WidgetCase
{
    const char* what;
    std::function<std::unique_ptr<juce::Component>()> make;
};

const WidgetCase widgetCases[] = {
    { "text button", [] { return std::make_unique<juce::TextButton> ("MATCH"); } },
    { "lit toggle", []
      {
          auto toggle = std::make_unique<juce::ToggleButton> ("SOLO");
          toggle->setToggleState (true, juce::dontSendNotification);
          return std::unique_ptr<juce::Component> (std::move (toggle));
      } },
    { "label", [] { return std::make_unique<juce::Label> ("readout", "-12.5 dB"); } },
    { "opaque button", [] { return std::make_unique<OpaqueButton>(); } },
    { "slider", []
      {
          auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
          slider->setValue (3.0);
          return std::unique_ptr<juce::Component> (std::move (slider));
      } },
};

// Zoom scales as the editor sets them, and places on whole pixels at every scale and between
// pixels at all but 1.0 and 2.0.
constexpr float scales[] = { 1.0f, 1536.0f / 1320.0f, 1.2f, 1.5f, 2.0f };
constexpr int places[][4] = { { 60, 40, 90, 24 }, { 61, 43, 87, 23 }, { 7, 5, 41, 17 } };

struct WholePixelPictures : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;
    Backdrop parent;

    void SetUp() override
    {
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (330, 110); // whole pixels at every scale above
    }

    void TearDown() override
    {
        parent.removeAllChildren();
        parent.setLookAndFeel (nullptr);
    }

    juce::Image render (float scale) { return parent.createComponentSnapshot (parent.getLocalBounds(), true, scale); }

    static std::pair<int, int> differences (const juce::Image& a, const juce::Image& b)
    {
        return sorbel::test::pictureDifferences (a, b, rounding);
    }
};

TEST_F (WholePixelPictures, WidgetsLookAsDrawnDirectlyAtEveryZoomAndPlace)
{
    for (const auto& widget : widgetCases)
        for (const auto scale : scales)
            for (const auto& at : places)
            {
                const juce::String where = juce::String (widget.what) + " at scale " + juce::String (scale) + ", "
                                           + juce::String (at[0]) + "," + juce::String (at[1]) + " " + juce::String (at[2]) + "x" + juce::String (at[3]);
                auto component = widget.make();
                parent.addAndMakeVisible (*component);
                component->setBounds (at[0], at[1], at[2], at[3]);
                const auto direct = render (scale);

                giveWholePixelPicture (*component);
                ASSERT_TRUE (hasWholePixelPicture (*component));
                render (scale); // draws the picture
                const auto pictured = render (scale); // copies it
                const auto [most, over] = differences (pictured, direct);
                EXPECT_LE (over, mostPixelsOverRounding) << where << " (largest step " << most << ")";
                if (over > mostPixelsOverRounding)
                {
                    sorbel::test::writePng (pictured, "whole-pixel-picture-cached.png");
                    sorbel::test::writePng (direct, "whole-pixel-picture-direct.png");
                }
                parent.removeChildComponent (component.get());
            }
}

TEST_F (WholePixelPictures, OnWholePixelsTheyShowWhatJucesBufferedImageShows)
{
    for (const auto& widget : widgetCases)
        for (const auto scale : { 1.0f, 2.0f })
            for (const auto& at : places)
            {
                auto component = widget.make();
                parent.addAndMakeVisible (*component);
                component->setBounds (at[0], at[1], at[2], at[3]);
                component->setBufferedToImage (true);
                render (scale);
                const auto buffered = render (scale);
                component->setCachedComponentImage (nullptr);
                giveWholePixelPicture (*component);
                render (scale);
                EXPECT_EQ (differences (render (scale), buffered).first, 0) << widget.what << " at scale " << scale << ", " << at[0] << "," << at[1];
                parent.removeChildComponent (component.get());
            }
}

// Widgets whose pictures are mostly clear (a thin fader over a meter, a short text in a wide
// box), repainted through a window's region of a few rectangles that cut across them, as a
// display under them repaints: what the window shows is, pixel for pixel, what JUCE's buffered
// image of the widget gives through the same region, whether the window's renderer or JUCE's
// own draws it.
TEST_F (WholePixelPictures, MostlyClearWidgetsRepaintedInPartShowWhatJucesBufferedImageShows)
{
    const WidgetCase clearCases[] = {
        { "thin fader", []
          {
              auto fader = std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
              fader->setRange (-12.0, 12.0);
              fader->setValue (-3.0);
              return std::unique_ptr<juce::Component> (std::move (fader));
          } },
        { "short label", [] { return std::make_unique<juce::Label> ("caption", "x1.0"); } },
        { "text button", [] { return std::make_unique<juce::TextButton> ("RESET"); } },
    };
    constexpr int clearPlaces[][4] = { { 40, 4, 30, 280 }, { 150, 10, 200, 60 }, { 7, 60, 90, 24 } };
    parent.setSize (400, 300);

    // The window's pixels before the repaint: a pattern nothing draws, so any pixel left or
    // touched wrongly shows.
    const auto blankWindow = [] (int w, int h) {
        juce::Image window (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                window.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (x * 7), static_cast<juce::uint8> (y * 5), static_cast<juce::uint8> (x ^ y), static_cast<juce::uint8> (255)));
        return window;
    };
    const auto repaint = [&] (juce::Image& window, const juce::RectangleList<int>& region, float scale, bool windowRenderer) {
        std::unique_ptr<juce::LowLevelGraphicsContext> renderer;
        if (windowRenderer)
            renderer = std::make_unique<WindowRenderer> (window, juce::Point<int>(), region);
        else
            renderer = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (window, juce::Point<int>(), region);
        juce::Graphics g (*renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        parent.paintEntireComponent (g, true);
    };

    for (const auto& widget : clearCases)
        for (const auto scale : { 1.0f, 2.0f })
            for (const auto& at : clearPlaces)
                for (const bool windowRenderer : { true, false })
                {
                    const juce::String where = juce::String (widget.what) + " at scale " + juce::String (scale) + ", " + juce::String (at[0]) + ","
                                               + juce::String (at[1]) + (windowRenderer ? " (window renderer)" : " (JUCE's renderer)");
                    const int w = juce::roundToInt (static_cast<float> (parent.getWidth()) * scale);
                    const int h = juce::roundToInt (static_cast<float> (parent.getHeight()) * scale);
                    // Strips across the widget, a box over its middle and one over its corner.
                    const auto device = (juce::Rectangle<float> (static_cast<float> (at[0]), static_cast<float> (at[1]), static_cast<float> (at[2]),
                                                                 static_cast<float> (at[3]))
                                         * scale)
                                            .getSmallestIntegerContainer();
                    juce::RectangleList<int> region;
                    region.add (device.withHeight (3).translated (-5, device.getHeight() / 3).withWidth (device.getWidth() + 10));
                    region.add (device.withSizeKeepingCentre (device.getWidth() / 2, device.getHeight() / 2));
                    region.add (juce::Rectangle<int> (device.getRight() - 6, device.getBottom() - 7, 11, 13));
                    region.add (juce::Rectangle<int> (device.getX() + 2, 0, 5, h));

                    auto component = widget.make();
                    parent.addAndMakeVisible (*component);
                    component->setBounds (at[0], at[1], at[2], at[3]);
                    component->setBufferedToImage (true);
                    auto buffered = blankWindow (w, h);
                    repaint (buffered, region, scale, windowRenderer);
                    component->setCachedComponentImage (nullptr);
                    giveWholePixelPicture (*component);
                    auto pictured = blankWindow (w, h);
                    repaint (pictured, region, scale, windowRenderer); // draws the picture and puts it on
                    auto again = blankWindow (w, h);
                    repaint (again, region, scale, windowRenderer); // puts the kept picture on
                    EXPECT_EQ (differences (pictured, buffered).first, 0) << where;
                    EXPECT_EQ (differences (again, buffered).first, 0) << where;
                    parent.removeChildComponent (component.get());
                }
}

TEST_F (WholePixelPictures, APictureIsDrawnAgainWhenTheWidgetChanges)
{
    // The same label twice: one drawn from its picture, its twin (on a backdrop of its own) drawn
    // directly; each change is made to both, and the picture follows at once.
    Backdrop twinParent;
    twinParent.setLookAndFeel (&lookAndFeel);
    twinParent.setSize (parent.getWidth(), parent.getHeight());
    juce::Label label ("readout", "-12.5 dB"), twin ("readout", "-12.5 dB");
    parent.addAndMakeVisible (label);
    twinParent.addAndMakeVisible (twin);
    for (auto* l : { &label, &twin })
        l->setBounds (61, 43, 87, 23);
    giveWholePixelPicture (label);
    constexpr float scale = 1.5f;
    render (scale);

    const std::function<void (juce::Label&)> changes[] = {
        [] (juce::Label& l) { l.setText ("-3.0 dB", juce::dontSendNotification); },
        [] (juce::Label& l) { l.setColour (juce::Label::textColourId, juce::Colours::orange); },
        [] (juce::Label& l) { l.setBounds (64, 40, 90, 24); },
    };
    int step = 0;
    for (const auto& change : changes)
    {
        change (label);
        change (twin);
        const auto [most, over] = differences (render (scale), twinParent.createComponentSnapshot (twinParent.getLocalBounds(), true, scale));
        EXPECT_LE (over, mostPixelsOverRounding) << "change " << step << " (largest step " << most << ")";
        ++step;
    }
    twinParent.removeAllChildren();
    twinParent.setLookAndFeel (nullptr);
}
} // namespace
