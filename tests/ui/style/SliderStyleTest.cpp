/*
 * Draws sliders and knobs with a MasteringLookAndFeel into empty pictures and probes single
 * pixels, to pin down what the slider's properties change: where the fill runs, where the dot
 * sits, which marks appear. Most tests call the drawing functions directly with a thumb position
 * or proportion of their own; the last one opens the slider's real text editor. Properties stay on
 * the slider until removed, so the order of steps inside a test matters.
 */
#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;
using sorbel::test::alphaAt;

namespace
{
// GoogleTest builds a new fixture for each test, so properties set in one never reach another.
struct SliderStage : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;
    juce::Slider slider;

    void SetUp() override
    {
        slider.setLookAndFeel (&lookAndFeel);
        // No interval is given, so values such as 0.04 are kept as they are and not snapped.
        slider.setRange (-1.0, 1.0);
    }

    // Detaches the slider first, since JUCE expects no component to refer to a look-and-feel that
    // is being destroyed.
    void TearDown() override { slider.setLookAndFeel (nullptr); }

    // The horizontal slider drawn into 200 × 20 pixels with the thumb at the given x.
    juce::Image horizontal (float thumb)
    {
        // Cleared to transparent, so an alpha of 0 at a probe means that nothing was painted
        // there.
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawLinearSlider (g, 0, 0, 200, 20, thumb, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
        return image;
    }

    // The knob in 100 × 100 pixels, its angles in radians clockwise from the top: proportion 0 is
    // -2.4, 0.5 is straight up and 1 is 2.4.
    juce::Image rotary (float proportion)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, proportion, -2.4f, 2.4f, slider);
        return image;
    }
};

// The Vivid fill colour (amber, F8B500) against the dark track.
bool isFill (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 0xC0 && c.getRed() > c.getBlue() + 0x60; }

TEST_F (SliderStage, BipolarSliderAtItsCentreDrawsTheMarkAndNoFill)
{
    slider.getProperties().set ("bipolar", true);
    const auto centred = horizontal (100.0f);
    EXPECT_GT (alphaAt (centred, 100, 5), 40) << "centre mark above the track";
    EXPECT_FALSE (isFill (centred.getPixelAt (150, 10)));
    EXPECT_FALSE (isFill (centred.getPixelAt (50, 10)));

    // The fill now runs from the centre at 100 to the thumb at 180, so x = 150 is lit and x = 50
    // is not.
    const auto right = horizontal (180.0f);
    EXPECT_TRUE (isFill (right.getPixelAt (150, 10)));
    EXPECT_FALSE (isFill (right.getPixelAt (50, 10)));

    slider.getProperties().remove ("bipolar");
    // The same thumb position as the first picture, but a plain slider fills from its left end,
    // which lights x = 50.
    const auto plain = horizontal (100.0f);
    EXPECT_EQ (alphaAt (plain, 100, 5), 0) << "only the bipolar slider has a centre mark";
    EXPECT_TRUE (isFill (plain.getPixelAt (50, 10)));
}

TEST_F (SliderStage, CutSideFillsOnlyThePassBand)
{
    // With both limits at 0.2 the band is empty, so nothing may be filled even with the thumb near
    // the right end.
    slider.getProperties().set ("cutSide", true);
    slider.getProperties().set ("passLo", 0.2);
    slider.getProperties().set ("passHi", 0.2);
    EXPECT_FALSE (isFill (horizontal (195.0f).getPixelAt (100, 10)));

    // With only passLo left the band is open upwards. As a share of 200 pixels, 0.2 is x = 40,
    // which lies between the two probes.
    slider.getProperties().remove ("passHi");
    const auto open = horizontal (195.0f);
    EXPECT_TRUE (isFill (open.getPixelAt (100, 10)));
    EXPECT_FALSE (isFill (open.getPixelAt (20, 10)));
}

TEST_F (SliderStage, FillRightFillsFromTheThumbToTheEnd)
{
    slider.getProperties().set ("fillRight", true);
    const auto image = horizontal (60.0f);
    EXPECT_TRUE (isFill (image.getPixelAt (150, 10)));
    EXPECT_FALSE (isFill (image.getPixelAt (30, 10)));
}

TEST_F (SliderStage, DisabledSliderDrawsItsFillInGrey)
{
    slider.setEnabled (false);
    // Alpha is set to full so that only the colour channels count. Amber would fail both checks:
    // its red is 67 above its green, and its blue is 0.
    const auto c = horizontal (150.0f).getPixelAt (50, 10).withAlpha (1.0f);
    EXPECT_LT (std::abs (c.getRed() - c.getGreen()), 16);
    EXPECT_GE (c.getBlue(), c.getRed());
    // The thumb dot too.
    const auto dot = horizontal (150.0f).getPixelAt (150, 10);
    EXPECT_EQ (dot.getARGB(), 0xFF565B66u);
}

// Probe just outside the arc's radius, where the 4.2 px value dot reaches and the 1.9 px arcs do not.
int alphaBesideArc (const juce::Image& image, float angle)
{
    // The radius is 49.1: an arc 1.9 wide around 47.5 ends at 48.45, while a dot 4.2 across
    // reaches 49.6, so only the dot can colour this pixel.
    const auto r = 47.5f + 1.6f;
    return alphaAt (image, (int) std::floor (50.0f + r * std::sin (angle)), (int) std::floor (50.0f - r * std::cos (angle)));
}

