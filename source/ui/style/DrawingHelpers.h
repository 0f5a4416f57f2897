#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// Drawing helpers shared by the look-and-feel, the widgets, the chain strip and the panels, and the
// one-line helpers that bind a control to a host parameter. The text helpers (layoutCapCentredText,
// drawCapCentredText, drawGlowText, drawFixedWidthNumber) may run on a drawing thread too (see
// OffThreadGraphics.h); drawSoftGlow and the rest are message-thread only: the glow image cache is
// process-wide and not locked.
namespace sorbel
{
// A text laid out on one line at the origin, and its width in its font.
struct LaidOutLine
{
    juce::GlyphArrangement glyphs;
    float width = 0.0f;
};

// Lays the text out so that it is centred horizontally in the box and its capitals are centred
// vertically; the font shrinks (never below 6.5 px) when the text is wider than the box. Nothing
// for an empty text or an empty box.
std::optional<LaidOutLine> layoutCapCentredText (const juce::String& text, juce::Rectangle<int> box,
                                                 const juce::Font& font, juce::AffineTransform& transform);

// Draws that line in the context's current colour.
void drawCapCentredText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> box, const juce::Font&);

// Cap-centred text with a one-pixel halo in a lightened glow colour (alpha 0x38) around it.
void drawGlowText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> box, const juce::Font&,
                   juce::Colour glowBase, juce::Colour textColour);

// A soft glow (drop shadows of radius 5 and 11) around a rounded rectangle, from a cache of
// pre-rendered images keyed by size, corner, eighth-of-a-pixel offset and colour. Leaves the
// context's colour at the glow colour with alpha 0x2e.
void drawSoftGlow (juce::Graphics&, juce::Rectangle<float> area, float cornerSize, juce::Colour colour);

// Number of soft-glow images held now (for tests of the cache bound).
int softGlowCacheSize();

// Through a context scaled by a power of two (zoom 2.0), a glow whose image lands on whole device
// pixels is drawn from a kept device-pixel rendition of it, the pixels the resampled draw gives.
// The renditions held now.
int softGlowRenditionCount();

// A value with one decimal whose digits keep their cells while the value changes; magnitudes of
// 100 or more and non-finite values are drawn as plain fitted text. The cells' layouts come from
// `lines` when given (the caller's, of this thread), else from a drawing thread's renderer's.
class TextLineCache;
void drawFixedWidthNumber (juce::Graphics&, double value, juce::Rectangle<float> area, const juce::Font&,
                           bool showPlusSign, TextLineCache* lines = nullptr);

// juce::String (value, 1), from a small cache of the values formatted last on this thread: a
// readout drawn in every frame mostly shows the value it showed before. JUCE formats a number
// through a stream; a value the cache misses (a live level) is formatted here with the same digits.
juce::String oneDecimalText (float value);

// The widest of the texts in the 9.5 px caption font, rounded up, plus 14.
int maxTextWidth (const juce::StringArray& texts);

// The look-and-feel's ideal height of a popup-menu separator, at least 6.
int menuSeparatorHeight (juce::LookAndFeel&);

// The mapped cyan accent 0xff00ccee.
juce::Colour accentCyanColour();

// Whether the point lies in the rectangle grown by 3 units on every side.
bool containsWithSlop (juce::Rectangle<float> area, juce::Point<float> point);

// Fills with the skin's menu colour, translucent (alpha 0x8c) or opaque.
void fillThemeSurface (juce::Graphics&, juce::Rectangle<float> area, bool translucent);

// A caption to the right of its anchor, vertically centred on it.
void drawThemeCaption (juce::Graphics&, const juce::String& text, juce::Rectangle<float> anchor,
                       float captionHeight, int captionWidth, bool bright);

// Draws a greyscale copy of the component's area stretched over the area; the flag is true while
// the snapshot is being taken, so the component can leave out what should not be in it.
void makeGreyscaleSnapshot (juce::Component&, juce::Graphics&, juce::Rectangle<int> area, bool& takingSnapshot);

// A logarithmic range: proportion p maps to minimum × (maximum / minimum)^p.
juce::NormalisableRange<double> makeLogRange (double minimum, double maximum);

void makeSliderAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& owner,
                           juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Slider&);
void makeComboAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& owner,
                          juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::ComboBox&);
void makeButtonAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& owner,
                           juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Button&);
} // namespace sorbel
