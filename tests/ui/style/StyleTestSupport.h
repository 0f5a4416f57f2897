#pragma once

#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "support/ThreadSkin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

// Helpers of the look-and-feel tests: the folder that keeps their pictures, PNG writing, and a
// look-and-feel installed as the process default for the length of a test.
namespace sorbel::test
{
// build/tests/ui-gallery beside the test binary, or SORBEL_GALLERY_DIR when set.
inline juce::File galleryFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("SORBEL_GALLERY_DIR", {});
    const auto folder = fromEnvironment.isNotEmpty()
                            ? juce::File (fromEnvironment)
                            : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("ui-gallery");
    folder.createDirectory();
    return folder;
}

inline void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = galleryFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Installs a MasteringLookAndFeel as JUCE's default (as the editor does) and forgets typefaces
// resolved under the previous default.
struct ScopedMasteringDefault
{
    ScopedMasteringDefault()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedMasteringDefault()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        sorbel::test::paintOnThisThreadIn (0);
    }

    MasteringLookAndFeel lookAndFeel;
};

// Straight (not premultiplied) alpha of a pixel.
inline int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

// Number of pixels in the area whose alpha exceeds the threshold.
inline int inkedPixels (const juce::Image& image, juce::Rectangle<int> area, int threshold = 0)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
                ++count;
    return count;
}

// The largest difference of any channel of any pixel between two pictures, and how many pixels
// differ by more than `rounding` (pictures of different sizes differ everywhere).
inline std::pair<int, int> pictureDifferences (const juce::Image& a, const juce::Image& b, int rounding)
{
    if (a.getBounds() != b.getBounds())
        return { 256, a.getWidth() * a.getHeight() };
    int most = 0, over = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            most = std::max (most, d);
            over += d > rounding ? 1 : 0;
        }
    return { most, over };
}
} // namespace sorbel::test
