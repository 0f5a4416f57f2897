#include "ui/style/Halo.h"

#include <vector>

namespace sorbel::ui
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
} // namespace

void setComponentHalo (juce::Component& component, bool on)
{
    static const juce::Identifier unclipSet ("unclipSet"), haloOn ("haloOn");

    if (! propertyIsSet (component, unclipSet))
    {
        component.getProperties().set (unclipSet, true);
        component.setPaintingIsUnclipped (true);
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

        if (entry.buffered)
        {
            if (component->getCachedComponentImage() == nullptr)
                component->setBufferedToImage (true);
        }
        else
        {
            component->setBufferedToImage (false);
        }

        component->repaint();
    }
}

void clearHaloBufferQueue()
{
    haloBufferQueue().clear();
}

int haloBufferQueueSize()
{
    return static_cast<int> (haloBufferQueue().size());
}
} // namespace sorbel::ui
