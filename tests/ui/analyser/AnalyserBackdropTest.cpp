// The analyser's backdrop copied straight into a frame is the picture drawing it gives, pixel for
// pixel, at every scale the editor uses; a copy that cannot stand in (a frame of another size or
// pixel format) draws nothing and says so. And the frequency labels as placed under the plot, away
// from a window: which labels a view gets, and the room between their texts.

#include "ui/analyser/AnalyserBackdrop.h"

#include "ui/style/StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
using sorbel::AnalyserBackdrop;

AnalyserBackdrop::Inputs backdropInputs()
{
    AnalyserBackdrop::Inputs in;
    in.componentWidth = 876;
    in.componentHeight = 420;
    in.sampleRate = 48000.0;
    in.tipLine = { 420, 4, 300, 17 };
    return in;
}

juce::Image frameFor (float scale, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    return juce::Image (format, static_cast<int> (std::ceil (876.0f * scale)), static_cast<int> (std::ceil (420.0f * scale)),
                        true);
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++count;
    return count;
}
} // namespace

TEST (AnalyserBackdrop, ACopiedBackdropIsTheDrawnOne)
{
    // The worker's opaque frame is RGB; an ARGB frame takes the converted copy.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            AnalyserBackdrop drawn, copied;
            auto expected = frameFor (scale, format), frame = frameFor (scale, format);
            // Something in the frame from before, as a reused frame image holds it.
            frame.clear (frame.getBounds(), juce::Colours::red);
            {
                juce::Graphics g (expected);
                g.addTransform (juce::AffineTransform::scale (scale));
                drawn.draw (g, backdropInputs());
            }
            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::scale (scale));
            ASSERT_TRUE (copied.copyInto (g, frame, backdropInputs())) << scale << " " << format;
            EXPECT_EQ (differingPixels (expected, frame), 0) << scale << " " << format;

            // A second frame comes from the cached copy.
            frame.clear (frame.getBounds(), juce::Colours::red);
            ASSERT_TRUE (copied.copyInto (g, frame, backdropInputs())) << scale << " " << format;
            EXPECT_EQ (differingPixels (expected, frame), 0) << scale << " " << format;
        }
}

TEST (AnalyserBackdrop, ACopyThatCannotStandInDrawsNothing)
{
    AnalyserBackdrop backdrop;
    auto small = juce::Image (juce::Image::ARGB, 400, 200, true);
    juce::Graphics smallG (small);
    EXPECT_FALSE (backdrop.copyInto (smallG, small, backdropInputs()));
    EXPECT_EQ (small.getPixelAt (5, 5).getAlpha(), 0);

    auto mask = juce::Image (juce::Image::SingleChannel, 876, 420, true);
    juce::Graphics maskG (mask);
    EXPECT_FALSE (backdrop.copyInto (maskG, mask, backdropInputs()));
}

namespace
{
using sorbel::AnalyserBackdrop;
using sorbel::PlotView;

bool placed (const AnalyserBackdrop::FrequencyLabels& labels, float hz)
{
    for (int i = 0; i < labels.count; ++i)
        if (labels.labels[static_cast<size_t> (i)].hz == hz)
            return true;
    return false;
}

juce::String textOf (float hz)
{
    return hz >= 1000.0f ? (std::abs (hz / 1000.0f - std::round (hz / 1000.0f)) < 1.0e-4f ? juce::String (juce::roundToInt (hz / 1000.0f)) + "k"
                                                                                        : juce::String (hz / 1000.0f, 1) + "k")
                         : juce::String (juce::roundToInt (hz));
}

// A label partly crowded by earlier ones is drawn fainter, but its text never runs into
// another's: between the texts of any two labels placed (their widths in the fonts they are
// drawn in) there are at least 3 px, on the editor's plot (1116 px wide) and a narrow one, over
// views from the widest to a zoomed-in one.
TEST (AnalyserFrequencyLabels, NoTwoLabelTextsComeCloserThanTheGap)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const PlotView views[] { { 10.0f, 48000.0f }, { 4.5f, 48000.0f }, { 20.0f, 20000.0f }, { 30.0f, 3000.0f }, { 100.0f, 30000.0f },
                             { 12.0f, 24000.0f } };
    for (const auto plot : { sorbel::plotBounds (1172, 335), sorbel::plotBounds (640, 300) })
        for (const auto& view : views)
        {
            SCOPED_TRACE (juce::String (view.fMin) + " .. " + juce::String (view.fMax) + " Hz on " + juce::String (plot.getWidth()) + " px");
            const auto labels = AnalyserBackdrop::placeFrequencyLabels (view, plot);
            EXPECT_GT (labels.count, 8);
            for (int i = 0; i < labels.count; ++i)
                for (int j = i + 1; j < labels.count; ++j)
                {
                    const auto& a = labels.labels[static_cast<size_t> (i)];
                    const auto& b = labels.labels[static_cast<size_t> (j)];
                    const auto widthA = AnalyserBackdrop::frequencyLabelFont (a.major).getStringWidthFloat (textOf (a.hz));
                    const auto widthB = AnalyserBackdrop::frequencyLabelFont (b.major).getStringWidthFloat (textOf (b.hz));
                    const auto gap = std::abs (a.x - b.x) - 0.5f * (widthA + widthB);
                    if (a.strength < 1.0f || b.strength < 1.0f)
                    {
                        EXPECT_GE (gap, AnalyserBackdrop::minimumLabelGap - 0.01f) << textOf (a.hz) << " and " << textOf (b.hz);
                    }
                }
        }
}

// On the editor's default view (10 Hz to 48 kHz on its 1116 px plot) "20" and "50" are labelled,
// and the tier-3 "18" and "45", which would sit against them, are not; "16" and "35", further
// off, still are.
TEST (AnalyserFrequencyLabels, TheDefaultViewKeeps20And50ClearOf18And45)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const auto labels = AnalyserBackdrop::placeFrequencyLabels ({ 10.0f, 48000.0f }, sorbel::plotBounds (1172, 335));
    EXPECT_TRUE (placed (labels, 20.0f));
    EXPECT_TRUE (placed (labels, 50.0f));
    EXPECT_FALSE (placed (labels, 18.0f));
    EXPECT_FALSE (placed (labels, 45.0f));
    EXPECT_TRUE (placed (labels, 16.0f));
    EXPECT_TRUE (placed (labels, 35.0f));
}
} // namespace
