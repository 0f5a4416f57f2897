#include "ui/style/BipolarKnob.h"
#include "ui/style/MonoFadeKnob.h"
#include "ui/style/RouteButton.h"
#include "ui/style/StereoLinkKnob.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/WideAmountKnob.h"

#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
using sorbel::mapThemeColour;

constexpr float sweep = 2.3561945f; // the knobs' half sweep, 135 degrees
const juce::Colour background (0xff101114);

// The knob drawn four times larger than its size, over an opaque background, so that 1.9-unit
// strokes are several pixels wide and probes sit well inside them.
constexpr float zoom = 4.0f;

juce::Image renderKnob (juce::Slider& knob, float scale = zoom)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) knob.getWidth() * scale),
                       juce::roundToInt ((float) knob.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    knob.paintEntireComponent (g, false);
    return image;
}

// The pixel on the knob's circle at an angle (0 at twelve o'clock, clockwise), worked out from the
// face's size: centre in the middle of the area above the text box, radius half the smaller side
// less 2.5.
juce::Colour probe (const juce::Image& image, const juce::Slider& knob, float angle, float faceHeight)
{
    const auto cx = (float) knob.getWidth() / 2.0f, cy = faceHeight / 2.0f;
    const auto r = std::min ((float) knob.getWidth(), faceHeight) / 2.0f - 2.5f;
    return image.getPixelAt (juce::roundToInt ((cx + r * std::sin (angle)) * zoom - 0.5f),
                             juce::roundToInt ((cy - r * std::cos (angle)) * zoom - 0.5f));
}

float distance (juce::Colour a, juce::Colour b)
{
    const auto d = [] (juce::uint8 x, juce::uint8 y) { return (float) x - (float) y; };
    return std::sqrt (d (a.getRed(), b.getRed()) * d (a.getRed(), b.getRed()) + d (a.getGreen(), b.getGreen()) * d (a.getGreen(), b.getGreen())
                      + d (a.getBlue(), b.getBlue()) * d (a.getBlue(), b.getBlue()));
}

bool shows (juce::Colour pixel, juce::Colour expected) { return distance (pixel, expected) < 40.0f; }

TEST (KnobFaces, KnobBelowTheMinimumRadiusDrawsNothing)
{
    sorbel::test::ScopedMasteringDefault installed;

    struct Size { int width, height, textBoxBelow; bool draws; };
    const Size sizes[] = {
        { 12, 12, 0, false },  // radius 3.5
        { 13, 13, 0, true },   // radius 4
        { 40, 12, 0, false },  // the smaller side decides
        { 12, 40, 0, false },
        { 30, 32, 20, false }, // 12 units above the text box
        { 30, 33, 20, true },
    };

    StereoLinkKnob link;
    BipolarKnob bipolar;
    WideAmountKnob wide;
    const std::pair<const char*, juce::Slider*> knobs[] = { { "stereo link", &link }, { "bipolar", &bipolar }, { "wide amount", &wide } };

    for (const auto& [name, knob] : knobs)
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setRange (0.0, 2.0);
        knob->setValue (0.7, juce::dontSendNotification);
        knob->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff00ff00));

        for (const auto& s : sizes)
        {
            if (s.textBoxBelow > 0)
                knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, s.width, s.textBoxBelow);
            else
                knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob->setSize (s.width, s.height);

            // The face alone, without the text box that the slider adds as a child.
            juce::Image image (juce::Image::ARGB, s.width, s.height, true);
            {
                juce::Graphics g (image);
                g.fillAll (background);
                knob->paint (g);
            }
            int inked = 0;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    inked += image.getPixelAt (x, y) != background ? 1 : 0;
            EXPECT_EQ (inked > 0, s.draws) << name << " " << s.width << " x " << s.height << " text box " << s.textBoxBelow;
        }
    }
}

