// A frame image put back to the kept start only where the frame last drawn into it differed from
// the start must be the start to the byte, frame after frame, through two images taking turns,
// starts kept anew or changed inside an area, new images and hand-overs made without comparing.
// The rows found at each hand-over are checked against a plain pixel-by-pixel comparison of the
// frame with the start, strip by strip: exactly the first to the last row that differ (at least
// those in the columns where the start has just changed, which keep their bound).

#include "ui/analyser/FrameStartDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace sorbel;

namespace
{
using sorbel::FrameDamage;
using sorbel::FrameStartDamage;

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

// The first pixel where the images differ outside `except`, or an empty text.
juce::String firstDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> except = {})
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (! except.contains (x, y) && std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0)
                return "(" + juce::String (x) + ", " + juce::String (y) + ")";
    return {};
}

// Per strip of 32 columns, the first and one past the last row where the frame differs from the
// start, pixel by pixel ({height, 0} where it does not).
void plainRows (const juce::Image& start, const juce::Image& frame, std::vector<int>& first, std::vector<int>& end)
{
    const int strips = (frame.getWidth() + 31) / 32;
    first.assign (static_cast<size_t> (strips), frame.getHeight());
    end.assign (static_cast<size_t> (strips), 0);
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
            if (start.getPixelAt (x, y) != frame.getPixelAt (x, y))
            {
                const auto s = static_cast<size_t> (x / 32);
                first[s] = std::min (first[s], y);
                end[s] = std::max (end[s], y + 1);
            }
}

struct Run
{
    const char* what;
    juce::Image::PixelFormat format;
    int width, height;
};

class FrameStartDamageRun : public ::testing::TestWithParam<Run>
{
};

TEST_P (FrameStartDamageRun, EveryFrameStartsAsTheStartAndItsRowsAreWhereItDiffers)
{
    const auto run = GetParam();
    juce::Random random (42);
    const auto image = [&] { return juce::Image (run.format, run.width, run.height, false, juce::SoftwareImageType()); };
    auto start = image();
    fillNoise (start, random);
    int keeps = 1;

    FrameStartDamage damage;
    FrameDamage changes;
    juce::Image shown, drawing;
    std::vector<int> first, end;
    int partialRestores = 0;

    for (int frame = 0; frame < 160; ++frame)
    {
        SCOPED_TRACE ("frame " + juce::String (frame));
        // Now and then a new image (the one on screen still held by a paint), filled with what
        // a new image may hold.
        if (! drawing.isValid() || frame % 37 == 5)
        {
            drawing = image();
            fillNoise (drawing, random);
            damage.forgetDrawingImage();
        }

        // The start kept anew, or changed inside the columns of an area.
        juce::Rectangle<int> except;
        if (frame % 29 == 11)
        {
            fillNoise (start, random);
            ++keeps;
        }
        const auto wholeBefore = damage.getWholeRestores();
        if (frame % 7 == 3)
        {
            except = { random.nextInt (run.width - 20), 0, 1 + random.nextInt (40), run.height };
            except = except.getIntersection (start.getBounds());
            damage.restore (start, keeps, drawing, except);
            EXPECT_TRUE (firstDifference (drawing, start, except).isEmpty()) << firstDifference (drawing, start, except);
            auto area = image();
            fillNoise (area, random);
            copyArea (area, drawing, except);
            copyArea (area, start, except);
            damage.startChangedIn (except, keeps);
        }
        else
        {
            damage.restore (start, keeps, drawing);
            EXPECT_TRUE (firstDifference (drawing, start).isEmpty()) << firstDifference (drawing, start);
        }
        partialRestores += damage.getWholeRestores() == wholeBefore ? 1 : 0;
        damage.forgetDrawingImage();

        // Drawn over the start: bars up from the bottom of varying heights (traces), a box that
        // stays, a few that come and go, or nothing at all.
        {
            juce::Graphics g (drawing);
            if (frame % 11 != 7)
                for (int x = 0; x < run.width; x += 3)
                {
                    const int top = run.height / 3 + random.nextInt (run.height / 2);
                    g.setColour (juce::Colour (random.nextInt()).withAlpha (0.5f));
                    g.fillRect (x, top, 3, run.height - 10 - top);
                }
            // A readout that stays put, but for a few frames.
            if (frame % 17 > 2)
            {
                g.setColour (juce::Colours::white);
                g.fillRect (10, 4, 50, 9);
            }
            for (int i = random.nextInt (3); --i >= 0;)
            {
                g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
                g.fillRect (random.nextInt (run.width), random.nextInt (run.height), 1 + random.nextInt (30), 1 + random.nextInt (12));
            }
        }

        // The hand-over, compared with the frame on screen but now and then.
        const bool compare = frame % 13 != 9;
        changes.between (compare ? shown : juce::Image(), drawing);
        damage.handOver (start, keeps, shown, drawing, compare ? &changes : nullptr);
        plainRows (start, drawing, first, end);
        // Exactly those rows; in the columns where the start changed in this frame, at least those.
        const auto& found = damage.frontFirstRows();
        const auto& foundEnd = damage.frontEndRows();
        ASSERT_EQ (found.size(), first.size());
        for (size_t s = 0; s < first.size(); ++s)
        {
            const auto x = static_cast<int> (s) * 32;
            if (x < except.getRight() && x + 32 > except.getX())
            {
                if (first[s] < end[s])
                {
                    EXPECT_LE (found[s], first[s]) << "strip " << s;
                    EXPECT_GE (foundEnd[s], end[s]) << "strip " << s;
                }
                continue;
            }
            EXPECT_EQ (found[s], first[s]) << "strip " << s;
            EXPECT_EQ (foundEnd[s], end[s]) << "strip " << s;
        }
        std::swap (shown, drawing);
        // Now and then the frame on screen goes (the analyser hands back): the next image is new.
        if (frame % 41 == 20)
            shown = {};
    }
    // Most frames put back only their rows.
    EXPECT_GT (partialRestores, 100);
}

INSTANTIATE_TEST_SUITE_P (FrameStartDamage, FrameStartDamageRun,
                          ::testing::Values (Run { "RGB, a width of whole strips", juce::Image::RGB, 256, 90 },
                                             Run { "RGB, a last strip cut short", juce::Image::RGB, 219, 75 },
                                             Run { "ARGB", juce::Image::ARGB, 150, 60 }),
                          [] (const auto& run) { return std::string (run.param.format == juce::Image::RGB ? "RGB" : "ARGB") + std::to_string (run.index); });
} // namespace
