/*
 * Runs a component's painting in a skin chosen at paint time, through JUCE's cached-image hook.
 * The wrapper asks its callback for the skin at every paint and holds it until the component and
 * its children are painted; it can also listen to its owner to wrap direct children.
 */
#include "ui/style/ComponentSkin.h"

#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
namespace
{
class SkinPassThrough final : public juce::CachedComponentImage,
                              private juce::ComponentListener
{
public:
    SkinPassThrough (juce::Component& c, std::function<int()> skin, bool coverChildren)
        : owner (c), skinOf (std::move (skin)), watchesChildren (coverChildren)
    {
        if (watchesChildren)
        {
            owner.addComponentListener (this);
            // Covers the children already there; the listener only reports later changes.
            componentChildrenChanged (owner);
        }
    }

    ~SkinPassThrough() override
    {
        // Once the owner has announced its deletion, it must not be called from here.
        if (watchesChildren && ! ownerGoing)
            owner.removeComponentListener (this);
    }

    void paint (juce::Graphics& g) override
    {
        const ScopedSkin skin (skinOf());
        // Paints without consulting the cached image, so this doesn't call itself again.
        owner.paintEntireComponent (g, false);
    }

    // Nothing is kept, so a repaint goes on to the parent as without a cached image.
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

private:
    void componentChildrenChanged (juce::Component&) override
    {
        // Children wrapped earlier have an image and are passed over. Each wrapper copies skinOf
        // and keeps it even after its child leaves the owner, so whatever it captures must outlive
        // them.
        for (auto* child : owner.getChildren())
            if (child->getCachedComponentImage() == nullptr)
                child->setCachedComponentImage (new SkinPassThrough (*child, skinOf, false));
    }

    void componentBeingDeleted (juce::Component&) override { ownerGoing = true; }

    juce::Component& owner;
    const std::function<int()> skinOf;
    const bool watchesChildren;
    bool ownerGoing = false;
};
} // namespace

void paintInSkinOf (juce::Component& component, std::function<int()> skinOf)
{
    jassert (component.getCachedComponentImage() == nullptr);
    component.setCachedComponentImage (new SkinPassThrough (component, std::move (skinOf), false));
}

void paintInSkinOfWithChildren (juce::Component& component, std::function<int()> skinOf)
{
    jassert (component.getCachedComponentImage() == nullptr);
    component.setCachedComponentImage (new SkinPassThrough (component, std::move (skinOf), true));
}

int skinOf (const juce::Component& component)
{
    if (auto* look = dynamic_cast<MasteringLookAndFeel*> (&component.getLookAndFeel()); look != nullptr && look->drawsAnEditor())
        return look->getTheme();
    return currentThemeIndex();
}
} // namespace sorbel
