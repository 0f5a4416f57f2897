// Frames drawn over a kept start through two images taking turns: each image is put back to the
// start only in the rows the frame last drawn into it said it drew, and each hand-over compares
// the new frame with the one on screen only in the rows either of them drew. Frame after frame,
// the restored image must be the start to the byte (as a whole copy of the start gives), and the
// damage must be what comparing the two frames whole gives, covering every pixel that differs
// (a plain pixel-by-pixel comparison written here): with layers changing inside their rows, on
// the first and last of them and at the strips' edges, a layer that disappears, a new frame size,
// a step that does not say where it drew, the start changing inside an area or kept anew.

#include "ui/analyser/FrameStartDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace sorbel;

namespace
{
void fillNoise (juce::Image& image, juce::Random& random)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width * data.pixelStride; ++x)
            data.getLinePointer (y)[x] = static_cast<juce::uint8> (random.nextInt (256));
}

void copyArea (const juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData a (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData b (to, juce::Image::BitmapData::writeOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (b.getPixelPointer (area.getX(), y), a.getPixelPointer (area.getX(), y),
                     static_cast<size_t> (area.getWidth() * a.pixelStride));
}

bool samePixel (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int x, int y)
{
    return std::memcmp (a.getPixelPointer (x, y), b.getPixelPointer (x, y), static_cast<size_t> (a.pixelStride)) == 0;
}

// The first pixel where the images differ outside `except`, or an empty text.
juce::String firstDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> except = {})
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (! except.contains (x, y) && ! samePixel (da, db, x, y))
                return "(" + juce::String (x) + ", " + juce::String (y) + ")";
    return {};
}

