#include "ui/style/WholePixelPicture.h"

#include "ui/raster/DisplayRaster.h"

#include <cmath>
#include <vector>

namespace sorbel
{
namespace
{
class WholePixelPicture final : public juce::CachedComponentImage
{
public:
    explicit WholePixelPicture (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto device = raster::deviceAreaOf (g, owner.getLocalBounds().toFloat());
        // A context that rotates or stretches one way only is painted as without a picture.
        if (! device.has_value() || std::abs (device->transform.mat00 - device->transform.mat11) > 1.0e-5f * device->transform.mat00)
        {
            owner.paintEntireComponent (g, false);
            return;
        }

        const auto& t = device->transform;
        const float scale = t.mat00;
        const juce::Point<float> phase (t.mat02 - static_cast<float> (device->bounds.getX()), t.mat12 - static_cast<float> (device->bounds.getY()));
        if (! valid || picture.getWidth() != device->bounds.getWidth() || picture.getHeight() != device->bounds.getHeight()
            || std::abs (scale - pictureScale) > 1.0e-4f * scale || picturePhase.getDistanceFrom (phase) > 1.0e-3f)
            render (device->bounds.getWidth(), device->bounds.getHeight(), scale, phase);

        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        // The device position through the inverse of the context's transform: a whole-pixel move,
        // which low quality rounds to the pixel where float error leaves a hair off it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        const auto toContext = t.inverted();
        if (drawnWhole)
            g.drawImageTransformed (picture, juce::AffineTransform::translation (device->bounds.getPosition().toFloat()).followedBy (toContext));
        for (const auto& piece : inked)
            g.drawImageTransformed (piece.image, juce::AffineTransform::translation ((device->bounds.getPosition() + piece.area.getPosition()).toFloat())
                                                     .followedBy (toContext));
    }

    // Any change draws the whole picture again: widgets are small, and a part drawn again under
    // a scale that puts its edges between pixels would blend them twice.
    bool invalidateAll() override
    {
        valid = false;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>&) override
    {
        valid = false;
        return true;
    }

    void releaseResources() override
    {
        inked.clear();
        picture = {};
        valid = false;
    }

private:
    void render (int width, int height, float scale, juce::Point<float> phase)
    {
        // An opaque widget on whole pixels needs no alpha; one whose edges cut through pixels
        // leaves part of them to what lies behind it, which only alpha keeps.
        const bool wholePixels = phase.isOrigin() && static_cast<float> (owner.getWidth()) * scale == static_cast<float> (width)
                                 && static_cast<float> (owner.getHeight()) * scale == static_cast<float> (height);
        const auto format = owner.isOpaque() && wholePixels ? juce::Image::RGB : juce::Image::ARGB;
        if (picture.isNull() || picture.getWidth() != width || picture.getHeight() != height || picture.getFormat() != format)
            picture = juce::Image (format, std::max (1, width), std::max (1, height), format != juce::Image::RGB);
        else if (format != juce::Image::RGB)
            picture.clear (picture.getBounds());

        {
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale (scale).translated (phase));
            owner.paintEntireComponent (pg, true);
        }
        findInkedPieces();
        valid = true;
        pictureScale = scale;
        picturePhase = phase;
    }

    // A picture with alpha is often mostly clear (a fader's thin track and thumb over a meter
    // that repaints every frame), and a clear pixel drawn leaves the pixel under it as it was:
    // the picture is drawn as the few pieces that hold its ink, so the clear rest is not read
    // and blended again wherever the widget is repainted; whole when the pieces would cover most
    // of it anyway, or leave out too few clear pixels to pay for drawing three pictures in place
    // of one (a button's or a label's).
    void findInkedPieces()
    {
        inked.clear();
        drawnWhole = true;
        if (picture.getFormat() != juce::Image::ARGB)
            return;
        const auto areas = raster::inkedAreas (picture, maxPieces);
        int covered = 0;
        for (const auto& a : areas)
            covered += a.getWidth() * a.getHeight();
        const int clear = picture.getWidth() * picture.getHeight() - covered;
        if (covered * 4 > picture.getWidth() * picture.getHeight() * 3 || clear < minClearPixelsLeftOut)
            return;
        drawnWhole = false;
        for (const auto& a : areas)
            inked.push_back ({ a, picture.getClippedImage (a) });
    }

    // A fader's track above and below its thumb, and the thumb: each piece drawn is a call through
    // the renderer, which costs more than a few clear pixels blended.
    static constexpr size_t maxPieces = 3;
    static constexpr int minClearPixelsLeftOut = 4096;
    struct Piece
    {
        juce::Rectangle<int> area; // in the picture's pixels
        juce::Image image;         // that part of the picture
    };

    juce::Component& owner;
    juce::Image picture;
    // The pieces drawn in the picture's place, unless it is drawn whole (none when it is clear throughout).
    std::vector<Piece> inked;
    bool drawnWhole = true;
    bool valid = false;
    float pictureScale = 0.0f;
    juce::Point<float> picturePhase;
};
} // namespace

void giveWholePixelPicture (juce::Component& component)
{
    component.setCachedComponentImage (new WholePixelPicture (component));
}

bool hasWholePixelPicture (const juce::Component& component)
{
    return dynamic_cast<const WholePixelPicture*> (component.getCachedComponentImage()) != nullptr;
}
} // namespace sorbel
