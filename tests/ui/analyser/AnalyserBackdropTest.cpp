// The analyser's backdrop copied straight into a frame is the picture drawing it gives, pixel for
// pixel, at every scale the editor uses; a copy that cannot stand in (a frame of another size or
// pixel format) draws nothing and says so.

#include "ui/analyser/AnalyserBackdrop.h"

#include <gtest/gtest.h>

namespace
{
using sorbel::analyser::AnalyserBackdrop;

AnalyserBackdrop::Inputs backdropInputs()
{
    AnalyserBackdrop::Inputs in;
    in.componentWidth = 876;
    in.componentHeight = 420;
    in.sampleRate = 48000.0;
    in.tipLine = { 420, 4, 300, 17 };
    return in;
}

juce::Image frameFor (float scale)
{
    return juce::Image (juce::Image::ARGB, static_cast<int> (std::ceil (876.0f * scale)), static_cast<int> (std::ceil (420.0f * scale)),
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
    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        AnalyserBackdrop drawn, copied;
        auto expected = frameFor (scale), frame = frameFor (scale);
        // Something in the frame from before, as a reused frame image holds it.
        frame.clear (frame.getBounds(), juce::Colours::red);
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawn.draw (g, backdropInputs());
        }
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        ASSERT_TRUE (copied.copyInto (g, frame, backdropInputs())) << scale;
        EXPECT_EQ (differingPixels (expected, frame), 0) << scale;

        // A second frame comes from the cached copy.
        frame.clear (frame.getBounds(), juce::Colours::red);
        ASSERT_TRUE (copied.copyInto (g, frame, backdropInputs())) << scale;
        EXPECT_EQ (differingPixels (expected, frame), 0) << scale;
    }
}

TEST (AnalyserBackdrop, ACopyThatCannotStandInDrawsNothing)
{
    AnalyserBackdrop backdrop;
    auto small = juce::Image (juce::Image::ARGB, 400, 200, true);
    juce::Graphics smallG (small);
    EXPECT_FALSE (backdrop.copyInto (smallG, small, backdropInputs()));
    EXPECT_EQ (small.getPixelAt (5, 5).getAlpha(), 0);

    auto rgb = juce::Image (juce::Image::RGB, 876, 420, true);
    juce::Graphics rgbG (rgb);
    EXPECT_FALSE (backdrop.copyInto (rgbG, rgb, backdropInputs()));
}
