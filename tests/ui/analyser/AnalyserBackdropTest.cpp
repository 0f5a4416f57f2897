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
