#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace sorbel
{
// The alpha along a partial's string at height t (0 at the plot bottom, 1 at the string's top):
// rising to peak at 0.85, moving to tip by 0.96, then falling to 0 at the top; 0 outside (0, 1).
float stringProfile (float t, float peak, float tip) noexcept;

// A 2 x stripHeight ARGB strip of the colour with the string profile as alpha, top row first
// (row r has alpha stringProfile (1 - r / (stripHeight - 1))), premultiplied.
juce::Image makeStringStrip (juce::Colour colour, float peak, float tip);

// Prepared string strips for the partial overlay, one record per painting thread.
//
// A frame draws up to 64 strings with up to three colour layers each; stretching a prepared strip
// costs one image draw instead of a dozen rectangles. A record is claimed by the first thread that
// asks (compare-and-exchange of its owner id) and stays with it; the analyser paints on at most two
// threads (message thread and its worker), hence two records. Within a record only its owner
// reads or writes.
class StringStripCache
{
public:
    static constexpr int stripHeight = 256;
    static constexpr int numStrips = 42;
    static constexpr int darkLevels = 32;

    struct Record
    {
        std::atomic<void*> owner { nullptr };
        std::array<juce::uint32, 5> colours {};
        bool built = false, darkBuilt = false;
        std::array<juce::Image, numStrips> strips;
        int colourBuilds = 0, darkBuilds = 0; // how often slots 0..9 and 10..41 were made

        // Slots: 0..4 boost strings of band 0..4, 5..9 cut strings (brightness x 0.7),
        // 10..41 the black underlay at strength j / 31.
        const juce::Image& boost (int band) const noexcept { return strips[static_cast<size_t> (band)]; }
        const juce::Image& cut (int band) const noexcept { return strips[static_cast<size_t> (5 + band)]; }
        const juce::Image& dark (int level) const noexcept { return strips[static_cast<size_t> (10 + level)]; }
    };

    // The calling thread's record, brought up to date for the band colours; nullptr when the
    // cache is switched off or both records belong to other threads. The painting thread.
    Record* get (const std::array<juce::Colour, 5>& bandColours, bool enabled);

private:
    std::array<Record, 2> records;
};

// A partial overlay band as the strings see it: on, centre (Hz), amount (%), width (semitones).
struct StringBand
{
    bool on = false;
    float frequencyHz = 1000.0f, amount = 0.0f, widthSemitones = 2.0f;
    bool treats() const noexcept { return on && std::abs (amount) >= 0.5f; }
};

// The band that draws a partial at f Hz, -1 for none: the treating band whose raised-cosine
// weight over its width is largest (the earlier on a tie); failing that, with the harmonic link,
// the first treating band with f within its width plus 0.35 semitone of its 2nd to 8th harmonic.
int stringOwner (const StringBand (&bands)[5], float f, bool link) noexcept;

// How alive the partial strings are: rises while the partial lists keep changing, falls 200 ms
// after they stopped or at once while the chain is off, by 1/16 per drawn frame. The painting
// thread; times in ms from any monotonic clock.
class StringActivity
{
public:
    float step (std::int64_t sequenceSum, double nowMs, bool chainOff) noexcept;
    float get() const noexcept { return activity; }

private:
    float activity = 0.0f;
    std::int64_t lastSum = 0;
    double changeMs = 0.0;
};
} // namespace sorbel
