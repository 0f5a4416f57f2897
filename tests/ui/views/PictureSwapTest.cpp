#include "ui/views/PictureSwap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
// A frame's drawing: every pixel it reaches gets a value of the frame's own, so a pixel shows
// which frame drew it last. A partial frame reaches the columns before `keptFrom`.
void draw (juce::Image& picture, int frame, bool whole, int keptFrom)
{
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
    const int right = whole ? picture.getWidth() : std::min (keptFrom, picture.getWidth());
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < right; ++x)
            reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y))[x] = 0xff000000u | static_cast<juce::uint32> (frame * 4099 + y * 31 + x);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), static_cast<size_t> (a.getWidth()) * 4) != 0)
            return false;
    return true;
}

juce::Image copyOf (const juce::Image& image)
{
    return image.createCopy();
}
} // namespace

// Frame after frame, whole and partial, handed over or not, with paint() holding a handed-over
// picture for a while and the size changing: after each frame the last picture is the one a single
// picture drawn into in place holds (a plain model: a partial frame keeps its columns from the
// last frame, a whole one or one after a change of size draws everything), no handed-over
// picture changes while anyone holds it, and a new picture is made only when every one is held
// or the size changed.
TEST (PictureSwap, EachFrameHoldsWhatDrawingIntoOnePictureInPlaceHolds)
{
    struct Frame
    {
        int width, height;
        bool whole;
        int keptFrom;
        bool handOver;
        bool paintHolds; // paint() keeps the handed-over picture over the next three frames
        bool newPicture; // drawn into a new picture (a clear one), not one drawn before
    };
    const Frame frames[] = {
        { 40, 12, false, 25, true, false, true },   // partial with no last picture: made whole
        { 40, 12, false, 25, true, false, true },   // partial into another picture
        { 40, 12, true, 25, true, true, false },    // the first again: no one holds it
        { 40, 12, false, 30, true, false, false },
        { 40, 12, false, 10, false, false, true },  // the front and paint()'s held, the third not made yet
        { 40, 12, false, 22, true, false, false },  // not handed over: drawn into again
        { 40, 12, false, 40, true, false, false },  // keeps nothing
        { 40, 12, false, 0, true, true, false },    // keeps every column
        { 40, 12, false, -3, true, true, false },   // a place before the picture keeps every column
        { 40, 12, false, 55, true, true, false },   // one past it keeps nothing
        { 40, 12, false, 17, true, false, true },   // every picture held: a new one
        { 52, 12, false, 20, true, false, true },   // a new size: made whole
        { 52, 12, false, 20, false, false, true },  // the others of the old size
        { 52, 12, false, 31, true, false, false },
        { 52, 9, true, 31, true, false, true },
        { 52, 9, false, 12, true, false, true },
    };

    PictureSwap swap;
    juce::Image model;
    struct Held
    {
        juce::Image picture, pixels;
        int framesLeft;
    };
    std::vector<Held> held; // by paint(), for a few frames
    juce::Image front, frontPixels; // the view's, until the next hand-over
    int index = 0;
    for (const auto& f : frames)
    {
        SCOPED_TRACE (index);
        bool whole = f.whole;
        auto& target = swap.target (f.width, f.height, whole, f.keptFrom);
        ASSERT_EQ (target.getBounds(), juce::Rectangle<int> (0, 0, f.width, f.height));
        // Every frame draws opaque pixels: a clear first column is a new picture's (where the frame
        // keeps no column there).
        if (whole || f.keptFrom > 0)
        {
            EXPECT_EQ (target.getPixelAt (0, 0).getARGB() == 0, f.newPicture);
        }
        const bool modelWhole = f.whole || ! model.isValid() || model.getBounds() != target.getBounds();
        EXPECT_EQ (whole, modelWhole);
        if (model.getBounds() != target.getBounds())
            model = juce::Image (juce::Image::ARGB, f.width, f.height, true, juce::SoftwareImageType());
        draw (target, index, whole, f.keptFrom);
        draw (model, index, whole, f.keptFrom);
        EXPECT_TRUE (samePixels (swap.last(), model));
        for (const auto& h : held)
            EXPECT_TRUE (samePixels (h.picture, h.pixels)) << "a picture paint() holds was drawn into";
        if (front.isValid())
        {
            EXPECT_TRUE (samePixels (front, frontPixels)) << "the picture in front was drawn into";
        }

        for (auto& h : held)
            --h.framesLeft;
        held.erase (std::remove_if (held.begin(), held.end(), [] (const Held& h) { return h.framesLeft < 0; }), held.end());
        if (f.handOver)
        {
            front = swap.handOver();
            frontPixels = copyOf (front);
            EXPECT_TRUE (samePixels (front, model));
            if (f.paintHolds)
                held.push_back ({ front, frontPixels, 2 });
        }
        ++index;
    }
}
