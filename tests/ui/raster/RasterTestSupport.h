#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sorbel::test
{
// The integral over [x0, x1] of the height of the row [r0, r1] covered between lower(x) and
// upper(x) (max (0, min (lower, r1) - max (upper, r0))), both linear on the interval: cut where
// either crosses a row boundary or the other, each part a trapezoid. Worked in double precision.
inline double coveredBetween (double x0, double x1, double ua, double ub, double la, double lb, double r0, double r1)
{
    if (x1 <= x0)
        return 0.0;
    std::vector<double> cuts { 0.0, 1.0 };
    const auto crossing = [&] (double a, double b) {
        if ((a < 0.0) != (b < 0.0) && a != b)
            cuts.push_back (a / (a - b));
    };
    for (const auto r : { r0, r1 })
    {
        crossing (ua - r, ub - r);
        crossing (la - r, lb - r);
    }
    crossing (la - ua, lb - ub);
    std::sort (cuts.begin(), cuts.end());
    const auto height = [&] (double t) {
        const auto u = ua + (ub - ua) * t, l = la + (lb - la) * t;
        return std::max (0.0, std::min (l, r1) - std::max (u, r0));
    };
    double sum = 0.0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        sum += 0.5 * (height (cuts[k]) + height (cuts[k + 1])) * (cuts[k + 1] - cuts[k]);
    return sum * (x1 - x0);
}

// A w x h image of the format whose every pixel is drawn from a Random seeded with `seed`
// (opaque on RGB).
inline juce::Image randomBackground (juce::Image::PixelFormat format, int w, int h, juce::int64 seed)
{
    juce::Random r (seed);
    juce::Image image (format, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (r.nextInt (256)), static_cast<juce::uint8> (r.nextInt (256)),
                                                  static_cast<juce::uint8> (r.nextInt (256)),
                                                  static_cast<juce::uint8> (format == juce::Image::RGB ? 255 : r.nextInt (256))));
    return image;
}

// The first byte where two images of one format and size differ, as text; empty when none does.
inline juce::String firstDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
    {
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (da.width * da.pixelStride)) == 0)
            continue;
        for (int x = 0; x < da.width; ++x)
            for (int c = 0; c < da.pixelStride; ++c)
            {
                const int p = da.getPixelPointer (x, y)[c], q = db.getPixelPointer (x, y)[c];
                if (p != q)
                    return "pixel (" + juce::String (x) + ", " + juce::String (y) + ") byte " + juce::String (c) + ": " + juce::String (p)
                           + " where JUCE gives " + juce::String (q);
            }
    }
    return {};
}

// The editor's placements a fill is checked at: whole and fractional zooms, moved by whole
// pixels and by parts of one.
struct ZoomPlacement
{
    const char* what;
    float zoom;
    juce::AffineTransform extra;
};

inline const ZoomPlacement zoomPlacements[] = {
    { "zoom 1.0", 1.0f, {} },
    { "zoom 1.5", 1.5f, {} },
    { "zoom 2.0", 2.0f, {} },
    { "zoom 1.0 moved by whole pixels", 1.0f, juce::AffineTransform::translation (3.0f, -2.0f) },
    { "zoom 1.25 moved by a part of one", 1.25f, juce::AffineTransform::translation (0.3f, 0.6f) },
};

} // namespace sorbel::test
