#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sorbel
{
// Makes every paint of the component and of everything inside it run in the skin `skinOf`
// gives at that moment, however the paint reaches it: its parent's paint, a snapshot of a
// parent, a window of its own whose renderer comes from another look-and-feel. JUCE hands a
// child's paint to the child's cached image where it has one; this one paints the component
// exactly as JUCE would without it, inside a ScopedSkin, and keeps no picture. For a component
// that has no cached image of its own. Message thread.
void paintInSkinOf (juce::Component& component, std::function<int()> skinOf);

// The same for a top-level component whose window may paint it directly (its own paint then
// runs without its cached image): each direct child that has no cached image of its own, now or
// when it comes, paints in that skin too.
void paintInSkinOfWithChildren (juce::Component& component, std::function<int()> skinOf);

// The skin a component draws in: its editor's (the skin of the editor's look-and-feel, which
// the component inherits), or the calling thread's for a component in no editor. For work that
// draws outside a paint (a timer's or a refresh's frame work), which runs in a ScopedSkin of it.
// Message thread.
int skinOf (const juce::Component& component);
} // namespace sorbel