TEST (KnobFaces, BipolarKnobDrawsFromTheTopToItsValue)
{
    sorbel::test::ScopedMasteringDefault installed;
    BipolarKnob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (-1.0, 1.0);
    knob.setSize (40, 40);
    const auto green = juce::Colour (0xff20e040);
    knob.setColour (juce::Slider::rotarySliderFillColourId, green);
    const auto fill = mapThemeColour (green);

    // Angles where the value arc (or the dot) must show, and where it must not.
    struct Case { double value; std::vector<float> lit, unlit; };
    const Case cases[] = {
        { 0.0, { 0.0f }, { -0.5f, 0.5f, -1.5f, 1.5f, -2.2f, 2.2f } },        // the centre: only the dot
        { 1.0, { 0.3f, 1.2f, 2.2f, sweep }, { -0.3f, -1.2f, -2.2f } },       // a 135-degree arc to the right
        { -1.0, { -0.3f, -1.2f, -2.2f, -sweep }, { 0.3f, 1.2f, 2.2f } },     // and to the left
        { 0.5, { 0.3f, 1.0f, 0.5f * sweep }, { -0.3f, 1.6f, 2.2f } },         // three quarters of the range: 67.5 degrees
        { 0.01, { 0.0f }, { -0.4f, 0.4f } },                                   // a hair off centre: no arc
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = renderKnob (knob);
        for (auto angle : c.lit)
            EXPECT_TRUE (shows (probe (image, knob, angle, 40.0f), fill)) << "value " << c.value << " angle " << angle;
        for (auto angle : c.unlit)
            EXPECT_FALSE (shows (probe (image, knob, angle, 40.0f), fill)) << "value " << c.value << " angle " << angle;
    }

    // Disabled: the fill greyed (saturation 0.2, brightness 0.4) at alpha 102, over the background.
    knob.setValue (1.0, juce::dontSendNotification);
    knob.setEnabled (false);
    const auto grey = fill.withSaturation (0.2f).withBrightness (0.4f).withAlpha ((juce::uint8) 102);
    const auto track = mapThemeColour (juce::Colour (0xff3a3e48)).withAlpha ((juce::uint8) 89);
    EXPECT_LT (distance (probe (renderKnob (knob), knob, 1.2f, 40.0f), background.overlaidWith (track).overlaidWith (grey)), 6.0f);
}

TEST (KnobFaces, StereoLinkHalvesMeetAtTheTopWhenFullyLinked)
{
    sorbel::test::ScopedMasteringDefault installed;
    StereoLinkKnob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 14);
    knob.setRange (0.0, 100.0);
    knob.setSize (40, 54); // a 40-unit face over the text box
    const auto left = mapThemeColour (juce::Colour (knob.leftColour));
    const auto right = mapThemeColour (juce::Colour (knob.rightColour));

    // Per link amount p: dots at -(1 - p) 135 degrees (left colour) and +(1 - p) 135 degrees (right
    // colour); from p = 0.05 on, each half's arc from its end of the scale to its dot.
    struct Case { double value; std::vector<float> leftLit, rightLit, unlit; };
    const Case cases[] = {
        { 0.0, { -sweep }, { sweep }, { -2.0f, 2.0f, -1.0f, 1.0f, 0.0f } },
        { 4.0, { -0.96f * sweep }, { 0.96f * sweep }, { -2.0f, 2.0f, 0.0f } },         // below 0.05: dots only
        { 50.0, { -2.2f, -1.6f, -0.5f * sweep }, { 2.2f, 1.6f, 0.5f * sweep }, { -0.6f, 0.6f, 0.0f } },
        { 100.0, { -2.2f, -1.2f, -0.3f }, { 2.2f, 1.2f, 0.3f }, {} },
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = renderKnob (knob);
        for (auto angle : c.leftLit)
            EXPECT_TRUE (shows (probe (image, knob, angle, 40.0f), left)) << "link " << c.value << " angle " << angle;
        for (auto angle : c.rightLit)
            EXPECT_TRUE (shows (probe (image, knob, angle, 40.0f), right)) << "link " << c.value << " angle " << angle;
        for (auto angle : c.unlit)
        {
            const auto pixel = probe (image, knob, angle, 40.0f);
            EXPECT_FALSE (shows (pixel, left) || shows (pixel, right)) << "link " << c.value << " angle " << angle;
        }
    }

    // The owner's colours are used, through the skin's mapper.
    knob.leftColour = 0xff9ad119;
    knob.rightColour = 0xffc84fc8;
    knob.setValue (50.0, juce::dontSendNotification);
    const auto image = renderKnob (knob);
    EXPECT_TRUE (shows (probe (image, knob, -2.0f, 40.0f), mapThemeColour (juce::Colour (0xff9ad119))));
    EXPECT_TRUE (shows (probe (image, knob, 2.0f, 40.0f), mapThemeColour (juce::Colour (0xffc84fc8))));
}

