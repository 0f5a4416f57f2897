#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Blends along a stretch of premultiplied ARGB pixels in JUCE's own pixel arithmetic
// (PixelARGB::blend), four pixels at a time where the processor has SSE2 (every x86-64 has), one at
// a time elsewhere and for the last few. Each channel comes out as the renderer's: the source
// scaled by a multiplier of 1..256, the destination by 256 less the scaled source's alpha, the
// sum clamped to 255. Opaque destinations stay opaque, and their colour channels are those the
// same blend gives on an RGB image, so a picture composed in ARGB and copied to RGB is the one
// composed in RGB. Any thread.
namespace sorbel::raster::spans
{
// Blends `colour` into `count` pixels, pixel i with the multiplier levels[i] + 1 (a coverage level).
void blendLevels (juce::PixelARGB* dest, const juce::uint8* levels, int count, juce::PixelARGB colour) noexcept;

// The same for pixels scattered over an image: pixel i lies `offsets[i]` pixels past `base`. The
// pixels are gathered eight (or four) at a time, so short stretches of a shape's edges blend as
// fast as long ones; no offset may appear twice.
void blendLevelsAt (juce::PixelARGB* base, const std::int32_t* offsets, const juce::uint8* levels, int count, juce::PixelARGB colour) noexcept;

// Blends `colour` into `count` pixels with one multiplier (1..256; 256 is a whole blend).
void blendColour (juce::PixelARGB* dest, int count, juce::PixelARGB colour, juce::uint32 multiplier) noexcept;

// Blends `colour` whole into `count` pixels of each of `rows` rows, the first row's from `dest` on,
// the next one's `lineStride` bytes further: the pixels blendColour gives with a multiplier of 256
// row by row, the colour's lanes made once for all the rows (a rectangle's rows alike).
void blendColourRows (juce::PixelARGB* dest, int lineStride, int rows, int count, juce::PixelARGB colour) noexcept;

// Blends each source pixel onto its destination pixel with one multiplier (1..256), as drawing an
// image at an opacity does; clear source pixels leave theirs as they were.
void blendImage (juce::PixelARGB* dest, const juce::PixelARGB* source, int count, juce::uint32 multiplier) noexcept;

// Sets `count` pixels to one value.
void fill (juce::PixelARGB* dest, int count, juce::PixelARGB value) noexcept;
} // namespace sorbel::raster::spans
