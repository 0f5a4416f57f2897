#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded typefaces and the two font makers of every painter.
//
// Each typeface is created once per process, on first use, from the TrueType data compiled into
// the module, and kept until the module unloads; creation is thread-safe, so render threads may
// make fonts too. A typeface that cannot be created is null and the makers fall back to JUCE's
// default font.
namespace sorbel
{
juce::Typeface::Ptr oxaniumMediumTypeface();
juce::Typeface::Ptr oxaniumSemiBoldTypeface();
juce::Typeface::Ptr sometypeMonoRegularTypeface();
juce::Typeface::Ptr sometypeMonoMediumTypeface();
juce::Typeface::Ptr michromaTypeface();

// Captions, buttons, menus and headings: Oxanium SemiBold or Medium at the height in pixels.
// Any thread.
juce::Font makeUiFont (float height, bool semibold = false);

// Numbers, readouts and message text: Sometype Mono Medium or Regular at the height in pixels.
// Any thread.
juce::Font makeMonoFont (float height, bool medium = false);
} // namespace sorbel
