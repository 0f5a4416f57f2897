#include "ui/style/Halo.h"

#include "ui/raster/DisplayRaster.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sorbel
{
namespace
{
struct QueuedHalo
{
    juce::Component::SafePointer<juce::Component> component;
    bool buffered;
};

// Weak references only: a component deleted before the next tick is skipped.
std::vector<QueuedHalo>& haloBufferQueue()
{
    static std::vector<QueuedHalo> queue;
    return queue;
}

bool propertyIsSet (const juce::Component& component, const juce::Identifier& name)
{
    return static_cast<bool> (component.getProperties().getWithDefault (name, false));
}

int pictureRenders = 0;

// Where the software renderer puts the component's origin and how it scales it, in device
// pixels: the picture is drawn at the same position within a pixel as the plate itself would be,
// so that copying it lands on whole pixels.
struct DeviceTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return std::nullopt;
        constexpr auto stackMember = &DeviceTransform::stack;
        return (renderer->*stackMember)->transform.getTransform();
    }
};

class HaloPicture : public juce::CachedComponentImage
{
public:
    explicit HaloPicture (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto device = DeviceTransform::of (g);
        // Only plain scaling and moving are drawn from the picture; anything else (another
        // renderer, a rotation, a transparent or effected plate) is drawn as before.
        if (! device.has_value() || device->mat01 != 0.0f || device->mat10 != 0.0f || device->mat00 <= 0.0f
            || std::abs (device->mat00 - device->mat11) > 1.0e-5f * device->mat00 || owner.getAlpha() < 1.0f
            || owner.getComponentEffect() != nullptr)
        {
            owner.paintEntireComponent (g, false);
            return;
        }

        const auto scale = device->mat00;
        const auto phase = juce::Point<float> (device->mat02 - std::floor (device->mat02), device->mat12 - std::floor (device->mat12));
        const int margin = static_cast<int> (std::ceil (static_cast<float> (haloReach) * scale - 1.0e-3f));

        if (dirty || picture.isNull() || scale != pictureScale || phase != picturePhase || owner.getWidth() != pictureWidth
            || owner.getHeight() != pictureHeight || currentThemeIndex() != pictureTheme || ! (owner.getProperties() == pictureProperties))
            render (scale, phase, margin);

        if (inked.isEmpty())
            return;

        juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colours::black);
        // The copy lands on whole pixels (any error is float rounding): low quality rounds it there
        // instead of resampling it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (inkedPart, juce::AffineTransform::translation (static_cast<float> (inked.getX()) - phase.x - static_cast<float> (margin),
                                                                               static_cast<float> (inked.getY()) - phase.y - static_cast<float> (margin))
                                               .scaled (1.0f / scale));
    }

    bool invalidateAll() override
    {
        dirty = true;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>&) override
    {
        dirty = true;
        return true;
    }

    void releaseResources() override
    {
        picture = {};
        inkedPart = {};
    }

private:
    void render (float scale, juce::Point<float> phase, int margin)
    {
        const int width = static_cast<int> (std::ceil (static_cast<float> (owner.getWidth()) * scale + phase.x)) + 2 * margin;
        const int height = static_cast<int> (std::ceil (static_cast<float> (owner.getHeight()) * scale + phase.y)) + 2 * margin;
        if (picture.isNull() || picture.getWidth() != width || picture.getHeight() != height)
            picture = juce::Image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true, juce::SoftwareImageType());
        else
            picture.clear (picture.getBounds());

        {
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale (scale).translated (phase.x + static_cast<float> (margin),
                                                                              phase.y + static_cast<float> (margin)));
            owner.paintEntireComponent (pg, true);
        }

        // Only the inked part is copied: an unlit plate has no halo, and copying its empty margin
        // would cost more than the plate.
        const auto areas = raster::inkedAreas (picture, 1);
        inked = areas.empty() ? juce::Rectangle<int>() : areas.front();
        inkedPart = inked.isEmpty() ? juce::Image() : picture.getClippedImage (inked);

        ++pictureRenders;
        dirty = false;
        pictureScale = scale;
        picturePhase = phase;
        pictureWidth = owner.getWidth();
        pictureHeight = owner.getHeight();
        pictureTheme = currentThemeIndex();
        // Read after the paint: painting records the halo state in the properties.
        pictureProperties = owner.getProperties();
    }

    juce::Component& owner;
    juce::Image picture, inkedPart;
    juce::Rectangle<int> inked;
    bool dirty = true;
    float pictureScale = 0.0f;
    juce::Point<float> picturePhase;
    int pictureWidth = 0, pictureHeight = 0, pictureTheme = -1;
    juce::NamedValueSet pictureProperties;
};

void giveHaloPicture (juce::Component& component)
{
    component.setCachedComponentImage (new HaloPicture (component));
}
} // namespace

void setComponentHalo (juce::Component& component, bool on)
{
    static const juce::Identifier unclipSet ("unclipSet"), haloOn ("haloOn");

    if (! propertyIsSet (component, unclipSet))
    {
        component.getProperties().set (unclipSet, true);
        component.setPaintingIsUnclipped (true);
        // A cached image that is painting now must not be replaced under it: the tick swaps it.
        if (component.getCachedComponentImage() == nullptr)
            giveHaloPicture (component);
        else
            haloBufferQueue().push_back ({ &component, ! on });
    }

    if (propertyIsSet (component, haloOn) == on)
        return;

    component.getProperties().set (haloOn, on);
    haloBufferQueue().push_back ({ &component, ! on });

    if (auto* parent = component.getParentComponent())
    {
        const auto area = component.getBounds().expanded (34);
        juce::MessageManager::callAsync ([safeParent = juce::Component::SafePointer<juce::Component> (parent), area]
                                         {
                                             if (safeParent != nullptr)
                                                 safeParent->repaint (area);
                                         });
    }
}

void flushHaloBufferQueue()
{
    // Taken out first: a repaint may paint at once and queue new changes for the next tick.
    auto queue = std::move (haloBufferQueue());
    haloBufferQueue().clear();

    for (auto& entry : queue)
    {
        auto* component = entry.component.getComponent();
        if (component == nullptr)
            continue;

        // Lit or not, the plate is drawn from its halo picture, which holds the glow when there is one.
        if (! hasHaloPicture (*component))
            giveHaloPicture (*component);

        component->repaint();
    }
}

bool hasHaloPicture (const juce::Component& component)
{
    return dynamic_cast<const HaloPicture*> (component.getCachedComponentImage()) != nullptr;
}

int haloPictureRenders()
{
    return pictureRenders;
}

void clearHaloBufferQueue()
{
    haloBufferQueue().clear();
}

int haloBufferQueueSize()
{
    return static_cast<int> (haloBufferQueue().size());
}
} // namespace sorbel