TEST_F (SliderStage, GaugeScaleKnobPutsItsDotAtTheCompressedAngle)
{
    // Halves the angle of the dot: the full value, at 2.4, is shown at 2.4 × 0.5 = 1.2.
    slider.getProperties().set ("gaugeScale", 0.5);
    const auto gauge = rotary (1.0f);
    sorbel::test::writePng (gauge, "probe-knob-gauge-scale.png");
    EXPECT_GT (alphaBesideArc (gauge, 1.2f), 100) << "dot at phi, halfway between the middle and the end";
    EXPECT_LT (alphaBesideArc (gauge, 2.4f), 40) << "no dot at the true value angle";
    // The faint overshoot arc runs on from phi to the end.
    EXPECT_GT (alphaAt (gauge, (int) (50.0f + 47.5f * std::sin (1.8f)), (int) (50.0f - 47.5f * std::cos (1.8f))), 30);

    // gaugeScale is still set here, so this also checks that bipolarArc takes precedence over it.
    slider.getProperties().set ("bipolarArc", true);
    const auto bipolar = rotary (1.0f);
    EXPECT_GT (alphaBesideArc (bipolar, 2.4f), 100) << "with bipolarArc the dot sits at the true angle";
    EXPECT_LT (alphaBesideArc (bipolar, 1.2f), 40);
}

TEST_F (SliderStage, KnobAtItsStartDrawsTrackAndDotButNoValueArc)
{
    const auto image = rotary (0.0f);
    EXPECT_GT (alphaBesideArc (image, -2.4f), 100);
    // The track is dim grey; a value arc would be amber.
    const auto mid = image.getPixelAt ((int) (50.0f + 47.5f * std::sin (-1.2f)), (int) (50.0f - 47.5f * std::cos (-1.2f)));
    EXPECT_FALSE (isFill (mid));
    // The same pixel with the knob at its end, where the value arc passes over it; this shows that
    // the probe really lies on the arc and that the check above means something.
    const auto lit = rotary (1.0f).getPixelAt ((int) (50.0f + 47.5f * std::sin (-1.2f)), (int) (50.0f - 47.5f * std::cos (-1.2f)));
    EXPECT_GT (lit.getRed(), mid.getRed() + 40);
}

TEST_F (SliderStage, TrimFaderShowsItsArrowOnlyBeyondFiveHundredths)
{
    // Keeps the background from adding alpha at the points probed for the arrow.
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    const auto draw = [this] (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 40, 200, true);
        juce::Graphics g (image);
        // The thumb stays at 100 whatever the value, so the cap does not move and rows 85 and 114
        // stay just above and just below it; only the arrow depends on the value.
        lookAndFeel.drawLinearSlider (g, 0, 0, 40, 200, 100.0f, 0.0f, 200.0f, juce::Slider::LinearVertical, slider);
        return image;
    };

    EXPECT_EQ (alphaAt (draw (0.04), 24, 85), 0);
    EXPECT_EQ (alphaAt (draw (0.04), 24, 114), 0);

    // Exactly -0.05 already shows the arrow, so on the negative side the limit itself is included.
    const auto down = draw (-0.05);
    EXPECT_GT (alphaAt (down, 24, 85), 100) << "the arrow sits above the cap";
    EXPECT_EQ (alphaAt (down, 24, 114), 0);

    const auto up = draw (0.3);
    EXPECT_GT (alphaAt (up, 24, 114), 100) << "and below it for a positive trim";
}

TEST_F (SliderStage, HzEditSliderShowsWholeHertzWithSeparators)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    slider.setRange (-20000.0, 20000.0);
    slider.setSize (200, 60);
    slider.getProperties().set ("hzEdit", true);

    // The half in -1234.5 is not rounded away from zero, and the separator appears only from four
    // digits on.
    const std::pair<double, const char*> cases[] = { { -1234.5, "-1,234Hz" }, { 999.0, "999Hz" }, { 12500.4, "12,500Hz" } };
    for (const auto& [value, text] : cases)
    {
        slider.setValue (value, juce::dontSendNotification);
        slider.showTextBox();

        juce::TextEditor* editor = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<HzEditLabel*> (child))
                editor = label->getCurrentTextEditor();

        // Ends the test before the null pointer is used if no label of this type was found or it
        // is not being edited.
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), juce::String (text));
        // The texts are plain ASCII, so the byte count of strlen equals the number of characters.
        EXPECT_EQ (editor->getHighlightedRegion().getLength(), (int) strlen (text)) << "all of it selected";
        // Passing true discards the editor's contents, so the formatted text is not read back as a
        // value, and the next case opens a new editor.
        slider.hideTextBox (true);
    }

    // Without the property the editor shows the slider's own text.
    slider.getProperties().remove ("hzEdit");
    // The slider is the same one as before, so the property has to be looked up when the editor
    // opens and not just once.
    slider.setValue (1500.0, juce::dontSendNotification);
    slider.showTextBox();
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<HzEditLabel*> (child))
        {
            EXPECT_EQ (label->getCurrentTextEditor()->getText(), slider.getTextFromValue (1500.0));
        }
    slider.hideTextBox (true);
}
} // namespace