// The first pixel where the frames differ that the damage leaves out, or an empty text.
juce::String firstUncovered (const juce::Image& shown, const juce::Image& next, const juce::RectangleList<int>& damage)
{
    const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (next, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (! samePixel (a, b, x, y) && ! damage.containsPoint (juce::Point<int> (x, y)))
                return "(" + juce::String (x) + ", " + juce::String (y) + ")";
    return {};
}

juce::String listed (const juce::RectangleList<int>& list)
{
    juce::String text;
    for (const auto& r : list)
        text << r.toString() << "; ";
    return text;
}

struct Case
{
    const char* what;
    juce::Image::PixelFormat format;
    int width, height;
    // What the frames draw over the start (each a step that says where it drew, unless told not to).
    bool traces;        // bars from a moving top down to a bottom line, said as their rows
    bool edges;         // one-row and one-column marks on the first and last rows said, at strip edges
    int boxEvery;       // a box that shows in one frame of this many and is gone in the others (0: never)
    int resizeAt;       // from this frame on the frames are of another size (0: never)
    int untoldEvery;    // a step that does not say where it drew, once in this many frames (0: never)
    int startAreaEvery; // the start changes inside an area (the de-esser's columns), once in so many (0: never)
    int startAnewEvery; // the start is kept anew, once in so many frames (0: never)
};

class FrameStartDamageRun : public ::testing::TestWithParam<Case>
{
};

TEST_P (FrameStartDamageRun, RestoresAndDamageAreTheWholeCopyAndTheWholeComparison)
{
    const auto run = GetParam();
    juce::Random random (42);
    int width = run.width, height = run.height;
    const auto image = [&] { return juce::Image (run.format, width, height, false, juce::SoftwareImageType()); };
    auto start = image();
    fillNoise (start, random);
    int keeps = 1;

    FrameStartDamage damage;
    FrameDamage changes, wholeChanges;
    juce::Image shown, drawing;
    int partialRestores = 0, partialComparisons = 0;

    for (int frame = 0; frame < 90; ++frame)
    {
        SCOPED_TRACE ("frame " + juce::String (frame));
        if (run.resizeAt > 0 && frame == run.resizeAt)
        {
            // A new size: a new start, new images.
            width = run.width * 3 / 4 + 5;
            height = run.height + 17;
            start = image();
            fillNoise (start, random);
            ++keeps;
            drawing = {};
        }
        // Now and then a new image (the one on screen still held by a paint), filled with what a
        // new image may hold; one of another size is never drawn into again.
        if (! drawing.isValid() || frame % 37 == 5 || drawing.getWidth() != width || drawing.getHeight() != height)
        {
            drawing = image();
            fillNoise (drawing, random);
            damage.forgetDrawingImage();
        }
        if (run.startAnewEvery > 0 && frame % run.startAnewEvery == run.startAnewEvery - 1)
        {
            fillNoise (start, random);
            ++keeps;
        }

        // The restore: the start everywhere (but in the area drawn anew, which becomes the start's).
        juce::Rectangle<int> except;
        const auto wholeBefore = damage.getWholeRestores();
        if (run.startAreaEvery > 0 && frame % run.startAreaEvery == 3)
        {
            except = juce::Rectangle<int> (random.nextInt (width - 20), 0, 1 + random.nextInt (40), height).getIntersection (start.getBounds());
            damage.restore (start, keeps, drawing, except);
            EXPECT_TRUE (firstDifference (drawing, start, except).isEmpty()) << firstDifference (drawing, start, except);
            auto area = image();
            fillNoise (area, random);
            copyArea (area, drawing, except);
            copyArea (area, start, except);
        }
        else
        {
            damage.restore (start, keeps, drawing);
            EXPECT_TRUE (firstDifference (drawing, start).isEmpty()) << firstDifference (drawing, start);
        }
        partialRestores += damage.getWholeRestores() == wholeBefore ? 1 : 0;
        damage.forgetDrawingImage();
        if (! except.isEmpty())
            damage.startChangedIn (except, keeps);

        // The layers, each said where it drew.
        auto& layers = damage.beginLayers (width, height);
        {
            juce::Graphics g (drawing);
            const int bottom = height - 6;
            if (run.traces && frame % 11 != 7)
                for (int x = 0; x < width; x += 3)
                {
                    const int top = height / 3 + random.nextInt (height / 2);
                    DrawnRows::Step step (&layers);
                    g.setColour (juce::Colour (random.nextInt()).withAlpha (0.5f));
                    g.fillRect (x, top, 3, bottom - top);
                    step.drew ({ x, top, 3, bottom - top });
                }
            if (run.edges)
            {
                // Marks on the very first and last rows said, on either side of a strip's edge,
                // moving from frame to frame.
                const int x = 32 * (1 + frame % std::max (1, width / 32 - 1)) - 1 + frame % 2;
                const int first = 5 + frame % 9, last = height - 3 - frame % 4;
                DrawnRows::Step step (&layers);
                g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
                g.fillRect (x, first, 1, 1);
                g.fillRect (std::min (width - 1, x + frame % 3), last - 1, 1, 1);
                step.drew (juce::Rectangle<int>::leftTopRightBottom (x, first, std::min (width, x + 3), last));
            }
            if (run.boxEvery > 0)
            {
                DrawnRows::Step step (&layers);
                if (frame % run.boxEvery == 0)
                {
                    const juce::Rectangle<int> box (10 + frame % 23, 4, 50, 9);
                    g.setColour (juce::Colours::white);
                    g.fillRect (box);
                    step.drew (box);
                }
                else
                {
                    step.drewNothing();
                }
            }
            if (run.untoldEvery > 0 && frame % run.untoldEvery == 1)
            {
                const DrawnRows::Step step (&layers);
                g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
                g.fillRect (random.nextInt (width), random.nextInt (height), 1 + random.nextInt (30), 1 + random.nextInt (12));
            }
        }

        // The hand-over: the damage from only the rows either frame drew against the whole
        // comparison, and against every pixel that differs.
        const auto* rows = shown.isValid() ? damage.rowsToCompare (start, keeps, shown, drawing) : nullptr;
        partialComparisons += rows != nullptr ? 1 : 0;
        const auto& found = changes.between (shown, drawing, rows);
        if (shown.isValid() && shown.getBounds() == drawing.getBounds())
        {
            const auto& whole = wholeChanges.between (shown, drawing);
            EXPECT_EQ (listed (found), listed (whole));
            EXPECT_TRUE (firstUncovered (shown, drawing, found).isEmpty()) << firstUncovered (shown, drawing, found);
        }
        else
        {
            EXPECT_EQ (listed (found), listed (juce::RectangleList<int> (drawing.getBounds())));
        }
        damage.handOver (start, keeps, drawing);
        // A frame with a step that did not say is not known.
        EXPECT_EQ (damage.isFrontKnown(), ! (run.untoldEvery > 0 && frame % run.untoldEvery == 1));
        std::swap (shown, drawing);
        // Now and then the frame on screen goes (the analyser hands back): the next image is new.
        if (frame % 41 == 20)
            shown = {};
    }
    // Most frames put back and compare only their rows.
    EXPECT_GT (partialRestores, 45);
    EXPECT_GT (partialComparisons, 40);
}

INSTANTIATE_TEST_SUITE_P (
    FrameStartDamage, FrameStartDamageRun,
    ::testing::Values (
        Case { "traces inside their rows", juce::Image::RGB, 256, 90, true, false, 0, 0, 0, 0, 0 },
        Case { "marks on the first and last rows said, at strip edges", juce::Image::RGB, 219, 75, false, true, 0, 0, 0, 0, 0 },
        Case { "a box that comes and goes", juce::Image::RGB, 256, 90, true, false, 3, 0, 0, 0, 0 },
        Case { "a new size", juce::Image::RGB, 219, 75, true, true, 4, 45, 0, 0, 0 },
        Case { "a step that does not say", juce::Image::RGB, 256, 90, true, false, 0, 0, 6, 0, 0 },
        Case { "the start changing in an area, or anew", juce::Image::RGB, 219, 75, true, true, 5, 0, 0, 7, 29 },
        Case { "ARGB, everything", juce::Image::ARGB, 150, 60, true, true, 3, 50, 9, 7, 29 }),
    [] (const auto& testCase) { return std::string (testCase.param.format == juce::Image::RGB ? "RGB" : "ARGB") + std::to_string (testCase.index); });
} // namespace