TEST (KnobFaces, WideAmountSpreadsFromTheTopThenShrinksBackAbove100Percent)
{
    sorbel::test::ScopedMasteringDefault installed;
    WideAmountKnob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 16);
    knob.setRange (0.0, 2.0);
    knob.setSize (40, 56);
    const auto magenta = mapThemeColour (juce::Colour (0xffb01a87));
    const auto red = mapThemeColour (juce::Colour (0xffc24038));

    struct Case { double value; juce::Colour colour; std::vector<float> lit, unlit; };
    const Case cases[] = {
        { 0.0, magenta, { 0.0f }, { -0.4f, 0.4f, -2.0f, 2.0f } },
        { 0.5, magenta, { -1.0f, -0.6f, 0.0f, 0.6f, 1.0f }, { -1.6f, 1.6f } },
        { 1.0, magenta, { -2.2f, -1.0f, 1.0f, 2.2f }, {} },
        { 1.5, magenta.interpolatedWith (red, 0.5f), { -2.2f, -1.6f, 1.6f, 2.2f }, { -0.6f, 0.0f, 0.6f } },
        { 1.9, magenta.interpolatedWith (red, 0.9f), { -2.3f, 2.3f }, { -1.5f, 0.0f, 1.5f } },
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = renderKnob (knob);
        for (auto angle : c.lit)
            EXPECT_TRUE (shows (probe (image, knob, angle, 40.0f), c.colour)) << "amount " << c.value << " angle " << angle;
        for (auto angle : c.unlit)
            EXPECT_FALSE (shows (probe (image, knob, angle, 40.0f), c.colour)) << "amount " << c.value << " angle " << angle;
    }

    // The value text turns red above 100 %, in fixed colours.
    struct Text { double value; juce::uint32 colour; };
    const Text texts[] = { { 0.5, 0xffe5e7ea }, { 1.0, 0xffe5e7ea }, { 1.0001, 0xffe5e7ea }, { 1.01, 0xffff2a2a },
                           { 2.0, 0xffff2a2a }, { 0.2, 0xffe5e7ea } };
    for (const auto& t : texts)
    {
        knob.setValue (t.value, juce::sendNotificationSync);
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (t.colour)) << t.value;
    }
}

TEST (KnobFaces, MonoFadeClosesTowardTheTopAsTheFoldGrows)
{
    sorbel::test::ScopedMasteringDefault installed;
    MonoFadeKnob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 16);
    knob.setRange (0.0, 1.0);
    knob.setSize (40, 56);
    const auto blue = mapThemeColour (juce::Colour (0xff0d7db5));

    // The arc spans +-(1 - f) 135 degrees around the top.
    struct Case { double value; std::vector<float> lit, unlit; };
    const Case cases[] = {
        { 0.0, { -2.3f, -1.2f, 0.0f, 1.2f, 2.3f }, {} },
        { 0.5, { -1.1f, 0.0f, 1.1f }, { -1.6f, 1.6f, -2.2f, 2.2f } },
        { 0.9, { -0.2f, 0.0f, 0.2f }, { -0.6f, 0.6f, -1.5f, 1.5f } },
        { 0.996, { 0.0f }, { -0.35f, 0.35f, -1.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = renderKnob (knob);
        for (auto angle : c.lit)
            EXPECT_TRUE (shows (probe (image, knob, angle, 40.0f), blue)) << "fold " << c.value << " angle " << angle;
        for (auto angle : c.unlit)
            EXPECT_FALSE (shows (probe (image, knob, angle, 40.0f), blue)) << "fold " << c.value << " angle " << angle;
    }
}

TEST (KnobFaces, RouteArrowPointsTheWayTheStageRuns)
{
    sorbel::test::ScopedMasteringDefault installed;
    RouteButton button;
    button.setClickingTogglesState (true);
    button.setSize (50, 14);
    const auto white = mapThemeColour (juce::Colour (0xfff3f3f2));
    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 200, 56, true);
        {
            juce::Graphics g (image);
            g.fillAll (background);
            g.addTransform (juce::AffineTransform::scale (zoom));
            button.paintEntireComponent (g, false);
        }
        // The arrow's box spans x 15.4 .. 34.6 and y 4.12 .. 9.88 (unzoomed): 30 % of the plate's
        // inner width and 26 % of its height in from each side. Its tip lies at mid-height (7.0) on
        // the side it points to, its base spans the full height on the other side.
        const int midY = juce::roundToInt (7.0f * zoom), highY = juce::roundToInt (4.8f * zoom);
        const int leftX = juce::roundToInt (16.5f * zoom), rightX = juce::roundToInt (33.5f * zoom);
        EXPECT_TRUE (shows (image.getPixelAt (on ? rightX : leftX, highY), white)) << on;  // the base, high up
        EXPECT_FALSE (shows (image.getPixelAt (on ? leftX : rightX, highY), white)) << on; // beside the tip
        EXPECT_TRUE (shows (image.getPixelAt (juce::roundToInt ((on ? 19.0f : 31.0f) * zoom), midY), white)) << on; // near the tip
    }
}
} // namespace
